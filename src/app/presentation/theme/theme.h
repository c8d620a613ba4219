#pragma once

#include "app/presentation/theme/themedata.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The theme given to Qt Quick Controls. The application is always dark; the colours come from
// the current palette. In QML: the singleton `AppTheme`, whose `dark` changes with the theme
// and the text scale. The root window applies it, e.g.
//     Material.theme: Material.Dark
//     Material.accent: AppTheme.dark.primary
//     Material.background: AppTheme.dark.pageBackground
//     Material.foreground: AppTheme.dark.onColor
//     font.family: AppTheme.dark.fontFamily
class AppTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(corvane::AppThemeData dark READ dark NOTIFY changed)

public:
    static AppTheme &instance();
    static AppTheme *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Built from the current palette each time it is read.
    static AppThemeData dark();

    // Before the first QML engine exists: loads the bundled fonts, makes Montserrat the
    // application font and selects the dark Material style of Qt Quick Controls unless a
    // style was chosen already (QT_QUICK_CONTROLS_STYLE, command line).
    static void applyToToolkit();

Q_SIGNALS:
    void changed();

private:
    AppTheme();
};

} // namespace corvane
