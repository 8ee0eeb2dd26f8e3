/*
 * Looks up a message for an HRESULT in up to two places: first the system's table, then the
 * message table of one library picked by the code's facility. FormatFrom does the formatting and
 * trimming for both, and a text that is empty after trimming counts as none found.
 */
#include "platform/windows/InternetErrorText.h"

#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// Wrapped internet-library codes: HRESULT_FROM_WIN32 of INTERNET_ERROR_BASE + 1 and up.
constexpr DWORD kInternetErrorFirst = 12001;
constexpr DWORD kInternetErrorLast = 12175;

std::optional<std::string> FormatFrom(DWORD flags, HMODULE module, DWORD code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system makes the buffer and stores its address
    // through the cast pointer; LocalFree gives it back.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | flags,
                         module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return Narrow(text);
}

// Loaded as data only: its message table is read, none of its code runs.
std::optional<std::string> FormatFromLibrary(const wchar_t* library, DWORD code) {
    const HMODULE module =
        ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text = FormatFrom(FORMAT_MESSAGE_FROM_HMODULE, module, code);
    ::FreeLibrary(module);
    return text;
}

}  // namespace

std::optional<std::string> InternetErrorText(HRESULT code) {
    const auto value = static_cast<DWORD>(code);
    if (std::optional<std::string> text = FormatFrom(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, value)) {
        return text;
    }
    if (HRESULT_FACILITY(code) == FACILITY_INTERNET) {
        return FormatFromLibrary(L"urlmon.dll", value);
    }
    // 0x80072EE7 has the Win32 facility and the low part 0x2EE7, which is 12007 and lies in the
    // range.
    const DWORD low = HRESULT_CODE(code);
    if (HRESULT_FACILITY(code) == FACILITY_WIN32 && low >= kInternetErrorFirst &&
        low <= kInternetErrorLast) {
        // This table is asked with the bare code, the one above with the full HRESULT.
        return FormatFromLibrary(L"wininet.dll", low);
    }
    return std::nullopt;
}

}  // namespace quillmar
