#include "crashtestsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The terminate test runs this program again as the child that crashes.
    if (argc == 3 && qstrcmp(argv[1], crashtest::childSwitch) == 0)
        return crashtest::runCrashingChild(argc, argv);

    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
