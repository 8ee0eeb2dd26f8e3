#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace quillmar::win32 {

// A static control of a dialog that behaves as a web link: link colours, hand cursor, a tool
// tip with the target, sized to its text; a click opens the target.
//
// The control and its dialog are subclassed: the control for the cursor and hovering, the
// dialog for the control's colours and its click notification.
class CHyperLink {
public:
    static constexpr COLORREF kLinkColour = RGB(0, 0, 238);
    static constexpr COLORREF kVisitedColour = RGB(85, 26, 139);
    // The shell's code for "no program is associated": what a refused target reports.
    static constexpr int kNoAssociation = 31;

    // Opens a target as the shell does: above 32 is success, 32 or less the failure code.
    using Opener = std::function<int(HWND link, const std::string& target)>;
    // Puts `opener` in place of the system's for every link (an empty one restores the
    // system's); returns the one that was there.
    static Opener SetOpener(Opener opener);

    // The box text for a failure code.
    static std::string FailureText(int code);
    // The command line that starts the program registered for web pages (`registered`, as the
    // registry holds it) on `target`: cut at its "%1" placeholder, the target appended as one
    // quoted argument.
    static std::string AssociationCommand(const std::string& registered, const std::string& target);

    CHyperLink();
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
    bool MouseOver() const { return mouseOver_; }
    // The colour the text is drawn in now.
    COLORREF TextColour() const;
    HWND ToolTip() const { return toolTip_; }

    // Replaces what a click does (by default it opens the target).
    void SetClickHandler(std::function<void()> handler) { clickHandler_ = std::move(handler); }
    // Opens `target` (http and https only), marks the link visited on success, and on failure
    // sounds the exclamation and says why in a box. Returns the opener's result.
    int Open(const std::string& target);
    // A click that could not be followed: no longer visited, the exclamation, `text` in a box.
    void Refuse(const std::string& text);
    // Sizes the control to its text, keeping the edge its alignment anchors.
    void FitToText();

private:
    static LRESULT CALLBACK LinkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self);
    static LRESULT CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR self);
    void OnMouseMove(LPARAM position);
    void Redraw();
    void ApplyFont();
    void Detach();

    HWND dialog_ = nullptr;
    HWND window_ = nullptr;
    HWND toolTip_ = nullptr;
    HFONT font_ = nullptr;       // ours: the control's font with the underline flag applied
    HFONT givenFont_ = nullptr;  // the control's own, put back when the link lets go
    HCURSOR cursor_ = nullptr;
    COLORREF hoverColour_;
    std::string target_;
    std::function<void()> clickHandler_;
    bool underline_ = true;
    bool visited_ = false;
    bool mouseOver_ = false;
    bool fitToText_ = true;
};

}  // namespace quillmar::win32
