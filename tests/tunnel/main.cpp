#include "app/services/logging/logsinks.h"
#include "tunneltestsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    corvane::installLogSinks();
    // The crash-safety test runs this program again as the process that gets killed.
    if (argc == 2 && qstrcmp(argv[1], tunneltest::dnsChildSwitch) == 0)
        return tunneltest::runDnsApplyChild();
    if (argc == 2 && qstrcmp(argv[1], tunneltest::connectChildSwitch) == 0)
        return tunneltest::runConnectChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
