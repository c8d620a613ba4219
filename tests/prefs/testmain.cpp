#include "app/services/logging/logsinks.h"
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Fonts and QML need a GUI application; no display is needed.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Anything that reaches for the user's own files by mistake lands in a test location.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    corvane::installLogSinks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
