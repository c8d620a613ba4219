#pragma once

#include <QHttpServer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

namespace probetest {

inline const QString uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");

// Debian's v2ray, or empty when it is not installed.
QString v2rayPath();

// A real v2ray serving VLESS (no TLS) and Shadowsocks on 127.0.0.1, each on a port of its own,
// its access log in its own folder.
class V2RayServers
{
public:
    explicit V2RayServers(int vlessCount = 1, int shadowsocksCount = 0);
    ~V2RayServers();
    bool start();
    QStringList links() const; // VLESS first, then Shadowsocks
    QString accessLog() const;

private:
    QTemporaryDir dir_;
    QList<int> vlessPorts_;
    QList<int> shadowsocksPorts_;
    std::unique_ptr<QProcess> process_;
};

// Takes connections and never answers, as a server that has gone quiet.
class SilentServer
{
public:
    SilentServer();
    QString link() const;
    int connections() const { return int(held_.size()); }

private:
    QTcpServer server_;
    QList<QObject *> held_;
};

// The connectivity check on 127.0.0.1: 204 on /generate_204. Sets CORVANE_CONNECTIVITY_URL
// while it lives.
class CheckServer
{
public:
    CheckServer();
    ~CheckServer();
    int requests() const { return requests_; }

private:
    QHttpServer server_;
    int requests_ = 0;
};

// Live descendants of this test process whose command line starts with `program`.
int liveChildrenRunning(const QString &program);

} // namespace probetest
