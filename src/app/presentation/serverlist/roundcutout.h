#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// Paints `color` everywhere but a circle filling the item: laid over a square picture on a
// plain background, it makes the picture round without an effect pass every frame.
class RoundCutout : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit RoundCutout(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    QColor color() const { return color_; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void colorChanged();

private:
    QColor color_ = Qt::transparent;
};

} // namespace corvane
