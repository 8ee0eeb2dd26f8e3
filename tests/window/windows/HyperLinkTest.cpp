/*
 * Drives a CHyperLink on a static control of a template dialog and checks its target, tool tip,
 * size, font, colours and what a click opens. Input is sent as window messages that are handled
 * before the call returns, so a test can read the outcome on its next line. The opener belongs to
 * the class, not to one link: the fixture installs one that writes to `opened` and answers
 * `result`, and puts the former one back at the end. A test that needs a failed open sets `result`
 * before it clicks.
 */
#include "CHyperLink.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "resource.h"

namespace quillmar::win32 {
namespace {

using testing::BoxRecorder;
using testing::PlaceInDialog;
using testing::TemplateDialog;
using testing::WindowText;

// The release-notes link of the download dialog's template, taken over by a CHyperLink, with
// an opener that records what it is asked to open and answers `result`.
class HyperLinkTest : public ::testing::Test {
protected:
    // The lambda holds `this`, so it must not outlive the fixture. previous_ is declared last and
    // so initialised last: `opened`, `result` and the link exist before the opener that uses them
    // is installed.
    HyperLinkTest()
        : previous_(CHyperLink::SetOpener([this](HWND, const std::string& target) {
              opened.push_back(target);
              return result;
          })) {}
    ~HyperLinkTest() override { CHyperLink::SetOpener(std::move(previous_)); }

    void SetUp() override {
        // A fatal failure inside a helper leaves just the helper; the wrapper makes SetUp return
        // too, so the link is not attached without a usable dialog.
        ASSERT_NO_FATAL_FAILURE(testing::RequireDisplay(dialog_.window));
        link_.Attach(dialog_.window, IDC_RELEASE_NOTES_LINK);
        ASSERT_NE(link_.Window(), nullptr);
    }

    // The colour the dialog gives the link's text when it is painted, and the background brush.
    COLORREF PaintedColour(HBRUSH* brush = nullptr) {
        // A memory context is enough, because the colour is set on whatever context the message
        // carries. It has to be read back before the context is deleted.
        HDC context = CreateCompatibleDC(nullptr);
        const LRESULT answer =
            SendMessageW(dialog_.window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context),
                         reinterpret_cast<LPARAM>(link_.Window()));
        const COLORREF colour = GetTextColor(context);
        if (brush != nullptr) {
            *brush = reinterpret_cast<HBRUSH>(answer);
        }
        DeleteDC(context);
        return colour;
    }

