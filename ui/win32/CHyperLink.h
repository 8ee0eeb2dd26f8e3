#pragma once

#include <windows.h>

#include <string>

namespace quillmar::win32 {

// A static control of a dialog that behaves as a web link: link colours, hand cursor, a tool
// tip with the target, sized to its text; a click opens the target.
class CHyperLink {
public:
    CHyperLink() = default;
    ~CHyperLink();
    CHyperLink(const CHyperLink&) = delete;
    CHyperLink& operator=(const CHyperLink&) = delete;

    // Takes over static control `id` of `dialog`. A link without a target takes its window
    // text as its target.
    void Attach(HWND dialog, int id);
    HWND Window() const { return window_; }

    // UTF-8. Changes the target and the tool tip, not the shown text.
    void SetTarget(const std::string& target);
    const std::string& Target() const { return target_; }
    void SetUnderline(bool underline);
    void RemoveUnderline() { SetUnderline(false); }
    bool Underlined() const { return underline_; }
    bool Visited() const { return visited_; }

private:
    HWND window_ = nullptr;
    std::string target_;
    bool underline_ = true;
    bool visited_ = false;
};

}  // namespace quillmar::win32
