#pragma once

class QWidget;

namespace quillmar::ui {

// Template sizes were measured in the original dialog font; a desktop font with other
// proportions can need more room for the same words. A fixed caption is widened to its text
// (never narrowed), and moved left if it would then leave its window.
void KeepCaptionWhole(QWidget& control);

}  // namespace quillmar::ui
