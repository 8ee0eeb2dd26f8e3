#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace quillmar::ui {

// The pictures compiled into the program, by their resource numbers: icons 128 (the
// application), 141 (failed), 142 (running), 143 (completed); bitmaps 134 (main window) and
// 138 (download dialog).
QIcon PictureIcon(int resource);
QPixmap PictureBitmap(int resource, QSize size);

}  // namespace quillmar::ui