    // The opener has run and any box has been answered when this returns. The point (2, 2) is in
    // client coordinates, just inside the top left corner.
    void Click() {
        SendMessageW(link_.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageW(link_.Window(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }

    std::string ToolTipText() {
        wchar_t text[256] = {};
        TOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        // The tool is found by hwnd and uId together: the dialog as its owner and the link's
        // window handle as its id.
        tool.hwnd = dialog_.window;
        tool.uId = reinterpret_cast<UINT_PTR>(link_.Window());
        tool.lpszText = text;
        SendMessageW(link_.ToolTip(), TTM_GETTEXTW, std::size(text),
                     reinterpret_cast<LPARAM>(&tool));
        return Narrow(text);
    }

    bool FontUnderlined() {
        // Asks the window for the font it really uses, independently of what Underlined() reports.
        // With no font set the structure stays zeroed, which reads as not underlined.
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(link_.Window(), WM_GETFONT, 0, 0)),
                   sizeof font, &font);
        return font.lfUnderline != 0;
    }

    std::vector<std::string> opened;
    // 33 is the lowest answer that counts as opened: as with ShellExecute, 32 and below are
    // errors.
    int result = 33;

    TemplateDialog dialog_{IDD_DOWNLOAD};
    CHyperLink link_;

private:
    CHyperLink::Opener previous_;
};

TEST(HyperLinkTexts, FailureTextByCode) {
    // Line breaks and the blank at the end of the text for 26 are part of what is compared. Codes
    // without a text of their own, here 4 and 33, get the general one with the number in it.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {26, "A sharing violation occurred. "},
        {30,
         "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
         "processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {4, "Unknown Error (4) occurred."},
        {33, "Unknown Error (33) occurred."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHyperLink::FailureText(c.code), c.text) << c.code;
    }
}

// The registered web-page program gets the target as one argument, whatever either holds.
TEST(HyperLinkTexts, AssociationCommandCutsAtThePlaceholder) {
    // The command is cut where the placeholder starts, quoted or not, and what followed it, such
    // as -new, is dropped. The blank before the placeholder stays and another comes with the
    // quoted target, hence two blanks in a row; without a placeholder there is one. Inside the
    // target a quote becomes %22 and a final backslash is doubled, since either could otherwise
    // end or escape the closing quote.
    const struct {
        const char* registered;
        const char* target;
        const char* command;
    } cases[] = {
        {R"("C:\Web\browser.exe" -osint -url "%1")", "http://h/n",
         R"("C:\Web\browser.exe" -osint -url  "http://h/n")"},
        {R"(C:\Web\browser.exe %1 -new)", "http://h/n", R"(C:\Web\browser.exe  "http://h/n")"},
        {R"("C:\Web\browser.exe")", "http://h/n", R"("C:\Web\browser.exe" "http://h/n")"},
        {R"(browser.exe "%1")", R"(http://h/" & calc.exe ")",
         R"(browser.exe  "http://h/%22 & calc.exe %22")"},
        {R"(browser.exe "%1")", R"(http://h/a\)", R"(browser.exe  "http://h/a\\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHyperLink::AssociationCommand(c.registered, c.target), c.command)
            << c.registered;
    }
}

TEST_F(HyperLinkTest, WithoutATargetTheLinkLeadsToItsText) {
    EXPECT_EQ(link_.Target(), "Zentaris Release Notes");
    EXPECT_EQ(ToolTipText(), "Zentaris Release Notes");
    // A static control without SS_NOTIFY lets the mouse through to its parent and would get no
    // clicks.
    EXPECT_NE(GetWindowLongPtrW(link_.Window(), GWL_STYLE) & SS_NOTIFY, 0);

    link_.SetTarget("http://notes.example/ReleaseNotes.txt");
    EXPECT_EQ(link_.Target(), "http://notes.example/ReleaseNotes.txt");
    EXPECT_EQ(ToolTipText(), "http://notes.example/ReleaseNotes.txt");
    EXPECT_EQ(WindowText(link_.Window()), "Zentaris Release Notes");

    // TRUE ends the cursor handling, so the dialog does not set its own cursor afterwards.
    EXPECT_EQ(SendMessageW(link_.Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(link_.Window()),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

TEST_F(HyperLinkTest, FitsItsTextFromTheLeftAndKeepsItsSizeWithoutUnderline) {
    // Left, top, right and bottom in dialog units, mapped to pixels in place. Right and bottom go
    // unchecked because the link is fitted to its text.
    RECT template_{156, 7, 156 + 79, 7 + 10};
    MapDialogRect(dialog_.window, &template_);
    const RECT fitted = PlaceInDialog(link_.Window());
    EXPECT_EQ(fitted.left, template_.left);
    EXPECT_EQ(fitted.top, template_.top);
    EXPECT_TRUE(link_.Underlined());
    EXPECT_TRUE(FontUnderlined());

    // The new text has 55 characters against 22, two and a half times as many, which leaves a
    // margin over the factor of 2 for uneven letter widths.
    SetWindowTextW(link_.Window(), L"Zentaris Release Notes for every charger and controller");
    link_.SetTarget("http://notes.example/");
    const RECT longer = PlaceInDialog(link_.Window());
    EXPECT_EQ(longer.left, fitted.left);
    EXPECT_GT(longer.right - longer.left, 2 * (fitted.right - fitted.left));

    link_.RemoveUnderline();
    EXPECT_FALSE(link_.Underlined());
    EXPECT_FALSE(FontUnderlined());
    const RECT plain = PlaceInDialog(link_.Window());
    EXPECT_TRUE(EqualRect(&plain, &longer));
}

TEST_F(HyperLinkTest, ColoursFollowTheMouseAndAFollowedLink) {
    HBRUSH brush = nullptr;
    EXPECT_EQ(PaintedColour(&brush), CHyperLink::kLinkColour);
    EXPECT_EQ(brush, static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)));

    SendMessageW(link_.Window(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(link_.MouseOver());
    // The link captures the mouse to learn that the pointer has left, since moves outside a window
    // otherwise go elsewhere.
    EXPECT_EQ(GetCapture(), link_.Window());
    EXPECT_EQ(PaintedColour(), GetSysColor(COLOR_HIGHLIGHT));

    link_.SetTarget("https://notes.example/n");
    Click();
    EXPECT_EQ(opened, std::vector<std::string>{"https://notes.example/n"});
    EXPECT_TRUE(link_.Visited());
    EXPECT_EQ(PaintedColour(), GetSysColor(COLOR_HIGHLIGHT));  // still under the mouse

    RECT client{};
    GetClientRect(link_.Window(), &client);
    SendMessageW(link_.Window(), WM_MOUSEMOVE, 0, MAKELPARAM(client.right + 5, 2));
    EXPECT_FALSE(link_.MouseOver());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(PaintedColour(), CHyperLink::kVisitedColour);
}

TEST_F(HyperLinkTest, AFailedOpenBeepsSaysWhyAndIsNotVisited) {
    link_.SetTarget("http://notes.example/n");
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {31,
         "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
         "filename extension."},
        {26, "Unable to open hyperlink:\n\nA sharing violation occurred. "},
        {4, "Unable to open hyperlink:\n\nUnknown Error (4) occurred."},
    };
    for (const auto& c : cases) {
        // Each round starts with a successful open, so that the failure after it has a visited
        // state to clear.
        result = 33;
        Click();
        ASSERT_TRUE(link_.Visited());
        BoxRecorder boxes;
        result = c.code;
        Click();
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.code;
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].caption, "Quillmar");
        EXPECT_EQ(boxes.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
        EXPECT_FALSE(link_.Visited()) << c.code;
        EXPECT_EQ(PaintedColour(), CHyperLink::kLinkColour);
    }
}

TEST_F(HyperLinkTest, OnlyWebTargetsAreOpened) {
    // `result` stays 33 here, so the refusal, worded as code 31, comes from the link itself and
    // not from the opener.
    for (const char* target : {"file:///C:/Windows/System32/calc.exe", "javascript:alert(1)",
                               "C:\\Windows\\notepad.exe", "mailto:a@b.example", "calc.exe \"x"}) {
        link_.SetTarget(target);
        BoxRecorder boxes;
        Click();
        ASSERT_EQ(boxes.boxes.size(), 1u) << target;
        EXPECT_EQ(boxes.boxes[0].text,
                  "Unable to open hyperlink:\n\n" + CHyperLink::FailureText(31));
        EXPECT_FALSE(link_.Visited());
    }
    EXPECT_TRUE(opened.empty());

    // A bare host is a web address.
    link_.SetTarget("www.example.com/notes");
    Click();
    EXPECT_EQ(opened, std::vector<std::string>{"http://www.example.com/notes"});
}

}  // namespace
}  // namespace quillmar::win32
