#pragma once

#include "helper/privilegedbackend.h"

#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QString>

namespace corvane::test {

// The helper's backend in tests, loaded into the real helper program from a library. It does
// nothing to the machine; it appends each call, with the pid of the helper, to
// <dir>/backend-calls.jsonl. The test steers it with files in <dir>: "fail-start" makes
// startSession throw with the file's text; "core-exit.json" ({"code":..,"lines":..}, renamed into
// place) is a core ending by itself during a session.
class RecordingBackend final : public PrivilegedBackend
{
public:
    explicit RecordingBackend(QString dir);

    void startSession(const SessionParams &params) override;
    void stopSession() override;
    void removeLeftovers() override;

private:
    void record(QJsonObject entry) const;
    void checkControlFiles();

    QString dir_;
    QFileSystemWatcher watcher_;
    bool running_ = false;
};

} // namespace corvane::test
