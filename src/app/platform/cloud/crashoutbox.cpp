/*
 * Stores each crash report as a JSON file whose name sorts by time, so the directory itself is the
 * queue and no index is kept. write() creates the directory, commits the file and then trims the
 * oldest files beyond the limit; files() supplies the order for both trimming and upload.
 */
#include "app/platform/cloud/crashoutbox.h"

#include "app/platform/cloud/clouderror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <atomic>

namespace corvane {

namespace {

const QString suffix = QStringLiteral(".json");

QString nextFileName()
{
    // Time first, then a counter for reports written in the same millisecond, then a random
    // part so that two processes never pick the same name.
    static std::atomic<quint32> counter { 0 };
    // The remainder keeps the counter within its six digits; a longer number would break the
    // sorting by name.
    const quint32 sequence = counter.fetch_add(1) % 1000000;
    return QStringLiteral("%1-%2-%3")
               .arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
               .arg(sequence, 6, 10, QLatin1Char('0'))
               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
        + suffix;
}

} // namespace

CrashOutbox::CrashOutbox(QString directory, int maxFiles)
    : directory_(std::move(directory))
    , maxFiles_(maxFiles)
{ }

QString CrashOutbox::defaultDirectory()
{
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Corvane VPS/crash-outbox");
}

bool CrashOutbox::ensureDirectory() const
{
    return QDir().mkpath(directory_);
}

QString CrashOutbox::write(const CrashReport &report) const
{
    if (!ensureDirectory())
        throw CloudError("cannot create the crash report outbox " + directory_.toStdString());
    const QString path = directory_ + QLatin1Char('/') + nextFileName();
    // QSaveFile writes to a temporary file and renames it on commit(), so files() does not list a
    // half-written report.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(report.toJson()) < 0 || !file.commit())
        throw CloudError("cannot write crash report " + path.toStdString() + ": " + file.errorString().toStdString());
    trim();
    return path;
}

QStringList CrashOutbox::files() const
{
    const QDir dir(directory_);
    QStringList paths;
    for (const QString &name : dir.entryList({ QStringLiteral("*") + suffix }, QDir::Files, QDir::Name))
        paths << dir.absoluteFilePath(name);
    return paths;
}

bool CrashOutbox::remove(const QString &path) const
{
    return QFile::remove(path);
}

void CrashOutbox::trim() const
{
    const QStringList paths = files();
    // With 203 files and a limit of 200 the first three, the oldest, go; below the limit the bound
    // is negative and the loop does not run.
    for (qsizetype i = 0; i < paths.size() - maxFiles_; ++i)
        QFile::remove(paths.at(i));
}

} // namespace corvane
