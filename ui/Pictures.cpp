/*
 * Draws the compiled-in SVG pictures into pixmaps at the sizes asked for. Both public functions
 * build a resource path, which also registers the resources on first use, and pass it to one
 * renderer.
 */
#include "Pictures.h"

#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library are registered by hand, outside any namespace.
static void RegisterPictures() {
    Q_INIT_RESOURCE(quillmar);
}

namespace quillmar::ui {
namespace {

QString ResourcePath(const char* kind, int resource) {
    // A function-local static runs its initialiser once, so registration happens before the first
    // path is handed out.
    static const bool registered = [] {
        RegisterPictures();
        return true;
    }();
    (void)registered;
    return QStringLiteral(":/pictures/%1%2.svg").arg(QLatin1String(kind)).arg(resource);
}

QPixmap Render(const QString& path, QSize size, qreal ratio = 1.0) {
    // A size of 100x50 at ratio 2 gives 200x100 device pixels, while the painter below still works
    // in 100x50.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return picture;
}

}  // namespace

QIcon PictureIcon(int resource) {
    const QString path = ResourcePath("icon", resource);
    QIcon icon;
    // The sizes the icon resource carries.
    for (const int side : {32, 48, 64, 96, 128}) {
        icon.addPixmap(Render(path, QSize(side, side)));
    }
    return icon;
}

QPixmap PictureBitmap(int resource, QSize size, qreal ratio) {
    return Render(ResourcePath("bitmap", resource), size, ratio);
}

}  // namespace quillmar::ui
