/*
 * Follows one URL moniker download through the system's callbacks and turns them into progress, a
 * parsed HTTP answer and, for a transfer cut short, a stop reason. The downloading thread writes
 * this state and the waiting thread takes copies, both under one mutex. A callback ends the
 * transfer by recording a reason and returning E_ABORT; the waiting thread does it through Stop,
 * which also aborts the binding. Once a reason is set, OnStartBinding and OnProgress refuse to go
 * on.
 */
#include "platform/windows/UrlMonBindStatus.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// Header names ignore case. Setting bit 0x20 folds ASCII letters: 'L' (0x4C) becomes 'l' (0x6C).
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) {
            return false;
        }
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // Lines are split at the line feed alone, so the carriage return before it is still at the
    // end.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// "HTTP/1.1 404 Not Found" and the header lines after it.
HttpAnswer ReadAnswer(DWORD status, const std::string& headers) {
    HttpAnswer answer;
    answer.status = status;
    std::string_view rest(headers);
    bool first = true;
    // A last line without a line feed is still read.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line =
            Trimmed(end == std::string_view::npos ? rest : rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (first) {
            first = false;
            // The reason follows the second space: in "HTTP/1.1 404 Not Found" the spaces are at 8
            // and 12, so it starts at 13. A status line without a phrase leaves it empty; the
            // number comes from the status argument.
            const std::size_t space = line.find(' ');
            const std::size_t second =
                space == std::string_view::npos ? space : line.find(' ', space + 1);
            if (line.starts_with("HTTP/") && second != std::string_view::npos) {
                answer.reason = std::string(Trimmed(line.substr(second + 1)));
            }
            continue;
        }
        // Splitting at the first colon keeps the colons inside a value, such as those of an
        // address.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trimmed(line.substr(0, colon));
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (SameLetters(name, "Content-Length")) {
            std::uint64_t length = 0;
            const auto [last, error] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must be a number that fits 64 bits; "12a" or an empty value leaves
            // the length unset.
            if (error == std::errc() && last == value.data() + value.size()) {
                answer.contentLength = length;
            }
        } else if (SameLetters(name, "Content-Encoding") && !SameLetters(value, "identity")) {
            answer.encoded = true;
        } else if (SameLetters(name, "Location")) {
            answer.location = std::string(value);
        }
    }
    return answer;
}

// Headers handed back to the system belong to it, which frees them with the task allocator.
LPWSTR SystemCopy(const std::wstring& text) {
    // One unit more than the text, for the final zero.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

}  // namespace

UrlMonBindStatus::UrlMonBindStatus(std::uint64_t maxBytes, CacheUse cache)
    : maxBytes_(maxBytes), cache_(cache) {}

// The reason is recorded before the abort, so callbacks that follow already find it. If no binding
// has started yet, there is nothing to abort and OnStartBinding refuses it later.
void UrlMonBindStatus::Stop(TransferStop reason, const std::string& detail) {
    Refuse(reason, detail);
    Microsoft::WRL::ComPtr<IBinding> binding;
    {
        // The local reference keeps the binding alive even if OnStopBinding lets go of it
        // meanwhile. Abort runs after the lock is released, because a callback made during it
        // would need the same mutex, which is not recursive.
        const std::lock_guard lock(mutex_);
        binding = binding_;
    }
    // Called from the waiting thread: the download's own thread sits inside the system's
    // synchronous call, and a silent server gives it nothing to return from.
    if (binding) {
        binding->Abort();
    }
}

void UrlMonBindStatus::Refuse(TransferStop reason, const std::string& detail) {
    const std::lock_guard lock(mutex_);
    // A later reason is dropped together with its detail, so the two stay a pair.
    if (stop_ == TransferStop::None) {
        stop_ = reason;
        stopDetail_ = detail;
    }
}

TransferStop UrlMonBindStatus::StopReason() const {
    const std::lock_guard lock(mutex_);
    return stop_;
}

std::string UrlMonBindStatus::StopDetail() const {
    const std::lock_guard lock(mutex_);
    return stopDetail_;
}

UrlMonBindStatus::Progress UrlMonBindStatus::Observed() const {
    // Copied under the lock, so the counts belong to the same notice.
    const std::lock_guard lock(mutex_);
    return progress_;
}

HttpAnswer UrlMonBindStatus::Answer() const {
    const std::lock_guard lock(mutex_);
    return answer_;
}

std::string UrlMonBindStatus::EndText() const {
    const std::lock_guard lock(mutex_);
    return endText_;
}

