// The serial half of the Update run.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/CQuillmarDlg.h"
#include "app/ScopedFlag.h"
#include "device/PortChannel.h"
#include "upgrade/ProtocolSettings.h"
#include "upgrade/ReplyByte.h"
#include "upgrade/SerialWireFormat.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kSlowBaud = 9600;
constexpr std::uint32_t kFastBaud = 128000;
constexpr std::uint32_t kTypeReplyTimeoutMs = 2000;
constexpr std::uint32_t kWakeReplyTimeoutMs = 1000;
constexpr std::uint32_t kAfterTypeAckMs = 150;
constexpr std::uint32_t kAfterTypeOtherMs = 2000;
constexpr std::uint32_t kAfterWakeAckMs = 50;
constexpr std::uint32_t kRetryPauseMs = 500;
constexpr int kLastRetry = 6;
constexpr int kAttempts = kLastRetry + 1;

enum class SerialOutcome {
    Success,
    TypeRefused,
    OpenFailed,
    DeviceNotFound,
    WakeRefused,
    LengthRefused,
    BlockRefused,
    LastBlockRefused,
};

struct OutcomeBox {
    const char* text;
    const char* caption;
    MessageIcon icon;
};

OutcomeBox BoxFor(SerialOutcome outcome) {
    switch (outcome) {
        case SerialOutcome::Success:
            return {"Upgrade completion!", "Success", MessageIcon::None};
        case SerialOutcome::TypeRefused:
            return {"The update file is in inconformity with the device.", "Error",
                    MessageIcon::Error};
        case SerialOutcome::OpenFailed:
            return {"Error opening COM port", "Error", MessageIcon::Error};
        case SerialOutcome::DeviceNotFound:
            return {"Device not found.", "Info", MessageIcon::None};
        case SerialOutcome::WakeRefused:
            return {"Error communication.\n0", "Error", MessageIcon::Error};
        case SerialOutcome::LengthRefused:
            return {"Error communication.\n1", "Error", MessageIcon::Error};
        case SerialOutcome::BlockRefused:
            return {"Error communication.\n2", "Error", MessageIcon::Error};
        case SerialOutcome::LastBlockRefused:
            return {"Error communication.\n3", "Error", MessageIcon::Error};
    }
    return {"", "", MessageIcon::None};
}

bool Retried(SerialOutcome outcome) {
    return outcome != SerialOutcome::Success && outcome != SerialOutcome::TypeRefused &&
           outcome != SerialOutcome::OpenFailed;
}

bool IsPlainPort(const DeviceEntry& row) {
    return row.typeText == "COMx" && row.serialText.empty();
}

// One attempt of the serial exchange, from the type-check record on, on an open channel.
class SerialExchange {
public:
    SerialExchange(CQuillmarDlg& dialog, DialogView& view, PortChannel& channel,
                   const FirmwareImage& image, const WireMask& mask,
                   std::function<const DeviceEntry*()> selectedRow)
        : dialog_(dialog),
          view_(view),
          channel_(channel),
          image_(image),
          mask_(mask),
          selectedRow_(std::move(selectedRow)) {}

    // Opens the selected row's port at `baud`; false when there is none or it cannot be opened.
    bool OpenSelected(std::uint32_t baud, bool& plain) {
        channel_.Close();
        const DeviceEntry* row = selectedRow_();
        if (row == nullptr) {
            return false;
        }
        plain = IsPlainPort(*row);
        return channel_.Open(row->portText, baud);
    }

    SerialOutcome Attempt();

private:
    bool ReadByte(std::uint8_t& byte, std::uint32_t timeoutMs) {
        return channel_.Read(&byte, 1, timeoutMs);
    }
    template <std::size_t N>
    void SendWake(const std::array<WakeStep, N>& steps) {
        for (const WakeStep& step : steps) {
            channel_.Write(&step.byte, 1);
            if (step.pauseAfterMs > 0) {
                channel_.Pause(static_cast<std::uint32_t>(step.pauseAfterMs));
            }
        }
    }
    SerialOutcome Transfer();

    CQuillmarDlg& dialog_;
    DialogView& view_;
    PortChannel& channel_;
    const FirmwareImage& image_;
    const WireMask& mask_;
    std::function<const DeviceEntry*()> selectedRow_;
};

SerialOutcome SerialExchange::Attempt() {
    channel_.TypeCheckRecord(SerialTypeCheckBytes(image_.DeviceTypeByte()));
    std::uint8_t reply = 0;
    if (ReadByte(reply, kTypeReplyTimeoutMs)) {
        if (reply == kNak) {
            return SerialOutcome::TypeRefused;
        }
        channel_.Pause(reply == kAck ? kAfterTypeAckMs : kAfterTypeOtherMs);
    }

    bool plain = false;
    const DeviceEntry* row = selectedRow_();
    plain = row != nullptr && IsPlainPort(*row);
    if (!OpenSelected(plain ? kSlowBaud : kFastBaud, plain)) {
        return SerialOutcome::OpenFailed;
    }
    SendWake(kWakeSequence);
    bool woke = ReadByte(reply, kWakeReplyTimeoutMs);
    if (!woke) {
        if (!plain) {
            return SerialOutcome::DeviceNotFound;
        }
        if (!OpenSelected(kFastBaud, plain)) {
            return SerialOutcome::OpenFailed;
        }
        SendWake(kShortWakeSequence);
        if (!ReadByte(reply, kWakeReplyTimeoutMs)) {
            return SerialOutcome::DeviceNotFound;
        }
    }
    if (reply != kAck) {
        return SerialOutcome::WakeRefused;
    }
    channel_.Pause(kAfterWakeAckMs);
    return Transfer();
}

