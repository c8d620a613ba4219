#pragma once

#include "app/presentation/theme/themepalette.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The colours of the current theme. In C++ each static accessor reads AppearanceScope's theme at
// the moment of the call; in QML the singleton `AppColors` has one property per colour, and all
// of them change together when the theme does.
class AppColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background NOTIFY paletteChanged)
    Q_PROPERTY(QColor backgroundVariant READ backgroundVariant NOTIFY paletteChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryBegin READ primaryBegin NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryEnd READ primaryEnd NOTIFY paletteChanged)
    Q_PROPERTY(QColor connectedGreen READ connectedGreen NOTIFY paletteChanged)
    Q_PROPERTY(QColor connectingYellow READ connectingYellow NOTIFY paletteChanged)
    Q_PROPERTY(QColor disconnectedRed READ disconnectedRed NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondaryGray READ secondaryGray NOTIFY paletteChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY paletteChanged)

public:
    static AppColors &instance();
    static AppColors *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static const AppPalette &palette();

    static QColor background() { return palette().background; }
    static QColor backgroundVariant() { return palette().backgroundVariant; }
    static QColor primary() { return palette().primary; }
    static QColor primaryBegin() { return palette().primaryBegin; }
    static QColor primaryEnd() { return palette().primaryEnd; }
    static QColor connectedGreen() { return palette().connectedGreen; }
    static QColor connectingYellow() { return palette().connectingYellow; }
    static QColor disconnectedRed() { return palette().disconnectedRed; }
    static QColor secondaryGray() { return palette().secondaryGray; }
    static QColor separator() { return palette().separator; }
    // In QML: `gradient: PrimaryGradient {}`.
    static QLinearGradient primaryGradient() { return palette().primaryGradient(); }

Q_SIGNALS:
    void paletteChanged();

private:
    AppColors();
};

} // namespace corvane
