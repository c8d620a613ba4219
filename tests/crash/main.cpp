#include "app/services/logging/logsinks.h"
#include "crashtestsupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The terminate test runs this program again as the child that crashes.
    if (argc == 3 && qstrcmp(argv[1], crashtest::childSwitch) == 0)
        return crashtest::runCrashingChild(argc, argv);

    // QML items of the framework error tests need a GUI application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    corvane::installLogSinks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
