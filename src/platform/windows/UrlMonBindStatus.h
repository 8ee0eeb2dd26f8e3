#pragma once

#include <windows.h>
// The URL moniker interfaces need the Windows types above them.
#include <urlmon.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/HttpTransfer.h"

namespace quillmar {

// Why a transfer was ended before the system ended it.
enum class TransferStop {
    None,
    Cancelled,
    TimeLimit,     // the request's own limit on the whole transfer
    NoConnection,  // no request sent within the connect limit
    TooSlow,       // below the low-speed limit
    TooLarge,
    Redirected,  // to an address that is not http or https
};

// The status line and headers of the last answer that reached the callback.
struct HttpAnswer {
    DWORD status = 0;  // 0 when no HTTP answer came (or the address is a local file)
    std::string reason;
    std::optional<std::uint64_t> contentLength;
    bool encoded = false;  // the body is decoded on arrival, so its length is not the announced one
    std::string location;
};

// The bind-status callback of one transfer. The system calls it on the thread that runs the
// download; the thread that waits for the download reads what it learnt and may stop it.
// The byte cap and the scheme of redirects are enforced here, as the answer arrives; the
// clock is the waiting thread's, since no call comes while a server is silent.
class UrlMonBindStatus final : public IBindStatusCallback, public IHttpNegotiate {
public:
    struct Progress {
        std::uint64_t received = 0;
        std::uint64_t total = 0;  // as announced; 0 when unknown
        bool requestSent = false;
    };

    UrlMonBindStatus(std::uint64_t maxBytes, CacheUse cache);
    UrlMonBindStatus(const UrlMonBindStatus&) = delete;
    UrlMonBindStatus& operator=(const UrlMonBindStatus&) = delete;

    // Ends the binding as soon as the system can; the first reason given is the one kept.
    // For the waiting thread: the callbacks themselves refuse by their answer.
    void Stop(TransferStop reason, const std::string& detail = {});

    TransferStop StopReason() const;
    std::string StopDetail() const;  // the refused address of a redirect
    Progress Observed() const;
    HttpAnswer Answer() const;
    // The text the system gave with the end of the binding, if any.
    std::string EndText() const;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IBindStatusCallback
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding* binding) override;
    HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) override;
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                         LPCWSTR statusText) override;
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) override;
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override;
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format,
                                              STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID id, IUnknown* object) override;

    // IHttpNegotiate
    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR url, LPCWSTR headers, DWORD reserved,
                                                   LPWSTR* additionalHeaders) override;
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD status, LPCWSTR responseHeaders,
                                         LPCWSTR requestHeaders,
                                         LPWSTR* additionalHeaders) override;

private:
    ~UrlMonBindStatus() = default;
    bool Stopping() const;
    void Refuse(TransferStop reason, const std::string& detail);

    std::atomic<ULONG> references_{1};
    const std::uint64_t maxBytes_;
    const CacheUse cache_;

    mutable std::mutex mutex_;
    Microsoft::WRL::ComPtr<IBinding> binding_;
    TransferStop stop_ = TransferStop::None;
    std::string stopDetail_;
    Progress progress_;
    HttpAnswer answer_;
    std::string endText_;
};

}  // namespace quillmar
