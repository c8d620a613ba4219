#include "engine/corelocator.h"

#include "engine/commandrunner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <utility>

namespace corvane {

namespace {

struct Asked
{
    QDateTime modified;
    std::optional<links::CoreInfo> info;
};

QHash<QString, Asked> &askedVersions()
{
    static QHash<QString, Asked> asked;
    return asked;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

} // namespace

QCoro::Task<std::optional<links::CoreInfo>> CoreLocator::versionOf(QString path, std::chrono::milliseconds limit)
{
    const QFileInfo file(path);
    const QDateTime modified = file.lastModified();
    const auto known = askedVersions().constFind(path);
    if (known != askedVersions().constEnd() && known->modified == modified)
        co_return known->info;

    // v2ray 4.x has no "version" command; "-version" prints and exits. Xray takes both forms
    // only as "version".
    const bool v2ray = file.fileName().startsWith(QStringLiteral("v2ray"));
    const QStringList arguments { v2ray ? QStringLiteral("-version") : QStringLiteral("version") };
    const CommandResult result = co_await CommandRunner::run(path, arguments, QByteArray(), true, limit);
    std::optional<links::CoreInfo> info;
    if (result.started && result.finished)
        info = links::parseCoreVersion(result.output.toStdString());
    askedVersions().insert(path, Asked { modified, info });
    co_return info;
}

QCoro::Task<std::optional<FoundCore>> CoreLocator::find(
    std::optional<QString> resourcesDir, std::chrono::milliseconds limit)
{
    QStringList candidates;
    if (resourcesDir && !resourcesDir->isEmpty())
        candidates << *resourcesDir + QStringLiteral("/xray");
    candidates << QStandardPaths::findExecutable(QStringLiteral("xray"))
               << QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    for (const QString &candidate : std::as_const(candidates)) {
        if (candidate.isEmpty() || !isExecutableFile(candidate))
            continue;
        const QString path = QFileInfo(candidate).absoluteFilePath();
        const std::optional<links::CoreInfo> info = co_await versionOf(path, limit);
        if (info)
            co_return FoundCore { path, *info };
    }
    co_return std::nullopt;
}

void CoreLocator::forgetVersions()
{
    askedVersions().clear();
}

} // namespace corvane
