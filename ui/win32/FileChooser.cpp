/*
 * Asks the operator for an image file, through the system's Open dialog or through an answer
 * function installed beforehand. ChooseImageFile fills in the request and hands it to the
 * installed function if there is one, else to AskTheSystem. The installed answer is one static
 * shared by the whole process.
 */
#include "FileChooser.h"

#include <commdlg.h>

#include <iterator>
#include <utility>
#include <vector>

#include "platform/windows/WindowsText.h"

namespace quillmar::win32 {
namespace {

FileChoiceAnswer& Answer() {
    static FileChoiceAnswer answer;
    return answer;
}

// Long paths included.
constexpr DWORD kPathCapacity = 32768;

std::optional<std::string> AskTheSystem(const FileChoice& choice) {
    std::vector<wchar_t> path(kPathCapacity, L'\0');
    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = choice.owner;
    request.lpstrFilter = choice.filter.c_str();
    request.lpstrFile = path.data();
    request.nMaxFile = kPathCapacity;
    request.lpstrDefExt = choice.defaultSuffix.c_str();
    request.Flags = choice.flags;
    if (!GetOpenFileNameW(&request)) {
        return std::nullopt;
    }
    return Narrow(path.data());
}

}  // namespace

FileChoiceAnswer SetFileChoiceAnswer(FileChoiceAnswer answer) {
    return std::exchange(Answer(), std::move(answer));
}

std::optional<std::string> ChooseImageFile(HWND owner) {
    // Description and pattern, each ending in a NUL; the string's own NUL ends the list.
    constexpr wchar_t kFilter[] = L"Zentaris Update File(*.bin)\0*.bin\0";
    // Subtracting one drops the literal's implicit NUL and keeps the two written in it; c_str()
    // then supplies the second closing NUL.
    const FileChoice choice{owner, std::wstring(kFilter, std::size(kFilter) - 1), L"bin",
                            OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER};
    if (Answer()) {
        return Answer()(choice);
    }
    return AskTheSystem(choice);
}

}  // namespace quillmar::win32
