/*
 * Sets up and hands out the one process-wide CloudApp, which owns the network manager, the crash
 * reporter and the remote configuration. initializeApp() must succeed before defaultApp() is
 * called, which throws otherwise. Both go through defaultSlot(), the only holder of the instance.
 */
#include "app/platform/cloud/cloudapp.h"

#include "app/platform/cloud/cloudcrashreporter.h"
#include "app/platform/cloud/clouderror.h"
#include "app/platform/cloud/cloudremoteconfig.h"
#include "app/platform/cloud/crashoutbox.h"

namespace corvane {

namespace {

// Never destroyed at exit: its network manager must not outlive the application object.
CloudApp *&defaultSlot()
{
    static CloudApp *app = nullptr;
    return app;
}

} // namespace

CloudApp::CloudApp(CloudOptions options)
    : options_(std::move(options))
    , network_(std::make_unique<QNetworkAccessManager>())
{
    // Made in the body, so the app passed to both already has its options and network manager.
    crashReporter_.reset(new CloudCrashReporter(*this, CrashOutbox(CrashOutbox::defaultDirectory())));
    remoteConfig_.reset(new CloudRemoteConfig(*this));
}

CloudApp::~CloudApp()
{
    // Pending replies belong to the network manager; drop their owners first.
    remoteConfig_.reset();
    crashReporter_.reset();
    network_.reset();
}

QCoro::Task<> CloudApp::initializeApp(CloudOptions options)
{
    // A repeated call keeps the first app and ignores the new options, even invalid ones.
    if (defaultSlot() != nullptr)
        co_return;
    if (options.appId.isEmpty() || options.projectId.isEmpty())
        throw CloudError("cloud options need an application id and a project id");
    // Both checks precede the assignment, so a failure leaves the slot empty and the call can be
    // repeated.
    if (!CrashOutbox(CrashOutbox::defaultDirectory()).ensureDirectory())
        throw CloudError("cannot create the crash report outbox in the writable directory");
    defaultSlot() = new CloudApp(std::move(options));
}

bool CloudApp::isInitialized()
{
    return defaultSlot() != nullptr;
}

CloudApp &CloudApp::defaultApp()
{
    if (defaultSlot() == nullptr)
        throw CloudError("no cloud app has been initialised");
    return *defaultSlot();
}

void CloudApp::resetForTests()
{
    // References obtained from defaultApp() dangle after this. Clearing the slot lets
    // initializeApp() run again.
    delete defaultSlot();
    defaultSlot() = nullptr;
}

} // namespace corvane
