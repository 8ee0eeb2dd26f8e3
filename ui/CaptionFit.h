#pragma once

class QLabel;
class QRect;
class QWidget;

namespace quillmar::ui {

// Template sizes were measured in the original dialog font; a desktop font with other
// proportions can need more room for the same words. A fixed caption is widened to its text
// (never narrowed), and moved left if it would then leave its window.
void KeepCaptionWhole(QWidget& control);

// The width `label` needs to show every line of its text whole.
int TextWidth(const QLabel& label);

// A text that changes (an image's version or type, the file error) is sized to it: from the
// template's place, never smaller than the template, at most as far as `right` and `bottom`
// (the frame the text belongs in). What is wider than that is wrapped at its spaces; what
// still does not fit is clipped, with the whole text in the tool tip.
void FitTextWithin(QLabel& label, const QRect& templateArea, int right, int bottom);

}  // namespace quillmar::ui
