#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// Project settings of the remote-configuration and crash-report service, handed to
// CloudApp::initializeApp. The identifiers come from the build; the two endpoints can be
// overridden at run time so that tests and staging can point the program at local servers.
struct CloudOptions
{
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;
    QString bundleId;

    // Where crash reports are uploaded; empty keeps them in the local outbox.
    QString crashReportUrl;
    // Where remote configuration values are fetched from; empty keeps the defaults.
    QString remoteConfigUrl;

    // The build settings with the CORVANE_CRASH_REPORT_URL and CORVANE_REMOTE_CONFIG_URL
    // environment overrides applied. A variable that is set but empty switches the endpoint off.
    static CloudOptions fromBuildSettings();

    // Reports and configuration travel only over HTTPS; plain HTTP is allowed for loopback
    // addresses so that local fakes work.
    static bool isAcceptableEndpoint(const QUrl &url);
};

} // namespace corvane
