#pragma once

#include "fakeremoteconfigserver.h"

#include "app/services/logging/applogbuffer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace rctest {

// Whether the log buffer holds a message of `level` that starts with `text`.
bool logged(corvane::AppLogLevel level, const QString &text);

// Every test gets a fresh HOME, an empty log buffer and registry, English texts and a fake
// endpoint that the cloud client is pointed at. The client itself starts in startClient(), so a
// test can also run without one.
class RemoteConfigFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The cloud client's default app over the fake endpoint.
    void startClient();

    QTemporaryDir home_;
    std::unique_ptr<FakeRemoteConfigServer> server_;

private:
    QByteArray savedHome_;
};

} // namespace rctest
