#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QList>
#include <QString>

namespace crashtest {

// A crash-report endpoint on 127.0.0.1 that keeps every request it receives and answers with
// the status the test chooses.
class FakeReportServer
{
public:
    struct Received
    {
        QByteArray body;
        QByteArray contentType;
        QByteArray apiKey;
    };

    FakeReportServer();

    QString url() const; // http://127.0.0.1:<port>/v1/reports
    void setStatus(int status) { status_ = status; }
    const QList<Received> &received() const { return received_; }

private:
    QHttpServer server_;
    quint16 port_ = 0;
    int status_ = 200;
    QList<Received> received_;
};

} // namespace crashtest
