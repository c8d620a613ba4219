#pragma once

#include <QHttpServer>
#include <QJsonObject>
#include <QString>

namespace rctest {

// A remote-configuration endpoint on 127.0.0.1: answers GET /v1/config with the JSON object the
// test sets, or with the status it chooses, and counts the requests.
class FakeRemoteConfigServer
{
public:
    FakeRemoteConfigServer();

    QString url() const; // http://127.0.0.1:<port>/v1/config

    void setValues(const QJsonObject &values) { values_ = values; }
    void setValue(const QString &key, const QString &value) { values_.insert(key, value); }
    void setStatus(int status) { status_ = status; }
    void setBody(const QByteArray &body) { rawBody_ = body; }
    int requests() const { return requests_; }
    QByteArray lastAppId() const { return lastAppId_; }

private:
    QHttpServer server_;
    quint16 port_ = 0;
    QJsonObject values_;
    QByteArray rawBody_;
    int status_ = 200;
    int requests_ = 0;
    QByteArray lastAppId_;
};

} // namespace rctest
