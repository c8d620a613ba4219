#pragma once

#include "app/platform/cloud/crashreport.h"

#include <QString>
#include <QStringList>

namespace corvane {

// Crash reports waiting for upload, one JSON file per report. File names sort in the order
// the reports were written, so uploads keep that order across runs.
class CrashOutbox
{
public:
    // Without an endpoint nothing ever empties the outbox, so it keeps only the newest files.
    static constexpr int defaultMaxFiles = 200;

    explicit CrashOutbox(QString directory, int maxFiles = defaultMaxFiles);

    // "crash-outbox" in the program's writable directory
    // ($HOME/Library/Application Support/Corvane VPS).
    static QString defaultDirectory();

    const QString &directory() const { return directory_; }
    // Creates the directory when it is missing; false when that is impossible.
    bool ensureDirectory() const;
    // Writes the report and gives the file's path; throws CloudError when it cannot. Works
    // without an event loop, so it is safe on the way to a crash.
    QString write(const CrashReport &report) const;
    // Absolute paths, oldest first.
    QStringList files() const;
    bool remove(const QString &path) const;

private:
    void trim() const;

    QString directory_;
    int maxFiles_;
};

} // namespace corvane
