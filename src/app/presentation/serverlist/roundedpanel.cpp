/*
 * Paints a box with separate top and bottom corner radii, and a gradient ring when the ring width
 * is above zero. The setters share one helper that stores a changed value and emits one signal,
 * which the constructor ties to a repaint. Painting builds its outlines with a single path
 * function, used twice when there is a ring.
 */
#include "app/presentation/serverlist/roundedpanel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

namespace {

QPainterPath roundedPath(const QRectF &r, qreal top, qreal bottom)
{
    // No radius may pass half the shorter side, or opposite corners would overlap: in a 100 by 30
    // box a radius of 20 becomes 15.
    const qreal limit = std::min(r.width(), r.height()) / 2;
    top = std::clamp(top, 0.0, limit);
    bottom = std::clamp(bottom, 0.0, limit);
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    // Qt measures angles anticlockwise from three o'clock, so a sweep of -90 runs clockwise from
    // the top to the right side. The box is twice the radius wide because it holds the whole
    // circle.
    path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(r.left() + bottom, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(r.left(), r.top() + top);
    path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

RoundedPanel::RoundedPanel(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &RoundedPanel::appearanceChanged, this, [this] { update(); });
}

template <class T> void RoundedPanel::set(T &field, const T &value)
{
    // Setting an equal value neither signals nor repaints.
    if (field == value)
        return;
    field = value;
    Q_EMIT appearanceChanged();
}

void RoundedPanel::setColor(const QColor &color)
{
    set(color_, color);
}
void RoundedPanel::setTopRadius(qreal radius)
{
    set(topRadius_, radius);
}
void RoundedPanel::setBottomRadius(qreal radius)
{
    set(bottomRadius_, radius);
}
void RoundedPanel::setRingWidth(qreal width)
{
    set(ringWidth_, width);
}
void RoundedPanel::setRingBegin(const QColor &color)
{
    set(ringBegin_, color);
}
void RoundedPanel::setRingEnd(const QColor &color)
{
    set(ringEnd_, color);
}

void RoundedPanel::paint(QPainter *painter)
{
    const QRectF outer(0, 0, width(), height());
    if (outer.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (ringWidth_ <= 0) {
        painter->setBrush(color_);
        painter->drawPath(roundedPath(outer, topRadius_, bottomRadius_));
        return;
    }
    QLinearGradient gradient(outer.topLeft(), outer.topRight());
    gradient.setColorAt(0, ringBegin_);
    gradient.setColorAt(1, ringEnd_);
    painter->setBrush(gradient);
    painter->drawPath(roundedPath(outer, topRadius_, bottomRadius_));
    const qreal w = ringWidth_;
    painter->setBrush(color_);
    // The ring is what stays uncovered of the gradient shape below. Shrinking the radii by the
    // ring width keeps its thickness even round the corners: radius 20 with a ring of 2 gives 18
    // inside. A translucent fill lets the gradient show through.
    painter->drawPath(
        roundedPath(outer.adjusted(w, w, -w, -w), std::max(0.0, topRadius_ - w), std::max(0.0, bottomRadius_ - w)));
}

} // namespace corvane
