/*
 * Finds the folders the engine works with, writes private files and picks the address for
 * connectivity checks. The resources folder comes from a plug-in over a method channel, the
 * writable one from HOME. Failure is reported in two ways: an empty result where callers may go on
 * without the value, an exception where they may not.
 */
#include "engine/runtimedirs.h"

#include "channels/methodchannel.h"

#include <corvane/buildsettings.h>

#include <QDir>
#include <QSaveFile>

#include <stdexcept>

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
    // Works on the text alone: ".../Resources/x64" becomes ".../Resources", whether or not it
    // exists.
    return QDir::cleanPath(resourcesDir + QStringLiteral("/.."));
}

QString macosWritableDir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    const QString dir = home + QStringLiteral("/Library/Application Support/Corvane VPS");
    QDir().mkpath(dir);
    // Set on every call, so a folder that already existed with wider permissions is narrowed too.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString requireWritableDir()
{
    const QString dir = macosWritableDir();
    if (dir.isEmpty())
        throw std::runtime_error("HOME is not set, so there is no private folder for the tunnel's files");
    return dir;
}

void writePrivateFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    // Set on the open temporary file, so that the secret is never readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    // QSaveFile remembers a failed write and then refuses to commit, so this check covers the
    // write above, and the old file stays in place.
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

QString connectivityCheckUrl()
{
    const QString overridden = qEnvironmentVariable("CORVANE_CONNECTIVITY_URL").trimmed();
    return overridden.isEmpty() ? QString::fromUtf8(build::connectivityUrl) : overridden;
}

} // namespace corvane
