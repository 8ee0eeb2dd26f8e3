#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace quillmar::ui {

// The pictures compiled into the program, by their resource numbers: icons 128 (the
// application), 141 (failed), 142 (running), 143 (completed); bitmaps 134 (main window) and
// 138 (download dialog).
QIcon PictureIcon(int resource);
// `size` in the widget's own (device-independent) pixels, drawn at `ratio` device pixels each,
// so the picture stays sharp on a scaled screen.
QPixmap PictureBitmap(int resource, QSize size, qreal ratio = 1.0);

}  // namespace quillmar::ui
