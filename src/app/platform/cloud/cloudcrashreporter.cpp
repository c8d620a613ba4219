/*
 * Sends crash reports from the outbox to the configured endpoint, one POST at a time. A new report
 * is on disk before its path is queued, so stopping or failing an upload leaves the file for
 * later. pump() posts the front of queue_, and the finished handler of that reply calls pump()
 * again, so the replies themselves drain the queue. queue_ holds the waiting paths, while queued_
 * also holds the one in flight.
 */
#include "app/platform/cloud/cloudcrashreporter.h"

#include "app/platform/cloud/cloudapp.h"
#include "base/logservice.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvane {

namespace {
constexpr int uploadTimeoutMs = 30000;
}

CloudCrashReporter::CloudCrashReporter(CloudApp &app, CrashOutbox outbox)
    : app_(app)
    , outbox_(std::move(outbox))
{
    const QString url = app_.options().crashReportUrl;
    if (url.isEmpty())
        return;
    const QUrl parsed(url, QUrl::StrictMode);
    if (CloudOptions::isAcceptableEndpoint(parsed))
        endpoint_ = parsed;
    else
        logger().warning(
            lc::cloud, QStringLiteral("Crash report endpoint ignored: it must be HTTPS (or HTTP on loopback)"));
}

CloudCrashReporter &CloudCrashReporter::instance()
{
    return CloudApp::defaultApp().crashReporter();
}

void CloudCrashReporter::setCollectionEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) {
        dropQueue();
        return;
    }
    // The outbox lists the oldest file first, so leftovers go out in the order they were written.
    for (const QString &path : outbox_.files())
        enqueue(path);
    pump();
}

void CloudCrashReporter::recordError(
    const ErrorInfo &error, const StackTrace &stack, bool fatal, const std::optional<QString> &reason)
{
    record(CrashReport::fromError(error, stack, fatal, reason));
}

void CloudCrashReporter::recordFrameworkFatal(const FrameworkErrorDetails &details)
{
    record(CrashReport::fromFrameworkError(details));
}

void CloudCrashReporter::record(const CrashReport &report)
{
    const QString path = outbox_.write(report);
    if (enabled_) {
        enqueue(path);
        pump();
    }
}

void CloudCrashReporter::enqueue(const QString &path)
{
    // queued_ still contains the path in flight, so enabling collection again during an upload
    // does not send that file twice.
    if (endpoint_.isEmpty() || queued_.contains(path))
        return;
    queued_.insert(path);
    queue_.push_back(path);
}

void CloudCrashReporter::dropQueue()
{
    // The path in flight has already left queue_, so its entry in queued_ stays until its reply
    // finishes.
    for (const QString &path : queue_)
        queued_.remove(path);
    queue_.clear();
}

void CloudCrashReporter::pump()
{
    // The loop goes round again only for a file that cannot be opened; once a request is posted,
    // uploading_ ends it.
    while (!uploading_ && enabled_ && !queue_.empty()) {
        const QString path = queue_.front();
        queue_.pop_front();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Trimmed from the outbox while it waited.
            queued_.remove(path);
            continue;
        }
        const QByteArray body = file.readAll();

        QNetworkRequest request(endpoint_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(uploadTimeoutMs);
        if (!app_.options().apiKey.isEmpty())
            request.setRawHeader("X-Corvane-Api-Key", app_.options().apiKey.toUtf8());

        QNetworkReply *reply = app_.network().post(request, body);
        uploading_ = true;
        connect(reply, &QNetworkReply::finished, this, [this, reply, path] {
            reply->deleteLater();
            uploading_ = false;
            // Without an HTTP answer the attribute is invalid and toInt() gives 0, which counts as
            // not delivered.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
            if (delivered)
                outbox_.remove(path);
            queued_.remove(path);
            // Whatever else is queued stays on disk for the next start: the endpoint is down
            // or refusing, and trying the rest now would only fail the same way.
            if (!delivered)
                dropQueue();
            Q_EMIT uploadFinished(path, delivered);
            // After a failure the queue is empty, so this goes on only if a slot of uploadFinished
            // queued something new.
            pump();
        });
    }
}

} // namespace corvane
