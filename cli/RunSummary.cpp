#include "RunSummary.h"

#include "upgrade/RestartWatch.h"

namespace quillmar::cli {
namespace {

// "40 % (block 100 of 250)".
std::string HowFar(const RunOutcome& outcome) {
    // Zero blocks would divide by zero, so 1 stands in for the division only; the text still shows
    // the real count. The division rounds down: 249 of 250 gives 99 %, so 100 % appears only once
    // the last block is sent.
    const std::uint32_t blocks = outcome.blocks == 0 ? 1 : outcome.blocks;
    return std::to_string(outcome.blocksSent * 100 / blocks) + " % (block " +
           std::to_string(outcome.blocksSent) + " of " + std::to_string(outcome.blocks) + ")";
}

constexpr const char* kWriteAgain =
    ": it may hold a partial image; a new flash writes the whole image again";

}  // namespace

std::string WhatTheRunDid(const RunOutcome& outcome, const RunTarget& target) {
    const std::string device = target.IsHid() ? "the device" : "the ESC";
    const bool usedUp = !target.IsHid() && outcome.attempts >= 7;
    if (outcome.partialImage) {
        switch (outcome.failure) {
            case RunFailure::OpenFailed:
                return device + " left during the transfer at " + HowFar(outcome) + kWriteAgain;
            case RunFailure::DeviceNotFound:
            case RunFailure::NoBlockReply:
            case RunFailure::NotBack:
                return device + " took " + std::to_string(outcome.blocksSent) + " of " +
                       std::to_string(outcome.blocks) + " blocks and then stopped answering" +
                       kWriteAgain;
            default:
                return "the transfer broke off at " + HowFar(outcome) + kWriteAgain;
        }
    }
    if (outcome.failure == RunFailure::DeviceNotFound && usedUp) {
        return "the ESC answered none of the 7 attempts: check that it is "
               "powered (connect its battery while the attempts run), that the USB cable "
               "carries data, and that " +
               target.device.portText + " is its port (`quillmar-cli list`)";
    }
    if ((outcome.failure == RunFailure::WakeRefused ||
         outcome.failure == RunFailure::LengthRefused) &&
        usedUp) {
        return "the transfer failed in all 7 attempts: check the cable and its "
               "connectors, keep the ESC powered through the run, and flash again";
    }
    if (outcome.phase == RunPhase::Preparing || outcome.phase == RunPhase::Restart) {
        return {};  // after the restart, the detail says that the whole image was written
    }
    return "nothing of the image was sent";
}

std::string InterruptedText(const RunOutcome& outcome) {
    if (outcome.phase == RunPhase::Restart) {
        return RestartMessage(RestartEnding::Stopped, 0);
    }
    if (outcome.partialImage) {
        return "Interrupted while writing at " + HowFar(outcome) +
               ": the device may hold a partial image; a new flash writes the whole image again.";
    }
    if (outcome.phase == RunPhase::Preparing) {
        return "Interrupted before anything was sent to the device.";
    }
    return "Interrupted while connecting; nothing of the image was sent.";
}

}  // namespace quillmar::cli
