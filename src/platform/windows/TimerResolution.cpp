#include "platform/windows/TimerResolution.h"

#include <windows.h>
// The multimedia timer functions need the Windows types above them.
#include <timeapi.h>

namespace quillmar {

namespace {
constexpr UINT kPeriodMs = 1;
}  // namespace

TimerResolution::TimerResolution() : granted_(::timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR) {}

TimerResolution::~TimerResolution() {
    if (granted_) {
        ::timeEndPeriod(kPeriodMs);
    }
}

}  // namespace quillmar
