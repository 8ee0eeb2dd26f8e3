#pragma once

#include <QWidget>

#include <string>
#include <string_view>

namespace quillmar::ui {

// What both dialogs' views do with a control, whatever kind of widget it is. A missing widget
// reads as empty, hidden and disabled, and ignores changes.

// The text of an edit box, button or label.
std::string WidgetText(const QWidget* widget);
// Sets it without emitting the widget's change signals: the logic runs the effects of its
// own changes itself.
void SetWidgetText(QWidget* widget, std::string_view text);
bool WidgetVisible(const QWidget* widget);
void ShowWidget(QWidget* widget, bool visible);
bool WidgetEnabled(const QWidget* widget);
void EnableWidget(QWidget* widget, bool enabled);

}  // namespace quillmar::ui
