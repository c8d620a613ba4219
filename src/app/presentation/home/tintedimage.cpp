/*
 * Paints a picture as a flat-coloured shape inside a Qt Quick item. The setters and size changes
 * clear the cached image and ask for a repaint; paint() then has render() build a new one in
 * device pixels and draws it at the item's size. render() is static and uses nothing but its
 * arguments.
 */
#include "app/presentation/home/tintedimage.h"

#include "app/presentation/home/resourcepath.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace corvane {

TintedImage::TintedImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TintedImage::setSource(const QUrl &source)
{
    if (source == source_)
        return;
    source_ = source;
    cached_ = QImage();
    update();
    Q_EMIT sourceChanged();
}

void TintedImage::setColor(const QColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    cached_ = QImage();
    update();
    Q_EMIT colorChanged();
}

void TintedImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the cached image, which depends on the size and not on the position.
    if (newGeometry.size() != oldGeometry.size()) {
        cached_ = QImage();
        update();
    }
}

QImage TintedImage::render(const QUrl &source, const QSize &size, const QColor &color)
{
    if (source.isEmpty() || size.isEmpty())
        return {};
    const QString path = resourcePath(source);
    QImage picture;
    QSizeF natural;
    QSvgRenderer svg;
    // An SVG that fails to load falls through to the picture loader and leaves svg invalid, which
    // later selects the drawing branch.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) && svg.load(path)) {
        natural = svg.defaultSize();
    } else if (picture.load(path)) {
        natural = picture.size();
    } else {
        return {};
    }
    // An empty size has no aspect ratio to keep, so the picture then takes the whole target.
    if (natural.isEmpty())
        natural = size;
    const QSizeF fitted = natural.scaled(size, Qt::KeepAspectRatio);
    // A 20 x 10 picture in 100 x 100 is fitted to 100 x 50 and starts at y = 25, with equal clear
    // bands above and below.
    const QRectF target(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the tint below relies on zero alpha wherever nothing
    // was drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (svg.isValid())
        svg.render(&painter, target);
    else
        painter.drawImage(target, picture);
    // Keep the shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour by the alpha already in the image, so soft edges stay soft
    // and the clear background stays clear.
    painter.fillRect(image.rect(), color);
    return image;
}

void TintedImage::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    // A cleared image has size 0 x 0 and so is rebuilt here. A changed pixel ratio is caught too:
    // a 24 x 24 item needs 36 x 36 pixels at 1.5 and 48 x 48 at 2.
    if (cached_.size() != pixels)
        cached_ = render(source_, pixels, color_);
    if (cached_.isNull())
        return;
    painter->drawImage(QRectF(QPointF(0, 0), size()), cached_);
}

} // namespace corvane
