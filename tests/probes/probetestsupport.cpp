/*
 * Sets up the real and fake servers that probe tests run against, all on the local machine, and
 * counts the processes they leave behind. One helper writes a v2ray config, starts the program and
 * waits for it to take connections; its links then lead to those ports and its access log shows
 * what passed through. A second helper accepts connections without answering. The third answers
 * the connectivity check and publishes its address in an environment variable, so it has to exist
 * before the code under test reads that variable.
 */
#include "probetestsupport.h"

#include "engine/probebatch.h"
#include "engine/processtable.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpServerResponse>
#include <QStandardPaths>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

namespace probetest {

namespace {

using json = nlohmann::ordered_json;

// The kernel separates the arguments with NUL bytes, which become spaces here. A process that has
// already gone cannot be opened, and a zombie has an empty command line, so both give an empty
// string.
QString commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll().replace('\0', ' ').trimmed());
}

} // namespace

QString v2rayPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("v2ray"));
}

// The ports are drawn in one call so that no two inbounds share one. With (2, 1), ports[0] and
// ports[1] go to VLESS and ports[2] to Shadowsocks.
V2RayServers::V2RayServers(int vlessCount, int shadowsocksCount)
{
    const std::vector<int> ports = corvane::distinctFreePorts(std::size_t(vlessCount + shadowsocksCount));
    for (int i = 0; i < vlessCount; ++i)
        vlessPorts_.append(ports[std::size_t(i)]);
    for (int i = 0; i < shadowsocksCount; ++i)
        shadowsocksPorts_.append(ports[std::size_t(vlessCount + i)]);
}

V2RayServers::~V2RayServers()
{
    // Waiting after the kill reaps the process before the members go, so v2ray no longer runs when
    // its temporary folder is removed.
    if (process_) {
        process_->kill();
        process_->waitForFinished();
    }
}

// Needs at least one port, because the readiness check connects to the last one in the list.
bool V2RayServers::start()
{
    json inbounds = json::array();
    for (int port : vlessPorts_)
        inbounds.push_back({ { "listen", "127.0.0.1" }, { "port", port }, { "protocol", "vless" },
            { "settings", { { "clients", json::array({ { { "id", uuid.toStdString() } } }) }, { "decryption", "none" } } } });
    for (int port : shadowsocksPorts_)
        inbounds.push_back({ { "listen", "127.0.0.1" }, { "port", port }, { "protocol", "shadowsocks" },
            { "settings", { { "method", "aes-128-gcm" }, { "password", "probe-secret" }, { "network", "tcp" } } } });
    const json config { { "log", { { "access", dir_.filePath(QStringLiteral("access.log")).toStdString() }, { "loglevel", "warning" } } },
        { "inbounds", inbounds }, { "outbounds", json::array({ { { "protocol", "freedom" } } }) } };
    QFile file(dir_.filePath(QStringLiteral("server.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(v2rayPath(), { QStringLiteral("-config"), file.fileName() });
    if (!process_->waitForStarted())
        return false;
    // Up once its last inbound takes connections.
    const QList<int> all = vlessPorts_ + shadowsocksPorts_;
    // A refused connection costs about 50 ms, so the loop gives up after some 10 seconds, or about
    // 30 if every connect also uses up its 100 ms.
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(all.last()));
        if (socket.waitForConnected(100))
            return true;
        // Serves both as the pause between attempts and as the way to notice that v2ray has quit,
        // for instance over a config it does not accept.
        if (process_->waitForFinished(50))
            return false;
    }
    return false;
}

QStringList V2RayServers::links() const
{
    QStringList links;
    for (int port : vlessPorts_)
        links << QStringLiteral("vless://%1@127.0.0.1:%2?type=tcp&security=none&encryption=none#VLESS%2").arg(uuid).arg(port);
    for (int port : shadowsocksPorts_)
        links << QStringLiteral("ss://%1@127.0.0.1:%2#SS%2")
                     .arg(QString::fromLatin1(QByteArray("aes-128-gcm:probe-secret").toBase64()))
                     .arg(port);
    return links;
}

QString V2RayServers::accessLog() const
{
    QFile file(dir_.filePath(QStringLiteral("access.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

SilentServer::SilentServer()
{
    // Port 0 lets the system choose a free port, which link() reads back from the server.
    server_.listen(QHostAddress::LocalHost, 0);
    // One signal may stand for several waiting connections, hence the loop. The sockets remain
    // children of the server and are not closed here, so the count only grows.
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection())
            held_.append(socket);
    });
}

QString SilentServer::link() const
{
    return QStringLiteral("vless://%1@127.0.0.1:%2?type=tcp&security=none&encryption=none#Silent").arg(uuid).arg(server_.serverPort());
}

CheckServer::CheckServer()
{
    server_.route(QStringLiteral("/generate_204"), [this] {
        ++requests_;
        return QHttpServerResponse(QHttpServerResponder::StatusCode::NoContent);
    });
    // The port is known only once the server listens, so the variable is set after that.
    const quint16 port = server_.listen(QHostAddress::LocalHost, 0);
    qputenv("CORVANE_CONNECTIVITY_URL", QStringLiteral("http://127.0.0.1:%1/generate_204").arg(port).toUtf8());
}

CheckServer::~CheckServer()
{
    qunsetenv("CORVANE_CONNECTIVITY_URL");
}

// Walks the process tree level by level from this process, so grandchildren count too. A v2ray
// started by V2RayServers is also a descendant, and callers have to allow for it.
int liveChildrenRunning(const QString &program)
{
    int count = 0;
    QList<qint64> frontier { QCoreApplication::applicationPid() };
    while (!frontier.isEmpty()) {
        const qint64 parent = frontier.takeFirst();
        for (qint64 child : corvane::ProcessTable::childrenOf(parent)) {
            frontier.append(child);
            if (commandLine(child).startsWith(program))
                ++count;
        }
    }
    return count;
}

} // namespace probetest
