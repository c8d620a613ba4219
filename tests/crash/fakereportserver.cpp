/*
 * Records the body and two headers of each POST to the report path and answers with the currently
 * chosen status.
 */
#include "fakereportserver.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace crashtest {

FakeReportServer::FakeReportServer()
{
    server_.route(
        QStringLiteral("/v1/reports"), QHttpServerRequest::Method::Post, [this](const QHttpServerRequest &request) {
            received_.append({ request.body(), request.value("Content-Type"), request.value("X-Corvane-Api-Key") });
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArrayLiteral("ok"),
                static_cast<QHttpServerResponse::StatusCode>(status_));
        });
    // Port 0 lets the system pick a free port, so parallel test runs do not collide; url() needs
    // the number returned here.
    port_ = server_.listen(QHostAddress::LocalHost, 0);
}

QString FakeReportServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1/reports").arg(port_);
}

} // namespace crashtest
