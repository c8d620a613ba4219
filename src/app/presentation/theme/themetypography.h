#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// Shared text styles, with the current text scale applied to every size. Sizes are in logical
// pixels; Qt Quick keeps pixel sizes whole, so scaled sizes are rounded.
// In QML: the singleton `AppTypography`; its fonts change when the text scale does.
class AppTypography : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double textScale READ textScale NOTIFY changed)
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(QString brandFamily READ brandFamily CONSTANT)
    Q_PROPERTY(QStringList monospaceFamilies READ monospaceFamilies CONSTANT)
    // Key-entry prompt, group titles, version label: Montserrat 15 medium, line height 1.2, in
    // AppColors.secondaryGray.
    Q_PROPERTY(QFont greeting READ greeting NOTIFY changed)
    Q_PROPERTY(double greetingLineHeight READ greetingLineHeight CONSTANT)
    // Key field, connection time, traffic figures, link editor: 14, in white.
    Q_PROPERTY(QFont monospace READ monospace NOTIFY changed)

public:
    static AppTypography &instance();
    static AppTypography *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static double textScale();
    static QString family();
    static QString brandFamily();
    static QStringList monospaceFamilies();

    static QFont greeting();
    static double greetingLineHeight() { return 1.2; }
    static QFont monospace() { return monospaceFont(14); }

    // `size` times the text scale, rounded to whole pixels.
    Q_INVOKABLE static int scaled(double size);
    // Montserrat (the brand family when `brand`) at `size`, scaled, of the given weight
    // (QFont::Weight values, the same numbers as QML's Font.Medium and friends).
    Q_INVOKABLE static QFont font(double size, int weight = QFont::Normal, bool brand = false);
    Q_INVOKABLE static QFont monospaceFont(double size);
    // The monospace families at a size already scaled (TextStyle.monospace in QML scales it, so
    // that its bindings follow the text scale).
    Q_INVOKABLE static QFont monospaceAtPixelSize(int pixelSize, double letterSpacing = 0);

Q_SIGNALS:
    void changed();

private:
    AppTypography();
};

} // namespace corvane
