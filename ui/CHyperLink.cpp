/*
 * Draws a label as a web link and follows it on a left click. Mouse events and open results change
 * the hover and visited flags, and ApplyColour then copies the resulting colour into the palette
 * the label paints from. A click runs the installed click handler or, without one, Open, which
 * filters the target, hands it to the opener and ends in the visited colour or in Refuse.
 * FitToText starts from the current geometry, font and parent, so the control must be placed
 * before it is called.
 */
#include "CHyperLink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>

#include "QtText.h"
#include "app/ApplicationTitle.h"
#include "online/SafeNames.h"

namespace quillmar::ui {

CHyperLink::CHyperLink(const QString& text, QWidget* parent)
    : QLabel(parent), hoverColour_(QApplication::palette().color(QPalette::Highlight)) {
    // Catalogue texts end up here: never let them be read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    target_ = text;
    setCursor(Qt::PointingHandCursor);
    setToolTip(target_);
    SetUnderline(true);
    ApplyColour();
}

void CHyperLink::SetTarget(const QString& target) {
    target_ = target;
    // The shown text is what gets measured, so a long target does not widen the link.
    FitToText();
    setToolTip(target_);
}

void CHyperLink::SetUnderline(bool underline) {
    underline_ = underline;
    QFont linkFont = font();
    linkFont.setUnderline(underline);
    setFont(linkFont);
    update();
}

// Hover wins over visited: a visited link shows hoverColour_ under the pointer and kVisitedColour
// again once it leaves.
QColor CHyperLink::TextColour() const {
    if (mouseOver_) {
        return hoverColour_;
    }
    return visited_ ? kVisitedColour : kLinkColour;
}

// Must follow a change of mouseOver_ or visited_: the palette holds a copy of the colour, so the
// flags alone change nothing on screen.
void CHyperLink::ApplyColour() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, TextColour());
    setPalette(colours);
}

void CHyperLink::FitToText() {
    if (!fitToText_) {
        return;
    }
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text());
    const int height = metrics.height();
    QRect area = geometry();
    if (alignment() & Qt::AlignVCenter) {
        // Half the spare height comes off each end: 20 high with 14 needed moves the top down 3
        // and the bottom up 3.
        area.adjust(0, (area.height() - height) / 2, 0, -(area.height() - height) / 2);
    } else {
        area.setHeight(height);
    }
    if (alignment() & Qt::AlignHCenter) {
        area.adjust((area.width() - width) / 2, 0, -(area.width() - width) / 2, 0);
    } else if (alignment() & Qt::AlignRight) {
        // QRect::right() is the last pixel inside, hence the + 1: right 99 and width 40 give left
        // 60.
        area.setLeft(area.right() + 1 - width);
    } else {
        area.setWidth(width);
    }
    // A text wider than the room left in the window moves left rather than being cut.
    if (const QWidget* owner = parentWidget()) {
        const int overflow = area.right() - (owner->width() - 1 - metrics.averageCharWidth());
        if (overflow > 0) {
            // Moves by at most left(), so the start of the text stays in the window: overflow 17
            // with left 10 moves 10.
            area.translate(-std::min(overflow, area.left()), 0);
        }
    }
    setGeometry(area);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    mouseOver_ = true;
    ApplyColour();
}

void CHyperLink::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    mouseOver_ = false;
    ApplyColour();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Letting go outside the link cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        return;
    }
    if (clickHandler_) {
        clickHandler_();
    } else {
        Open(target_);
    }
}

// openUrl reports just a bool, so it is mapped onto the numeric convention: 33 is the lowest
// success value, and a failure gets the text for 31.
int CHyperLink::OpenWithDesktop(const QUrl& url) {
    // The desktop's opener starts its program with an argument vector, never through a shell.
    return QDesktopServices::openUrl(url) ? 33 : kNoAssociation;
}

int CHyperLink::Open(const QString& target) {
    // Only web addresses are followed: a catalogue or settings file must not start programs.
    const std::optional<std::string> address = SafeLinkTarget(target.toStdString());
    // A rejected target never reaches the opener; it takes the same failure path as an
    // unsuccessful open, with code 31.
    const int result = address ? opener_(QUrl(QString::fromStdString(*address), QUrl::StrictMode))
                               : kNoAssociation;
    if (result > 32) {
        visited_ = true;
        ApplyColour();
    } else {
        Refuse(QStringLiteral("Unable to open hyperlink:\n\n") + FailureText(result));
    }
    return result;
}

void CHyperLink::Refuse(const QString& text) {
    visited_ = false;
    ApplyColour();
    // Colour and signal come before the box because warning() blocks until the user closes it.
    emit openFailed(text);
    QApplication::beep();
    QMessageBox::warning(window(), ToQString(kApplicationTitle), text);
}

// Codes without a case keep their number in the text: 1 gives "Unknown Error (1) occurred."
QString CHyperLink::FailureText(int code) {
    switch (code) {
        case 0:
            return QStringLiteral("The operating system is out\nof memory or resources.");
        case 2:
            return QStringLiteral("The specified file was not found.");
        case 3:
            return QStringLiteral("The specified path was not found.");
        case 5:
            return QStringLiteral("The operating system denied\naccess to the specified file.");
        case 8:
            return QStringLiteral("There was not enough memory to complete the operation.");
        case 11:
            return QStringLiteral(
                "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
        case 26:
            return QStringLiteral("A sharing violation occurred. ");
        case 27:
            return QStringLiteral("The filename association is\nincomplete or invalid.");
        case 28:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because the request timed out.");
        case 29:
            return QStringLiteral("The DDE transaction failed.");
        case 30:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because other DDE "
                "transactions\nwere being processed.");
        case 31:
            return QStringLiteral(
                "There is no application associated\nwith the given filename extension.");
        case 32:
            return QStringLiteral("The specified dynamic-link library was not found.");
        default:
            return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}

}  // namespace quillmar::ui
