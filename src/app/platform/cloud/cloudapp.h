#pragma once

#include "app/platform/cloud/cloudoptions.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

#include <memory>

namespace corvane {

class CloudCrashReporter;
class CloudRemoteConfig;

// Our own client of the remote-configuration and crash-report service. One default app is
// created by initializeApp and lives until the process ends; the crash side
// (CloudCrashReporter) and the remote-configuration side (CloudRemoteConfig) hang off it,
// sharing its options and network access.
class CloudApp
{
public:
    ~CloudApp();

    // Creates the default app. Throws CloudError when the options lack the ids every request
    // needs or when the writable directory cannot be used. A second call keeps the first app.
    static QCoro::Task<> initializeApp(CloudOptions options);
    static bool isInitialized();
    // Throws CloudError when initializeApp has not succeeded.
    static CloudApp &defaultApp();

    const CloudOptions &options() const { return options_; }
    QNetworkAccessManager &network() { return *network_; }
    CloudCrashReporter &crashReporter() { return *crashReporter_; }
    CloudRemoteConfig &remoteConfig() { return *remoteConfig_; }

    // Tests only: forget the default app (and abort its transfers) so a test can start anew.
    static void resetForTests();

private:
    explicit CloudApp(CloudOptions options);

    CloudOptions options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<CloudCrashReporter> crashReporter_;
    std::unique_ptr<CloudRemoteConfig> remoteConfig_;
};

} // namespace corvane
