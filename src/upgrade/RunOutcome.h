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

// What ended a run.
enum class RunFailure {
    None,
    // Before the device: the image or the settings.
    ImageNotOpened,
    ImageTooBig,
    ImageEmpty,
    ImageFormat,
    SettingsMissing,
    // Both protocols.
    OpenFailed,   // the device could not be opened (HID 8001; serial at any open)
    TypeRefused,  // NAK to the type-check record (HID 8003)
    // HID.
    NotBack,             // 8002
    NoStartReply,        // 1001
    StartRefused,        // 1002
    StartCheckFailed,    // 1003
    NoAnswerReply,       // 1006
    AnswerReplyUnknown,  // 1007
    NoBlockReply,        // 1008
    BlockRefused,        // 1009
    AnswersRefused,      // 1010
    // Serial.
    DeviceNotFound,      // no reply to the wake sequence
    WakeRefused,         // "Error communication.\n0"
    LengthRefused,       // "\n1"
    SerialBlockRefused,  // "\n2"
    LastBlockRefused,    // "\n3"
    // After every block of a HID run was taken, the device's restart.
    DidNotRestart,      // it never left the bus
    NotBackAfterWrite,  // it left and did not come back within the limit
    RestartInDoubt,     // what came back cannot be told to be this device
    // A stop request of the host ended it.
    Stopped,
};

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
};

// "connecting", "type check", "start", "data", "restart", "completion".
std::string_view PhaseName(RunPhase phase);

}  // namespace quillmar
