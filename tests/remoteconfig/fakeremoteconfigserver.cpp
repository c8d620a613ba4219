/*
 * Runs an HTTP endpoint inside the test process and reads the values, raw body and status anew for
 * each request, so a test can change the answer while a client is polling.
 */
#include "fakeremoteconfigserver.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>

namespace rctest {

FakeRemoteConfigServer::FakeRemoteConfigServer()
{
    server_.route(
        QStringLiteral("/v1/config"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest &request) {
            ++requests_;
            lastAppId_ = request.value("X-Corvane-App-Id");
            // A raw body that is not null replaces the JSON object entirely.
            const QByteArray body
                = rawBody_.isNull() ? QJsonDocument(values_).toJson(QJsonDocument::Compact) : rawBody_;
            return QHttpServerResponse(
                QByteArrayLiteral("application/json"), body, static_cast<QHttpServerResponse::StatusCode>(status_));
        });
    // Port 0 lets the system pick a free port, which url() then reports.
    port_ = server_.listen(QHostAddress::LocalHost, 0);
}

QString FakeRemoteConfigServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1/config").arg(port_);
}

} // namespace rctest
