#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// One of our single-colour icons (an SVG or a picture, drawn in white) painted in `color`,
// fitted into the item with its aspect kept. It needs no shader effect: the tint is applied
// once, when the picture, the colour or the size changes.
class TintedImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TintedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl &source);
    QColor color() const { return color_; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // The picture at `source` fitted into `size` (device pixels) and painted in `color`; a null
    // image when it cannot be read.
    static QImage render(const QUrl &source, const QSize &size, const QColor &color);

Q_SIGNALS:
    void sourceChanged();
    void colorChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QUrl source_;
    QColor color_ = Qt::white;
    QImage cached_;
};

} // namespace corvane
