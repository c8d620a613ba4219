#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace crashtest {

inline constexpr const char *childSwitch = "--crash-child";
// Runs in the child: installs the handlers, optionally starts the client, then lets an
// exception escape to std::terminate.
int runCrashingChild(int argc, char **argv);

// Spins the event loop until `done` holds; fails the test if that takes absurdly long (a
// safety net against hangs, not a timing check).
bool waitUntil(const std::function<bool()> &done);

// The reports in the outbox of the current HOME, oldest first.
QList<QJsonObject> outboxReports();
int outboxCount();

// Every test gets a fresh HOME, an empty log buffer, a crash service that is not ready and no
// cloud app. Endpoint overrides are cleared.
class CrashFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // initializeFirebase() run to its end.
    void startClient();

    QTemporaryDir home_;

private:
    QByteArray savedHome_;
};

} // namespace crashtest
