/*
 * Stands in for the privileged backend by writing each call as one JSON line to a log in a folder,
 * and takes its cues from files dropped into that same folder. Starting and stopping a session
 * flip one running flag. A folder watcher, which needs a running event loop, reads that flag to
 * decide whether a staged core exit is reported or discarded.
 */
#include "recordingbackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace corvane::test {

RecordingBackend::RecordingBackend(QString dir)
    : dir_(std::move(dir))
{
    watcher_.addPath(dir_);
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_, [this] { checkControlFiles(); });
}

void RecordingBackend::startSession(const SessionParams &params)
{
    // The file is left in place, so each start fails while it exists; the throw comes before
    // running_ is set.
    QFile fail(dir_ + QStringLiteral("/fail-start"));
    if (fail.open(QIODevice::ReadOnly)) {
        record({{"call", "startSession"}, {"failed", true}});
        throw std::runtime_error(fail.readAll().trimmed().toStdString());
    }
    record({{"call", "startSession"},
            {"serverAddresses", QJsonArray::fromStringList(params.serverAddresses)},
            {"tproxyPort", params.tproxyPort},
            {"ipv6Enabled", params.ipv6Enabled},
            {"corePath", params.corePath},
            {"coreConfig", QString::fromUtf8(params.coreConfig)}});
    running_ = true;
}

void RecordingBackend::stopSession()
{
    record({{"call", "stopSession"}, {"running", running_}});
    running_ = false;
}

void RecordingBackend::removeLeftovers()
{
    record({{"call", "removeLeftovers"}});
}

void RecordingBackend::record(QJsonObject entry) const
{
    entry.insert("pid", QCoreApplication::applicationPid());
    QFile log(dir_ + QStringLiteral("/backend-calls.jsonl"));
    if (log.open(QIODevice::Append))
        log.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

void RecordingBackend::checkControlFiles()
{
    QFile exitFile(dir_ + QStringLiteral("/core-exit.json"));
    if (!exitFile.open(QIODevice::ReadOnly))
        return;
    const QJsonObject exit = QJsonDocument::fromJson(exitFile.readAll()).object();
    // Used up even with no session running, so an exit staged too early cannot end a later
    // session.
    exitFile.close();
    exitFile.remove();
    if (!running_)
        return;
    // Cleared before reporting, so a stopSession made in response logs running as false.
    running_ = false;
    record({{"call", "coreExited"}});
    reportCoreExit(exit.value("code").toInt(), exit.value("lines").toString());
}

} // namespace corvane::test

extern "C" corvane::PrivilegedBackend *corvane_create_test_backend()
{
    return new corvane::test::RecordingBackend(qEnvironmentVariable("CORVANE_RECORDING_BACKEND_DIR"));
}
