/*
 * Works out the directories and the probe address the desktop program runs with. One path is asked
 * of the platform over a method channel; the others are derived from a given path or from the
 * environment. Nothing is kept between calls, so each call reads its source again.
 */
#include "tunnel_desktop/runtimedirs.h"

#include "channels/methodchannel.h"

#include <corvane/buildsettings.h>

#include <QDir>

namespace corvane {

QCoro::Task<std::optional<QString>> bundledResourcesDir()
{
    const MethodChannel channel(QStringLiteral("corvane/desktop"));
    const QVariant answer = co_await channel.invokeMethod(QStringLiteral("resourcesPath"));
    if (!answer.isValid() || answer.isNull())
        co_return std::nullopt;
    co_return answer.toString();
}

QString assetDirOf(const QString &resourcesDir)
{
    // Works on the text alone: "/opt/app/res" gives "/opt/app" whether or not it exists.
    return QDir::cleanPath(resourcesDir + QStringLiteral("/.."));
}

QString macosWritableDir()
{
    const QString home = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QStringLiteral("/tmp");
    const QString dir = home + QStringLiteral("/Library/Application Support/Corvane VPS");
    QDir().mkpath(dir);
    return dir;
}

QString connectivityCheckUrl()
{
    // Trimmed first, so a value of blanks counts as unset.
    const QString overridden = qEnvironmentVariable("CORVANE_CONNECTIVITY_URL").trimmed();
    return overridden.isEmpty() ? QString::fromUtf8(build::connectivityUrl) : overridden;
}

} // namespace corvane
