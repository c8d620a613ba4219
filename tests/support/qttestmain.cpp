#include "app/services/logging/logsinks.h"
#include "app/presentation/viewbridge.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Each test builds its own registry: a view that missed a service in one test says nothing
// about the next.
class FreshViewHealth : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { corvane::ViewHealth::instance()->reset(); }
};

} // namespace

// Qt test programs run without a display unless the caller gives one (tests/support/with-xvfb.sh for window tests).
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    corvane::installLogSinks();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshViewHealth);
    return RUN_ALL_TESTS();
}
