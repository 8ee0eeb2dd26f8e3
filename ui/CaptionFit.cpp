#include "CaptionFit.h"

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

}  // namespace quillmar::ui
