#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmar {

// How far a run came. The order is the order of a run's life: a later phase was reached after
// every earlier one.
enum class RunPhase {
    Preparing,   // reading and checking the image; nothing opened yet
    Connecting,  // opening the device
    TypeCheck,   // the type-check record and its reply
    Start,       // HID: start, answer and the reconnect waits; serial: wake and length block
    Data,        // the body blocks
    Restart,     // every block taken; a HID device restarts into its firmware
    Completion,  // the device is known to run the new firmware (serial: the last block taken)
};

// What ended a run. Each failure's code and texts are in the table of RunOutcome.cpp.
enum class RunFailure {
    None,
    // Before the device: the image or the settings.
    ImageTooBig,
    ImageFormat,
    SettingsMissing,
    // Both protocols.
    OpenFailed,   // the device could not be opened
    TypeRefused,  // the type-check record refused
    // HID.
    NotBack,  // not back after the restart that follows the type check
    NoStartReply,
    StartRefused,
    StartCheckFailed,
    NoAnswerReply,
    AnswerReplyUnknown,
    NoBlockReply,
    BlockRefused,
    AnswersRefused,
    // Serial.
    DeviceNotFound,  // no reply to the wake sequence
    WakeRefused,
    LengthRefused,
    SerialBlockRefused,
    LastBlockRefused,
    // After every block of a HID run was taken, the device's restart.
    DidNotRestart,      // it never left the bus
    NotBackAfterWrite,  // it left and did not come back within the limit
    RestartInDoubt,     // what came back cannot be told to be this device
    // A stop request of the host ended it.
    Stopped,
};

// The bootloader protocol a run speaks: a failure reads differently in each.
enum class RunProtocol { Hid, Serial };

// The HID error code of a failure (8001, 1008, ...); 0 for a serial run and for failures that
// have none.
int FailureCode(RunFailure failure, RunProtocol protocol);

// A run's last word for how it ended, as the window shows it ("1008: Error communication.\n",
// "Device not found.", "The device did not come back within 60 s" for a limit `comeBackMs`);
// empty where the window shows none (a HID run's completion has its time, a stop has none).
std::string FailureMessage(RunFailure failure, RunProtocol protocol, std::uint64_t comeBackMs = 0);

// What a run did, for whatever shows it: the window's boxes, the command line, the station's
// record. Filled by the run; nothing here is parsed back out of a text.
struct RunOutcome {
    RunFailure failure = RunFailure::None;
    // The HID error code of the failure (8001, 1008, ...); 0 for a serial run and for
    // failures that have none.
    int code = 0;
    // The run's own last word as the window shows it ("Upgrade completion! (12.05 Sec)",
    // "1008: Error communication.\n", "Device not found."); empty where the window shows none
    // (an image refused in the file-information area, an empty file, a stop).
    std::string message;
    RunPhase phase = RunPhase::Preparing;  // the furthest phase any attempt reached
    std::uint32_t blocksSent = 0;          // acknowledged body blocks, the best attempt's
    std::uint32_t blocks = 0;              // body blocks of the image
    // At least one body block may have reached the device and the run did not complete.
    bool partialImage = false;
    int attempts = 0;  // connect attempts made
    std::uint64_t elapsedMs = 0;
    // The system's node the run last had its device open on (/dev/hidraw3): what a wait for a
    // HID device's restart knows it by before it leaves.
    std::string node;
    // The platform's reason with where it happened, each layer in front of the one it called:
    // "attempt 2/7, block 37: read /dev/ttyACM0: timed out". Empty when nothing failed.
    std::string detail;

    // Every block was taken: a serial run is complete, a HID run awaits its device's return.
    bool Written() const { return failure == RunFailure::None; }
    bool Stopped() const { return failure == RunFailure::Stopped; }
    // The device refused the image at its type check and took nothing of it: an image for
    // another kind of device rather than a failed write. Not when an earlier attempt of the
    // run got past the type check: the device took the image's type then.
    bool Refused() const {
        return failure == RunFailure::TypeRefused && phase <= RunPhase::TypeCheck &&
               blocksSent == 0 && !partialImage;
    }
};

// A span of milliseconds in seconds, as the messages say it: "60", "1.5".
std::string SecondsText(std::uint64_t ms);

// "connecting", "type check", "start", "data", "restart", "completion".
std::string_view PhaseName(RunPhase phase);

}  // namespace quillmar
