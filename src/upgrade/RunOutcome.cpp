#include "upgrade/RunOutcome.h"

#include <sstream>

#include "image/ImageLoader.h"

namespace quillmar {
namespace {

// Every failure a run can end with, what the HID bootloader's error code for it is, and what
// the window says of it. A failure missing for a protocol has no code and no text there.
struct FailureRow {
    RunFailure failure;
    RunProtocol protocol;
    int code;
    const char* text;  // "%s" stands for the limit a charger's return had, in seconds
};

constexpr FailureRow kFailureRows[] = {
    {RunFailure::OpenFailed, RunProtocol::Hid, 8001, "8001: Error opening USB HID"},
    {RunFailure::NotBack, RunProtocol::Hid, 8002, "8002: Error opening USB HID"},
    {RunFailure::TypeRefused, RunProtocol::Hid, 8003,
     "8003: The update file is in inconformity with the device."},
    {RunFailure::NoStartReply, RunProtocol::Hid, 1001, "1001: Error communication.\n"},
    {RunFailure::StartRefused, RunProtocol::Hid, 1002, "1002: Error communication.\n"},
    {RunFailure::StartCheckFailed, RunProtocol::Hid, 1003, "1003: Error communication.\n"},
    {RunFailure::NoAnswerReply, RunProtocol::Hid, 1006, "1006: Error communication.\n"},
    {RunFailure::AnswerReplyUnknown, RunProtocol::Hid, 1007, "1007: Error communication.\n"},
    {RunFailure::NoBlockReply, RunProtocol::Hid, 1008, "1008: Error communication.\n"},
    {RunFailure::BlockRefused, RunProtocol::Hid, 1009, "1009: Error communication.\n"},
    // Apart from 1002, so that a report tells a refused answer from a refused start.
    {RunFailure::AnswersRefused, RunProtocol::Hid, 1010, "1010: Error communication.\n"},
    {RunFailure::DidNotRestart, RunProtocol::Hid, 0,
     "the charger did not restart after the image was written"},
    {RunFailure::NotBackAfterWrite, RunProtocol::Hid, 0,
     "The device did not come back within %s s"},
    {RunFailure::RestartInDoubt, RunProtocol::Hid, 0,
     "The image was written, but the device cannot be told apart after its restart"},

    {RunFailure::None, RunProtocol::Serial, 0, "Upgrade completion!"},
    {RunFailure::OpenFailed, RunProtocol::Serial, 0, "Error opening COM port"},
    {RunFailure::TypeRefused, RunProtocol::Serial, 0,
     "The update file is in inconformity with the device."},
    {RunFailure::DeviceNotFound, RunProtocol::Serial, 0, "Device not found."},
    {RunFailure::WakeRefused, RunProtocol::Serial, 0, "Error communication.\n0"},
    {RunFailure::LengthRefused, RunProtocol::Serial, 0, "Error communication.\n1"},
    {RunFailure::SerialBlockRefused, RunProtocol::Serial, 0, "Error communication.\n2"},
    {RunFailure::LastBlockRefused, RunProtocol::Serial, 0, "Error communication.\n3"},
};

const FailureRow* FindRow(RunFailure failure, RunProtocol protocol) {
    for (const FailureRow& row : kFailureRows) {
        if (row.failure == failure && row.protocol == protocol) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::string SecondsText(std::uint64_t ms) {
    std::ostringstream text;
    text << static_cast<double>(ms) / 1000;
    return text.str();
}

int FailureCode(RunFailure failure, RunProtocol protocol) {
    const FailureRow* row = FindRow(failure, protocol);
    return row != nullptr ? row->code : 0;
}

std::string FailureMessage(RunFailure failure, RunProtocol protocol, std::uint64_t comeBackMs) {
    // The image's own failures read the same whatever device it was meant for.
    if (failure == RunFailure::ImageTooBig) {
        return std::string(LoadOutcomeText(LoadOutcome::TooBig));
    }
    if (failure == RunFailure::ImageFormat) {
        return std::string(LoadOutcomeText(LoadOutcome::FormatError));
    }
    const FailureRow* row = FindRow(failure, protocol);
    if (row == nullptr) {
        return {};
    }
    std::string text = row->text;
    if (const std::size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, SecondsText(comeBackMs));
    }
    return text;
}

std::string_view PhaseName(RunPhase phase) {
    switch (phase) {
        case RunPhase::Preparing:
            return "preparing";
        case RunPhase::Connecting:
            return "connecting";
        case RunPhase::TypeCheck:
            return "type check";
        case RunPhase::Start:
            return "start";
        case RunPhase::Data:
            return "data";
        case RunPhase::Restart:
            return "restart";
        case RunPhase::Completion:
            return "completion";
    }
    return "preparing";
}

}  // namespace quillmar
