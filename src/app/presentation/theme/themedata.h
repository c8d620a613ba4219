#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// The theme handed to Qt Quick Controls, in the terms of a Material colour scheme. Built from
// the current palette and text scale by AppTheme::dark(). Text colours are all white.
class AppThemeData
{
    Q_GADGET
    QML_VALUE_TYPE(appThemeData)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor secondary MEMBER secondary)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor onColor MEMBER onColor)
    Q_PROPERTY(QColor pageBackground MEMBER pageBackground)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily)
    Q_PROPERTY(QFont titleMedium MEMBER titleMedium)
    Q_PROPERTY(double titleMediumLineHeight MEMBER titleMediumLineHeight)
    Q_PROPERTY(QFont bodyMedium MEMBER bodyMedium)
    Q_PROPERTY(QColor snackBarBackground MEMBER snackBarBackground)
    Q_PROPERTY(QFont snackBarFont MEMBER snackBarFont)

public:
    bool dark = true;
    QColor primary;
    QColor secondary;
    QColor error;
    QColor surface;
    QColor surfaceContainerHighest;
    QColor background;
    QColor onColor; // on primary, secondary, error, surface and background
    QColor pageBackground;
    QString fontFamily;
    QFont titleMedium;
    double titleMediumLineHeight = 1.2;
    QFont bodyMedium;
    QColor snackBarBackground;
    QFont snackBarFont;

    bool operator==(const AppThemeData &) const = default;
};

} // namespace corvane
