// The USB HID half of the Update run.

#include <algorithm>
#include <array>
#include <functional>
#include <span>

#include "app/CQuillmarDlg.h"
#include "app/ScopedFlag.h"
#include "device/PortChannel.h"
#include "upgrade/HidRunIdentity.h"
#include "upgrade/HidWireFormat.h"
#include "upgrade/ProtocolSettings.h"
#include "upgrade/ReplyByte.h"
#include "upgrade/RunTexts.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kHidBaud = 9600;  // ignored on HID
constexpr std::uint32_t kReplyTimeoutMs = 2000;
constexpr std::uint32_t kAnswerTimeoutMs = 10000;
constexpr std::uint32_t kReconnectSettleMs = 1000;
constexpr int kReconnectPolls = 50;
constexpr std::uint32_t kReconnectPollPauseMs = 200;
constexpr std::uint32_t kRetryPauseMs = 200;
constexpr std::uint32_t kEndingPauseMs = 100;
constexpr int kStartFailureLimit = 5;
constexpr int kAttempts = 2;

enum HidError : int {
    kNone = 0,
    kOpenFailed = 8001,
    kNotBack = 8002,
    kTypeRefused = 8003,
    kNoStartReply = 1001,
    kStartRefused = 1002,
    kStartCheckFailed = 1003,
    kNoAnswerReply = 1006,
    kAnswerReplyUnknown = 1007,
    kNoBlockReply = 1008,
    kBlockRefused = 1009,
    // The device refused the answer packet once too often; apart from 1002 so that a report
    // tells a refused answer from a refused start.
    kAnswersRefused = 1010,
};

// One run's exchange with the device, over the states Connect, Type check, Start, Check,
// Answer, Reconnect wait and Data.
class HidExchange {
public:
    HidExchange(CQuillmarDlg& dialog, DialogView& view, const Platform& platform,
                const FirmwareImage& image, std::uint32_t protocolWord, const WireMask* mask,
                std::function<std::uint32_t()> challenge,
                std::function<const DeviceEntry*()> selectedRow,
                std::function<std::span<const DeviceEntry>()> rows, DeviceEntry& identity,
                HidRefind rule)
        : dialog_(dialog),
          view_(view),
          clock_(platform.clock),
          channel_(platform),
          image_(image),
          protocolWord_(protocolWord),
          mask_(mask),
          challenge_(std::move(challenge)),
          selectedRow_(std::move(selectedRow)),
          rows_(std::move(rows)),
          identity_(identity),
          rule_(rule) {
        // A report write may take seconds before the USB stack gives up on it; the window
        // goes on handling its events meanwhile.
        channel_.SetWritePump([&view] { view.PumpEvents(); });
    }

    int Attempt(int attempt);
    void Close() { channel_.Close(); }
    const std::string& LastError() const { return channel_.LastError(); }
    // Why a run that knows its device by serial number did not find it again.
    const std::string& RefindProblem() const { return refindProblem_; }

private:
    enum class Next { Start, Reconnect };

    int Connect(int attempt);
    bool ReconnectWait();
    bool ReconnectBySerialNumber();
    // Opens the one listed device with the run's serial number; false, with the reason kept,
    // when there is none, more than one, or it will not open as that device.
    bool FindAndOpen();
    bool TryOpen(const DeviceEntry& row);
    int StartToData();
    int Data(std::uint32_t maskWord);
    bool ReadReply(std::array<std::uint8_t, kHidBlockSize>& reply, std::uint32_t timeoutMs) {
        return channel_.Read(reply.data(), reply.size(), timeoutMs);
    }

    CQuillmarDlg& dialog_;
    DialogView& view_;
    Clock& clock_;
    PortChannel channel_;
    const FirmwareImage& image_;
    std::uint32_t protocolWord_;
    const WireMask* mask_;
    std::function<std::uint32_t()> challenge_;
    std::function<const DeviceEntry*()> selectedRow_;
    std::function<std::span<const DeviceEntry>()> rows_;
    DeviceEntry& identity_;
    HidRefind rule_;
    std::string refindProblem_;
    int startFailures_ = 0;  // F: shared by both attempts
};

int HidExchange::Attempt(int attempt) {
    if (const int error = Connect(attempt); error != kNone) {
        return error;
    }
    const std::array<std::uint8_t, 17> record = MakeHidTypeCheckRecord(image_.DeviceTypeByte());
    channel_.Write(record.data(), record.size());
    std::array<std::uint8_t, kHidBlockSize> reply{};
    Next next = Next::Start;
    if (ReadReply(reply, kReplyTimeoutMs)) {
        if (reply[0] == kAck) {
            next = Next::Reconnect;
        } else if (reply[0] == kNak) {
            return kTypeRefused;
        }
    }
    for (;;) {
        if (next == Next::Reconnect && !ReconnectWait()) {
            return kNotBack;
        }
        const int outcome = StartToData();
        if (outcome >= 0) {
            return outcome;
        }
        next = Next::Reconnect;
    }
}

