#pragma once

#include "app/platform/cloud/crashoutbox.h"
#include "app/platform/cloud/frameworkerrordetails.h"
#include "base/errorinfo.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <deque>
#include <optional>

namespace corvane {

class CloudApp;

// The crash-report side of the cloud client. Every report is written to the outbox at once;
// while collection is enabled and an endpoint is configured, the outbox is uploaded one file
// at a time (HTTP POST of the JSON) and a file is deleted only after a 2xx answer. After a
// failed upload the rest waits for the next start.
class CloudCrashReporter : public QObject
{
    Q_OBJECT

public:
    // The reporter of the default app; throws CloudError when no app is initialised.
    static CloudCrashReporter &instance();

    // Enabling also starts the upload of everything already in the outbox, reports left over
    // from earlier runs included.
    void setCollectionEnabled(bool enabled);
    bool isCollectionEnabled() const { return enabled_; }

    // Both throw CloudError when the report cannot be written.
    void recordError(const ErrorInfo &error, const StackTrace &stack, bool fatal, const std::optional<QString> &reason);
    void recordFrameworkFatal(const FrameworkErrorDetails &details);

    const CrashOutbox &outbox() const { return outbox_; }
    // The upload target, or an empty URL when uploads are off.
    QUrl endpoint() const { return endpoint_; }

Q_SIGNALS:
    // After each upload attempt; `delivered` is true when the file was accepted and deleted.
    void uploadFinished(const QString &path, bool delivered);

private:
    friend class CloudApp;
    CloudCrashReporter(CloudApp &app, CrashOutbox outbox);

    void record(const CrashReport &report);
    void enqueue(const QString &path);
    void pump();
    void dropQueue();

    CloudApp &app_;
    CrashOutbox outbox_;
    QUrl endpoint_;
    bool enabled_ = false;
    bool uploading_ = false;
    std::deque<QString> queue_;
    QSet<QString> queued_;
};

} // namespace corvane
