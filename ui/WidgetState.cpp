/*
 * Reads and changes a control through a plain QWidget pointer, trying qobject_cast for each
 * supported class in turn. A cast of null yields null, so the text functions need no null check,
 * while the visibility and enabled functions make their own. Widgets of other classes read as
 * empty text and ignore new text.
 */
#include "WidgetState.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "QtText.h"

namespace quillmar::ui {

std::string WidgetText(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return ToStdString(edit->text());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return ToStdString(button->text());
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return ToStdString(label->text());
    }
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) {
        return ToStdString(text->toPlainText());
    }
    return {};
}

void SetWidgetText(QWidget* widget, std::string_view text) {
    // The blocker accepts a null widget, and restores the former blocking state when the function
    // returns.
    const QSignalBlocker quiet(widget);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(ToQString(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(ToQString(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(ToQString(text));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(ToQString(text));
    }
}

bool WidgetVisible(const QWidget* widget) {
    // isHidden looks at the widget's own state: a control in a window that is not shown yet still
    // counts as visible.
    return widget != nullptr && !widget->isHidden();
}

void ShowWidget(QWidget* widget, bool visible) {
    if (widget != nullptr) {
        widget->setVisible(visible);
    }
}

bool WidgetEnabled(const QWidget* widget) {
    return widget != nullptr && widget->isEnabled();
}

void EnableWidget(QWidget* widget, bool enabled) {
    if (widget != nullptr) {
        widget->setEnabled(enabled);
    }
}

}  // namespace quillmar::ui