int HidExchange::Connect(int attempt) {
    view_.SetText(Control::StatusText, attempt == 0 ? "Connecting..." : "Connecting again...");
    if (rule_ == HidRefind::SerialNumber && attempt > 0) {
        // The run keeps the device it was started on; the selected line may show another one
        // by now, since the rows were rebuilt while it waited.
        dialog_.RefreshDeviceList();
        return FindAndOpen() ? kNone : kOpenFailed;
    }
    const DeviceEntry* row = selectedRow_();
    if (row == nullptr) {
        return kOpenFailed;
    }
    identity_ = *row;
    if (rule_ == HidRefind::SerialNumber) {
        if (TryOpen(identity_)) {
            return kNone;
        }
        refindProblem_ = channel_.LastError();
        return kOpenFailed;
    }
    return channel_.Open(identity_.portText, kHidBaud) ? kNone : kOpenFailed;
}

bool HidExchange::TryOpen(const DeviceEntry& row) {
    return OpenRunDevice(rule_, channel_, identity_, row);
}

bool HidExchange::ReconnectWait() {
    channel_.Close();
    clock_.SleepMs(kReconnectSettleMs);
    if (rule_ == HidRefind::SerialNumber) {
        return ReconnectBySerialNumber();
    }
    for (int poll = 0; poll < kReconnectPolls; ++poll) {
        view_.PumpEvents();
        dialog_.RefreshDeviceList();
        if (const DeviceEntry* selected = selectedRow_();
            selected != nullptr && *selected == identity_) {
            if (TryOpen(*selected)) {
                return true;
            }
        } else {
            for (const DeviceEntry& row : rows_()) {
                if (TryOpen(row)) {
                    return true;
                }
            }
        }
        clock_.SleepMs(kReconnectPollPauseMs);
    }
    return false;
}

// The reconnect wait's polls for a run that knows its device by serial number: the one listed
// device with that serial number, wherever the restart put it, and no other.
bool HidExchange::ReconnectBySerialNumber() {
    for (int poll = 0; poll < kReconnectPolls; ++poll) {
        view_.PumpEvents();
        dialog_.RefreshDeviceList();
        if (FindAndOpen()) {
            return true;
        }
        clock_.SleepMs(kReconnectPollPauseMs);
    }
    return false;
}

bool HidExchange::FindAndOpen() {
    const RunDeviceRows found = FindRunDevice(rule_, identity_, rows_());
    if (!found.refusal.empty()) {
        refindProblem_ = found.refusal;
    } else if (found.rows.empty()) {
        refindProblem_ = "no device with serial number " + identity_.serialText + " is listed";
    }
    for (const DeviceEntry& row : found.rows) {
        if (TryOpen(row)) {
            refindProblem_.clear();
            return true;
        }
        refindProblem_ = channel_.LastError();
    }
    return false;
}

// Start, Check and Answer, then Data. Returns an error code, 0 when every block went through,
// or -1 when the exchange goes back to the reconnect wait.
int HidExchange::StartToData() {
    const std::uint32_t challenge = challenge_();
    const HidStartPacket start = MakeHidStartPacket({.bodyLength = image_.BodyLength(),
                                                     .transferMode = HidTransferMode(image_),
                                                     .version = HidVersionNumber(image_),
                                                     .protocolWord = protocolWord_,
                                                     .challenge = challenge});
    channel_.Write(start.data(), start.size());
    std::array<std::uint8_t, kHidBlockSize> reply{};
    if (!ReadReply(reply, kReplyTimeoutMs)) {
        return ++startFailures_ >= kStartFailureLimit ? kNoStartReply : -1;
    }
    if (reply[0] != kAck) {
        return ++startFailures_ >= kStartFailureLimit ? kStartRefused : -1;
    }
    const HidStartReply words = ParseHidStartReply(reply);
    if (HidStartReplyCheck(challenge, words) != 0) {
        return kStartCheckFailed;
    }
    const std::uint32_t answer = HidAnswerWord(challenge, words);
    const HidAnswerPacket packet = MakeHidAnswerPacket(answer);
    channel_.Write(packet.data(), packet.size());
    const std::uint32_t maskWord = HidMaskWord(answer, image_.BodyLength());
    if (!ReadReply(reply, kAnswerTimeoutMs)) {
        return kNoAnswerReply;
    }
    if (reply[0] == kNak) {
        // A device that refuses every answer would keep the run cycling: each refusal counts
        // as a failed start, and the limit reached here names the answer.
        return ++startFailures_ >= kStartFailureLimit ? kAnswersRefused : -1;
    }
    if (reply[0] != kAck) {
        return kAnswerReplyUnknown;
    }
    return Data(maskWord);
}

