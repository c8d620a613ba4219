/*
 * Builds the client's options from build constants, with the two endpoints replaceable from the
 * environment, and decides which URLs may be used as endpoints. Override values are not checked
 * here; the reporter and the remote configuration each run isAcceptableEndpoint() before using
 * theirs.
 */
#include "app/platform/cloud/cloudoptions.h"

#include <corvane/buildsettings.h>

#include <QHostAddress>
#include <QtGlobal>

namespace corvane {

namespace {

QString endpoint(const char *variable, const char *built)
{
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable).trimmed();
    return QString::fromUtf8(built);
}

} // namespace

CloudOptions CloudOptions::fromBuildSettings()
{
    CloudOptions options;
    options.apiKey = QString::fromUtf8(build::cloudApiKey);
    options.appId = QString::fromUtf8(build::cloudAppId);
    options.messagingSenderId = QString::fromUtf8(build::cloudSenderId);
    options.projectId = QString::fromUtf8(build::cloudProjectId);
    options.storageBucket = QString::fromUtf8(build::cloudStorageBucket);
    options.bundleId = QString::fromUtf8(build::appId);
    options.crashReportUrl = endpoint("CORVANE_CRASH_REPORT_URL", build::crashReportUrl);
    options.remoteConfigUrl = endpoint("CORVANE_REMOTE_CONFIG_URL", build::remoteConfigUrl);
    return options;
}

bool CloudOptions::isAcceptableEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace corvane
