#pragma once

#include <QFont>
#include <QRect>

namespace quillmar::ui {

// Dialog templates give positions in dialog units: a quarter of the dialog font's average
// character width across, an eighth of its character height down. Converting with the font
// in use keeps the template's proportions whatever font the desktop offers.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int units) const { return Scale(units, baseWidth_, 4); }
    int Y(int units) const { return Scale(units, baseHeight_, 8); }
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(width), Y(height));
    }
    int BaseWidth() const { return baseWidth_; }
    int BaseHeight() const { return baseHeight_; }

private:
    // Rounded like the dialog manager's own multiply-then-divide.
    static int Scale(int units, int base, int divisor) {
        return (units * base + divisor / 2) / divisor;
    }

    int baseWidth_;
    int baseHeight_;
};

}  // namespace quillmar::ui
