/*
 * Sets up and clears the process-wide state that the remote configuration tests share. Environment
 * variables are set before the singletons are reset and before startClient() reads the build's
 * options, so the client finds the fake endpoint and the temporary home. The log buffer is emptied
 * around each test, which lets logged() speak for the current test alone.
 */
#include "remoteconfigtestsupport.h"
#include "support/eventloop.h"

#include "app/text/applanguagescope.h"
#include "base/serviceregistry.h"
#include "app/platform/cloud/cloudapp.h"
#include "app/platform/cloud/cloudoptions.h"

namespace rctest {

using namespace corvane;

bool logged(AppLogLevel level, const QString &text)
{
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        if (entry.level == level && entry.message.startsWith(text))
            return true;
    return false;
}

void RemoteConfigFixture::SetUp()
{
    ASSERT_TRUE(home_.isValid());
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toLocal8Bit());
    server_ = std::make_unique<FakeRemoteConfigServer>();
    qputenv("CORVANE_REMOTE_CONFIG_URL", server_->url().toUtf8());
    qputenv("CORVANE_CRASH_REPORT_URL", "");
    CloudApp::resetForTests();
    services().resetForTests();
    AppLogBuffer::instance().resetForTests();
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
}

void RemoteConfigFixture::TearDown()
{
    // The services and the client are cleared before the server they were pointed at is destroyed.
    services().resetForTests();
    CloudApp::resetForTests();
    AppLogBuffer::instance().resetForTests();
    server_.reset();
    qunsetenv("CORVANE_REMOTE_CONFIG_URL");
    qunsetenv("CORVANE_CRASH_REPORT_URL");
    qputenv("HOME", savedHome_);
}

void RemoteConfigFixture::startClient()
{
    test::await(CloudApp::initializeApp(CloudOptions::fromBuildSettings()));
    ASSERT_TRUE(CloudApp::isInitialized());
}

} // namespace rctest
