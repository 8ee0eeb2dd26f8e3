#pragma once

#include <string>

#include "upgrade/RunOutcome.h"
#include "upgrade/RunTarget.h"

namespace quillmar::cli {

// What a run that did not complete did to the device, in a line for the operator, read from
// its outcome: whether any of the image reached the device, how far it came, and what to do.
// Empty when there is nothing to add to the run's own message.
std::string WhatTheRunDid(const RunOutcome& outcome, const RunTarget& target);

// The line a stopped run ends with.
std::string InterruptedText(const RunOutcome& outcome);

}  // namespace quillmar::cli
