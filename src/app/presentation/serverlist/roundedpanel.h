#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// A filled box whose top and bottom corners have radii of their own, optionally outlined by a
// ring drawn with a left-to-right gradient that follows the corners. Qt Quick's Rectangle has
// one radius for all corners.
//     RoundedPanel { color: AppColors.backgroundVariant; topRadius: 20; bottomRadius: 6 }
class RoundedPanel : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal topRadius READ topRadius WRITE setTopRadius NOTIFY appearanceChanged)
    Q_PROPERTY(qreal bottomRadius READ bottomRadius WRITE setBottomRadius NOTIFY appearanceChanged)
    // No ring when 0.
    Q_PROPERTY(qreal ringWidth READ ringWidth WRITE setRingWidth NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ringBegin READ ringBegin WRITE setRingBegin NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ringEnd READ ringEnd WRITE setRingEnd NOTIFY appearanceChanged)

public:
    explicit RoundedPanel(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    qreal topRadius() const { return topRadius_; }
    void setTopRadius(qreal radius);
    qreal bottomRadius() const { return bottomRadius_; }
    void setBottomRadius(qreal radius);
    qreal ringWidth() const { return ringWidth_; }
    void setRingWidth(qreal width);
    QColor ringBegin() const { return ringBegin_; }
    void setRingBegin(const QColor &color);
    QColor ringEnd() const { return ringEnd_; }
    void setRingEnd(const QColor &color);

Q_SIGNALS:
    void appearanceChanged();

private:
    template <class T> void set(T &field, const T &value);

    QColor color_ = Qt::transparent;
    qreal topRadius_ = 0;
    qreal bottomRadius_ = 0;
    qreal ringWidth_ = 0;
    QColor ringBegin_ = Qt::white;
    QColor ringEnd_ = Qt::white;
};

} // namespace corvane
