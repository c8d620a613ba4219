/*
 * Fills the item's box, less the ellipse inscribed in it, with one colour, and repaints when that
 * colour changes.
 */
#include "app/presentation/serverlist/roundcutout.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

RoundCutout::RoundCutout(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundCutout::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void RoundCutout::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    QPainterPath outside;
    outside.addRect(box);
    QPainterPath circle;
    circle.addEllipse(box);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    // Only the four corners remain. A 40 by 40 item leaves a circle of radius 20; unequal sides
    // leave an oval.
    painter->drawPath(outside.subtracted(circle));
}

} // namespace corvane
