/*
 * Sizes labels and other captions to the text they hold, in the font they really use.
 * KeepCaptionWhole works from the geometry already set, so it must run after placement, while
 * FitTextWithin starts again from the template rectangle at each call and so does not build on an
 * earlier fit.
 */
#include "CaptionFit.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace quillmar::ui {

void KeepCaptionWhole(QWidget& control) {
    QRect area = control.geometry();
    area.setWidth(std::max(area.width(), control.sizeHint().width()));
    if (const QWidget* parent = control.parentWidget()) {
        const int overflow =
            area.right() - (parent->width() - 1 - control.fontMetrics().averageCharWidth());
        if (overflow > 0) {
            area.translate(-std::min(overflow, area.left()), 0);
        }
    }
    control.setGeometry(area);
}

int TextWidth(const QLabel& label) {
    const QFontMetrics metrics = label.fontMetrics();
    int widest = 0;
    for (const QString& line : label.text().split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest + 2 * (label.margin() + label.frameWidth()) + 1;  // the last glyph's overhang
}

void FitTextWithin(QLabel& label, const QRect& templateArea, int right, int bottom) {
    const QFontMetrics metrics = label.fontMetrics();
    const int natural = TextWidth(label);
    const int lines = static_cast<int>(label.text().count(QLatin1Char('\n'))) + 1;

    QRect area = templateArea;
    const int room = std::max(1, right - templateArea.left());
    // The inner min keeps the lower bound from passing the upper, as std::clamp requires. With
    // template width 80 and room 200, a natural width of 30 gives 80, 150 stays 150 and 300 gives
    // 200.
    area.setWidth(std::clamp(natural, std::min(templateArea.width(), room), room));
    const int depth = std::max(templateArea.height(), bottom - templateArea.top());
    // Wrapping helps only where there is a line to spare below.
    const bool wraps = natural > area.width() && depth >= (lines + 1) * metrics.lineSpacing();
    label.setWordWrap(wraps);
    const int wanted = wraps ? label.heightForWidth(area.width()) : lines * metrics.lineSpacing();
    area.setHeight(std::clamp(wanted, templateArea.height(), depth));
    label.setGeometry(area);
    // Wrapped text gets the tool tip even when its lines fit.
    const bool clipped = wraps || natural > area.width() || wanted > depth;
    label.setToolTip(clipped ? label.text() : QString());
}

}  // namespace quillmar::ui