bool UrlMonBindStatus::Stopping() const {
    const std::lock_guard lock(mutex_);
    return stop_ != TransferStop::None;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::QueryInterface(REFIID id, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // Both base interfaces derive from IUnknown, so the cast must pick one. IUnknown has to give
    // the same pointer each time, since COM compares objects by it.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IBindStatusCallback)) {
        *object = static_cast<IBindStatusCallback*>(this);
    } else if (IsEqualIID(id, IID_IHttpNegotiate)) {
        *object = static_cast<IHttpNegotiate*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE UrlMonBindStatus::AddRef() {
    return ++references_;
}

// The count starts at 1 for the creator, and the private destructor leaves this as the way to free
// the object. The result is kept in a local because no member may be read after the delete.
ULONG STDMETHODCALLTYPE UrlMonBindStatus::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::OnStartBinding(DWORD, IBinding* binding) {
    // Testing the reason and storing the binding under one lock leaves no gap: either this call
    // sees the stop, or Stop finds the binding.
    const std::lock_guard lock(mutex_);
    if (stop_ != TransferStop::None) {
        return E_ABORT;
    }
    binding_ = binding;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::GetPriority(LONG*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::OnLowResource(DWORD) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::OnProgress(ULONG progress, ULONG progressMax,
                                                       ULONG statusCode, LPCWSTR statusText) {
    if (Stopping()) {
        return E_ABORT;
    }
    switch (statusCode) {
        case BINDSTATUS_SENDINGREQUEST: {
            const std::lock_guard lock(mutex_);
            progress_.requestSent = true;
            break;
        }
        case BINDSTATUS_REDIRECTING: {
            const std::string target = statusText == nullptr ? std::string() : Narrow(statusText);
            if (!SchemeAllowed(UrlScheme(target), AllowedSchemes::Web)) {
                // This is the download's own thread, so the reason is only recorded and the
                // returned E_ABORT ends the transfer.
                Refuse(TransferStop::Redirected, target);
                return E_ABORT;
            }
            break;
        }
        case BINDSTATUS_BEGINDOWNLOADDATA:
        case BINDSTATUS_DOWNLOADINGDATA:
        case BINDSTATUS_ENDDOWNLOADDATA: {
            {
                // The inner block gives up the lock before Refuse takes the same mutex; holding it
                // there would deadlock.
                const std::lock_guard lock(mutex_);
                // Data counts as a sent request even if no sending notice came first.
                progress_.requestSent = true;
                progress_.received = progress;
                progress_.total = progressMax;
            }
            // A limit of 0 means no cap. With a limit of 1000, 1000 bytes pass and 1001 stop the
            // transfer.
            if (maxBytes_ > 0 && progress > maxBytes_) {
                Refuse(TransferStop::TooLarge, {});
                return E_ABORT;
            }
            break;
        }
        default:
            break;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::OnStopBinding(HRESULT, LPCWSTR error) {
    const std::lock_guard lock(mutex_);
    if (error != nullptr) {
        endText_ = Narrow(error);
    }
    // From here on Stop finds no binding and only records its reason.
    binding_.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::GetBindInfo(DWORD* flags, BINDINFO* info) {
    if (flags == nullptr || info == nullptr) {
        return E_INVALIDARG;
    }
    // The caller states the structure's size in cbSize, which the clearing would wipe, so it is
    // saved and put back. The other fields stay zero except for the verb.
    const ULONG size = info->cbSize;
    std::memset(info, 0, size);
    info->cbSize = size;
    info->dwBindVerb = BINDVERB_GET;
    *flags = cache_ == CacheUse::Bypass
                 ? BINDF_GETNEWESTVERSION | BINDF_RESYNCHRONIZE | BINDF_PRAGMA_NO_CACHE
                 : 0;
    return S_OK;
}

// The data is not read here; OnProgress does the counting.
HRESULT STDMETHODCALLTYPE UrlMonBindStatus::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::OnObjectAvailable(REFIID, IUnknown*) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::BeginningTransaction(LPCWSTR, LPCWSTR, DWORD,
                                                                 LPWSTR* additionalHeaders) {
    if (additionalHeaders == nullptr) {
        return E_INVALIDARG;
    }
    *additionalHeaders = nullptr;
    if (cache_ == CacheUse::Bypass) {
        // Caches between here and the server see these; the local one is bypassed by the
        // binding flags and by deleting its entry first.
        *additionalHeaders = SystemCopy(L"Cache-Control: no-cache\r\nPragma: no-cache\r\n");
        // A failed allocation ends the transaction, so the request does not go out without the
        // headers that bypass caches.
        if (*additionalHeaders == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE UrlMonBindStatus::OnResponse(DWORD status, LPCWSTR responseHeaders,
                                                       LPCWSTR, LPWSTR* additionalHeaders) {
    if (additionalHeaders != nullptr) {
        *additionalHeaders = nullptr;
    }
    // The conversion is done before the lock is taken, so the waiting thread is not held up by it.
    const std::string headers =
        responseHeaders == nullptr ? std::string() : Narrow(responseHeaders);
    const std::lock_guard lock(mutex_);
    // The whole answer is replaced, so no header of an earlier response, such as a redirect's
    // location, lingers.
    answer_ = ReadAnswer(status, headers);
    progress_.requestSent = true;
    return S_OK;
}

}  // namespace quillmar
