#pragma once

#include <windows.h>

#include "platform/windows/WindowsHandles.h"

namespace quillmar {

// One overlapped read or write on a device handle at a time, with its own manual-reset event.
// The system writes into (or reads from) the caller's buffer until the transfer has ended, so
// whoever owns the buffer ends a pending transfer before the buffer goes: Cancel() does, and so
// does the destructor.
class OverlappedTransfer {
public:
    enum class State { Done, Pending, Failed };

    OverlappedTransfer();
    ~OverlappedTransfer() { Cancel(); }
    OverlappedTransfer(const OverlappedTransfer&) = delete;
    OverlappedTransfer& operator=(const OverlappedTransfer&) = delete;

    // False when the event could not be made; Error() says why.
    bool Ready() const { return event_.Valid(); }

    State StartRead(HANDLE device, void* buffer, DWORD size);
    State StartWrite(HANDLE device, const void* bytes, DWORD size);
    // Waits at most `ms` for the pending transfer.
    State Wait(DWORD ms);
    // Cancels a pending transfer and waits until the system has let go of its buffer. Done
    // when it had completed all the same; Failed otherwise (also when nothing was pending).
    State Cancel();

    bool Pending() const { return device_ != nullptr; }
    // Bytes moved by the transfer that ended Done.
    DWORD Transferred() const { return transferred_; }
    // The system error code of the transfer that ended Failed.
    DWORD Error() const { return error_; }

private:
    State Started(HANDLE device, BOOL finished, DWORD count);
    State Finish(BOOL succeeded, DWORD count);

    UniqueHandle event_;
    OVERLAPPED overlapped_{};
    HANDLE device_ = nullptr;  // set while a transfer is pending
    DWORD transferred_ = 0;
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace quillmar