SerialOutcome SerialExchange::Transfer() {
    const std::uint32_t length = image_.BodyLength();
    const std::array<std::uint8_t, 4> lengthBlock = MakeLengthBlock(length);
    if (!channel_.AckedBlock(lengthBlock.data(), lengthBlock.size())) {
        return SerialOutcome::LengthRefused;
    }
    const std::uint32_t blocks = length / kSerialBlockSize;
    view_.SetText(Control::StatusText, "Upgrading ...");
    view_.Show(Control::Progress, true);
    view_.SetProgressRange(0, static_cast<std::uint16_t>(blocks));
    view_.SetProgressPosition(0);
    dialog_.ExchangeToControls();

    const std::span<const std::uint8_t> body = image_.Body();
    for (std::uint32_t j = 0; j < blocks; ++j) {
        view_.PumpEvents();
        view_.SetProgressPosition(static_cast<int>(j));
        const std::vector<std::uint8_t> block = MaskSerialBlock(
            body.subspan(std::size_t{j} * kSerialBlockSize, kSerialBlockSize), mask_);
        if (!channel_.AckedBlock(block.data(), block.size())) {
            return SerialOutcome::BlockRefused;
        }
    }
    if (const std::size_t rest = length % kSerialBlockSize; rest > 0) {
        view_.PumpEvents();
        const std::vector<std::uint8_t> block =
            MaskSerialBlock(body.subspan(std::size_t{blocks} * kSerialBlockSize, rest), mask_);
        if (!channel_.AckedBlock(block.data(), block.size())) {
            return SerialOutcome::LastBlockRefused;
        }
    }
    return SerialOutcome::Success;
}

}  // namespace

void CQuillmarDlg::SerialUpgrade() {
    ScopedFlag active(runActive_);
    lastPortError_.clear();
    updateInProgress_ = true;
    view_.Enable(Control::Update, false);

    auto hideAndEnd = [this](int code) {
        view_.Show(Control::StatusText, false);
        view_.Show(Control::Progress, false);
        view_.Enable(Control::Update, true);
        updateInProgress_ = false;
        runResultCode_ = code;
    };

    FirmwareImage image;
    if (!PrepareRunImage(AcceptedForms::WholeFileOnly, image)) {
        hideAndEnd(kFailed);
        return;
    }
    const WireMask* mask = nullptr;
    try {
        mask = &RequireWireMask(settings_);
    } catch (const ProtocolSettingsMissing& missing) {
        view_.ShowMessage(missing.what(), "Error", MessageIcon::Error);
        hideAndEnd(kFailed);
        return;
    }

    PortChannel channel(platform_);
    // A device that stays silent keeps the run connecting for half a minute: the window goes
    // on repainting and taking clicks through every wait of it.
    channel.SetWaitPump([this] { view_.PumpEvents(); });
    SerialExchange exchange(*this, view_, channel, image, *mask, [this] { return SelectedRow(); });
    // Each attempt is counted where the operator looks, so a silent device reads as "still
    // trying" rather than as a hang.
    auto announceAttempt = [this](int attempt) {
        view_.SetText(Control::StatusText,
                      "Connecting... " + std::to_string(attempt) + "/" + std::to_string(kAttempts));
        const DeviceEntry* row = SelectedRow();
        view_.ConnectAttempt(row != nullptr ? row->portText : std::string(), attempt, kAttempts);
    };
    announceAttempt(1);
    bool plain = false;
    SerialOutcome outcome = SerialOutcome::OpenFailed;
    if (exchange.OpenSelected(kSlowBaud, plain)) {
        for (int retry = 0;; ++retry) {
            outcome = exchange.Attempt();
            channel.Close();
            if (!Retried(outcome) || retry >= kLastRetry) {
                break;
            }
            view_.SetText(Control::StatusText, "Connecting again...");
            channel.Pause(kRetryPauseMs);
            if (!exchange.OpenSelected(kSlowBaud, plain)) {
                outcome = SerialOutcome::OpenFailed;
                break;
            }
            announceAttempt(retry + 2);
        }
    }
    channel.Close();
    if (outcome == SerialOutcome::OpenFailed) {
        lastPortError_ =
            channel.LastError().empty() ? "no device is selected" : channel.LastError();
    }

    const OutcomeBox box = BoxFor(outcome);
    const int code = outcome == SerialOutcome::Success ? kCompleted : kFailed;
    if (outcome == SerialOutcome::TypeRefused) {
        hideAndEnd(code);
        view_.ShowMessage(box.text, box.caption, box.icon);
        return;
    }
    view_.ShowMessage(box.text, box.caption, box.icon);
    hideAndEnd(code);
}

}  // namespace quillmar
