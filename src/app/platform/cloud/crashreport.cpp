/*
 * Builds crash reports from program errors or framework errors and turns them into the JSON that
 * is stored and uploaded. Both factories stamp the time at creation, so a report that waits in the
 * outbox keeps the moment it was recorded.
 */
#include "app/platform/cloud/crashreport.h"

#include <corvane/buildsettings.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

CrashReport CrashReport::fromError(
    const ErrorInfo &error, const StackTrace &stack, bool fatal, const std::optional<QString> &reason)
{
    CrashReport report;
    report.kind = Kind::error;
    report.error = error;
    report.stack = stack;
    report.fatal = fatal;
    report.reason = reason;
    report.timeMs = QDateTime::currentMSecsSinceEpoch();
    return report;
}

CrashReport CrashReport::fromFrameworkError(const FrameworkErrorDetails &details)
{
    CrashReport report;
    report.kind = Kind::frameworkFatal;
    report.error = details.error;
    report.stack = details.stack;
    report.fatal = true;
    // An empty library leaves the reason unset, which toJson() writes as null instead of an empty
    // text.
    if (!details.library.isEmpty())
        report.reason = details.library;
    report.timeMs = QDateTime::currentMSecsSinceEpoch();
    return report;
}

QByteArray CrashReport::toJson() const
{
    // The identity goes into the document when it is written, so a report uploaded by a later
    // build still names the one that recorded it.
    QJsonObject app;
    app.insert(QStringLiteral("id"), QString::fromUtf8(build::appId));
    app.insert(QStringLiteral("version"), QString::fromUtf8(build::version));
    app.insert(QStringLiteral("build"), QString::fromUtf8(build::buildNumber));

    QJsonObject err;
    err.insert(QStringLiteral("type"), error.type);
    err.insert(QStringLiteral("text"), error.text);

    QJsonObject root;
    root.insert(QStringLiteral("kind"),
        kind == Kind::frameworkFatal ? QStringLiteral("frameworkFatal") : QStringLiteral("error"));
    root.insert(QStringLiteral("fatal"), fatal);
    root.insert(QStringLiteral("reason"), reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null));
    root.insert(QStringLiteral("error"), err);
    root.insert(QStringLiteral("stack"), stack.text);
    root.insert(QStringLiteral("app"), app);
    // ISO text in UTC with milliseconds: a timeMs of 0 becomes 1970-01-01T00:00:00.000Z.
    root.insert(QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace corvane
