/*
 * Runs one overlapped read or write at a time and reports it as Done, Pending or Failed. StartRead
 * and StartWrite both go through Started, which sets device_ only when the system will complete
 * the transfer later. Wait and Cancel need device_ and pass the outcome to Finish, which clears it
 * and resets the event for the next transfer.
 */
#include "platform/windows/OverlappedTransfer.h"

namespace quillmar {

OverlappedTransfer::OverlappedTransfer() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_.Valid()) {
        error_ = ::GetLastError();
    }
    overlapped_.hEvent = event_.Get();
}

OverlappedTransfer::State OverlappedTransfer::StartRead(HANDLE device, void* buffer, DWORD size) {
    DWORD count = 0;
    const BOOL finished = ::ReadFile(device, buffer, size, &count, &overlapped_);
    return Started(device, finished, count);
}

OverlappedTransfer::State OverlappedTransfer::StartWrite(HANDLE device, const void* bytes,
                                                         DWORD size) {
    DWORD count = 0;
    const BOOL finished = ::WriteFile(device, bytes, size, &count, &overlapped_);
    return Started(device, finished, count);
}

OverlappedTransfer::State OverlappedTransfer::Started(HANDLE device, BOOL finished, DWORD count) {
    if (finished) {
        return Finish(TRUE, count);
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
        error_ = error;
        return State::Failed;
    }
    device_ = device;
    return State::Pending;
}

OverlappedTransfer::State OverlappedTransfer::Wait(DWORD ms) {
    if (device_ == nullptr) {
        return State::Failed;
    }
    const DWORD waited = ::WaitForSingleObject(event_.Get(), ms);
    // A timeout ends nothing: the buffer is still in use, and Wait may be called again.
    if (waited == WAIT_TIMEOUT) {
        return State::Pending;
    }
    if (waited != WAIT_OBJECT_0) {
        // Kept aside because Cancel goes through Finish, which overwrites error_.
        const DWORD error = ::GetLastError();
        Cancel();
        error_ = error;
        return State::Failed;
    }
    DWORD count = 0;
    const BOOL succeeded = ::GetOverlappedResult(device_, &overlapped_, &count, FALSE);
    return Finish(succeeded, count);
}

OverlappedTransfer::State OverlappedTransfer::Cancel() {
    if (device_ == nullptr) {
        return State::Failed;
    }
    ::CancelIoEx(device_, &overlapped_);
    DWORD count = 0;
    // TRUE waits for the transfer to end, as CancelIoEx only asks for that.
    const BOOL succeeded = ::GetOverlappedResult(device_, &overlapped_, &count, TRUE);
    return Finish(succeeded, count);
}

OverlappedTransfer::State OverlappedTransfer::Finish(BOOL succeeded, DWORD count) {
    // The last error is read first, before ResetEvent could change it.
    error_ = succeeded ? ERROR_SUCCESS : ::GetLastError();
    device_ = nullptr;
    transferred_ = count;
    ::ResetEvent(event_.Get());
    return succeeded ? State::Done : State::Failed;
}

}  // namespace quillmar