int HidExchange::Data(std::uint32_t maskWord) {
    const std::size_t blocks = HidBlockCount(image_.BodyLength());
    view_.SetText(Control::StatusText, "Upgrading ...");
    view_.Show(Control::Progress, true);
    view_.SetProgressRange(0, static_cast<std::uint16_t>(blocks));
    view_.SetProgressPosition(0);
    dialog_.ExchangeToControls();
    const bool masked = image_.PassThroughByte() == 0;
    static const WireMask kUnused{};
    for (std::size_t index = 0; index < blocks; ++index) {
        view_.PumpEvents();
        view_.SetProgressPosition(static_cast<int>(index));
        const HidDataBlock block =
            MakeHidDataBlock(image_, index, masked, maskWord, masked ? *mask_ : kUnused);
        channel_.Write(block.data(), block.size());
        std::array<std::uint8_t, kHidBlockSize> reply{};
        if (!ReadReply(reply, kReplyTimeoutMs)) {
            return kNoBlockReply;
        }
        if (reply[0] != kAck) {
            return kBlockRefused;
        }
        clock_.BusyWaitOneMs();
    }
    return kNone;
}

}  // namespace

void CQuillmarDlg::HidUpgrade() {
    ScopedFlag active(runActive_);
    lastPortError_.clear();
    const std::uint64_t startMs = platform_.clock.NowMs();
    runResultCode_ = kRunning;
    ShowRunStatus(runResultCode_);
    updateInProgress_ = true;
    view_.Enable(Control::Update, false);

    auto endFailed = [this] {
        view_.Show(Control::StatusText, false);
        view_.Show(Control::Progress, false);
        view_.Enable(Control::Update, true);
        updateInProgress_ = false;
        runResultCode_ = kFailed;
    };

    FirmwareImage image;
    if (!PrepareRunImage(AcceptedForms::Both, image)) {
        endFailed();
        return;
    }
    std::uint32_t protocolWord = 0;
    const WireMask* mask = nullptr;
    try {
        protocolWord = RequireHidProtocolWord(settings_);
        if (image.PassThroughByte() == 0) {
            mask = &RequireWireMask(settings_);
        }
    } catch (const ProtocolSettingsMissing& missing) {
        updateInProgress_ = false;
        runResultCode_ = kFailed;
        view_.ShowMessage(missing.what(), "Error", MessageIcon::Error);
        endFailed();
        return;
    }

    HidExchange exchange(
        *this, view_, platform_, image, protocolWord, mask, [this] { return NextChallenge(); },
        [this] { return SelectedRow(); },
        [this] {
            return std::span<const DeviceEntry>(
                deviceTable_.data(), static_cast<std::size_t>(std::clamp(
                                         deviceCount_, 0, static_cast<int>(kDeviceTableSize))));
        },
        runDevice_, hidRefind_);
    int error = kNone;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        error = exchange.Attempt(attempt);
        exchange.Close();
        lastPortError_ = error == kOpenFailed ? exchange.LastError() : std::string();
        if ((error == kOpenFailed || error == kNotBack) && hidRefind_ == HidRefind::SerialNumber) {
            lastPortError_ = exchange.RefindProblem();
        }
        if (error == kNone) {
            break;
        }
        if (attempt + 1 < kAttempts) {
            platform_.clock.SleepMs(kRetryPauseMs);
        }
    }

    if (error != kNone) {
        updateInProgress_ = false;
        runResultCode_ = kFailed;
        view_.ShowMessage(HidErrorText(error), "Error", MessageIcon::Error);
        endFailed();
        return;
    }

    view_.Show(Control::StatusText, false);
    view_.Show(Control::Progress, false);
    view_.Enable(Control::Update, true);
    const std::string text = CompletionText(platform_.clock.NowMs() - startMs);
    const bool setSnAfter = view_.IsChecked(Control::SetSnAfterRun);
    if (!setSnAfter && !view_.IsChecked(Control::AutoCheck)) {
        view_.ShowMessage(text, "Success", MessageIcon::None);
    }
    view_.SetText(Control::StatusText, setSnAfter ? "Waitting set SN!" : "Waitting...");
    view_.Show(Control::StatusText, true);
    platform_.clock.SleepMs(kEndingPauseMs);
    watchMode_ = setSnAfter ? kWatchSetSn : kWatchCompletion;
}

}  // namespace quillmar
