#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>

namespace quillmar::ui {

// A static text that behaves as a web link: link, hover and visited colours, the pointing
// hand, its target as tool tip, and a click that opens the target with the desktop's URL
// opener.
class CHyperLink : public QLabel {
    Q_OBJECT

public:
    // Opens an address; the result follows the shell's convention: above 32 is success, 32
    // or less is the failure code shown to the operator.
    using Opener = std::function<int(const QUrl& url)>;
    static constexpr int kNoAssociation = 31;

    static constexpr QColor kLinkColour{0, 0, 238};
    static constexpr QColor kVisitedColour{85, 26, 139};

    CHyperLink(const QString& text, QWidget* parent);

    // Changes where a click leads and the tool tip; the shown text stays.
    void SetTarget(const QString& target);
    QString Target() const { return target_; }
    void RemoveUnderline() { SetUnderline(false); }
    void SetUnderline(bool underline);
    bool Underlined() const { return underline_; }

    bool Visited() const { return visited_; }
    bool MouseOver() const { return mouseOver_; }
    QColor HoverColour() const { return hoverColour_; }
    // The colour the text is drawn in now.
    QColor TextColour() const;

    // Replaces what a click does (the default opens the target).
    void SetClickHandler(std::function<void()> handler) { clickHandler_ = std::move(handler); }
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

    // Opens `target` (http and https only), marks the link visited on success, and on failure
    // sounds the exclamation and says why in a box. Returns the opener's result.
    int Open(const QString& target);
    // A click that could not be followed, for whatever reason: no longer visited, the
    // exclamation, and `text` in a box.
    void Refuse(const QString& text);
    // Sizes the control to its text, keeping the edge its alignment anchors.
    void FitToText();

    // The box text for a failure code.
    static QString FailureText(int code);

signals:
    // A failed open, with the box text, before the box is shown.
    void openFailed(const QString& text);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColour();
    static int OpenWithDesktop(const QUrl& url);

    QColor hoverColour_;
    bool mouseOver_ = false;
    bool visited_ = false;
    bool underline_ = true;
    bool fitToText_ = true;
    QString target_;
    Opener opener_ = &CHyperLink::OpenWithDesktop;
    std::function<void()> clickHandler_;
};

}  // namespace quillmar::ui
