#pragma once

#include "netns/printing.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::test {

// A child process whose output is read line by line; killed when destroyed, and by the kernel
// when the test program dies.
class Child
{
public:
    Child(const QString &program, const QStringList &args);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return started_; }
    // Waits for a line (after the last one found) containing `text`; the line goes to *line.
    bool waitForLine(const QString &text, int timeoutMs, QString *line = nullptr);
    void send(const QString &line);
    void closeInput() { process_.closeWriteChannel(); }
    qint64 pid() const { return process_.processId(); }
    bool waitForExit(int timeoutMs);
    void killHard();
    int exitCode() const { return process_.exitCode(); }
    // Everything printed so far.
    QString output();

private:
    void drain();

    QProcess process_;
    bool started_ = false;
    QStringList lines_;
    QByteArray partial_;
    qsizetype scanned_ = 0;
};

// What a command printed and how it ended.
struct RunResult
{
    int exitCode = -1;
    QString output;
    bool ok() const { return exitCode == 0; }
};

RunResult run(const QString &program, const QStringList &args, int timeoutMs = 20000, const QByteArray &input = {});
QString findProgram(const QString &name);
// The user and group cores run as in the tests.
bool nobodyIds(uid_t *uid, gid_t *gid);
// The live processes whose parent is `pid`.
QList<qint64> childProcessesOf(qint64 pid);
// A client core's TPROXY inbounds on `port`, as the program writes them: "tproxy-in" on
// 127.0.0.1 and, with IPv6, "tproxy-in6" on ::1. The items of a config's "inbounds" list.
QString tproxyInbounds(int port, bool ipv6);
// A temporary folder others can enter (the core's user reads certificates from it).
std::unique_ptr<QTemporaryDir> openTemporaryDir();

// One inbound of the lab's proxy server. All listen on 198.51.100.1; TLS inbounds present a
// certificate for proxy.corvane.test signed by NetnsLab::caFile(); ws inbounds serve the path
// "/corvane-ws". The access log names each by the email "<tag>@corvane.test".
//
//   tag            port   protocol     transport  TLS
//   vmess-tcp      10001  vmess        tcp        no
//   vmess-tls      10002  vmess        tcp        yes
//   trojan-tls     10003  trojan       tcp        yes
//   vmess-ws       10004  vmess        ws         no
//   vmess-ws-tls   10005  vmess        ws         yes
//   vless-tcp      10011  vless        tcp        no
//   vless-tls      10012  vless        tcp        yes
//   vless-ws       10013  vless        ws         no
//   vless-ws-tls   10014  vless        ws         yes
//   trojan-ws-tls  10023  trojan       ws         yes
//   ss-tcp         10031  shadowsocks  tcp        no    (aes-128-gcm)
//   ss-tls         10032  shadowsocks  tcp        yes   (chacha20-poly1305)
//   ss-ws          10033  shadowsocks  ws         no    (aes-128-gcm)
//   ss-ws-tls      10034  shadowsocks  ws         yes   (chacha20-poly1305)
//
// Trojan is TLS only. Shadowsocks also takes UDP on its port; the core sends UDP of a
// shadowsocks key as plain shadowsocks datagrams, outside ws and TLS.
struct ProxyInbound
{
    const char *tag;
    int port;
    const char *protocol;
    const char *network;
    bool tls;
    const char *method = nullptr; // shadowsocks only
};

void PrintTo(const ProxyInbound &inbound, std::ostream *out);
// The inbound's tag as a test name may have it ("vmess-ws-tls" -> "vmess_ws_tls").
std::string inboundTestName(const ProxyInbound &inbound);

// Three network namespaces made for one test and deleted with it, linked by veth pairs:
//
//   client  c0 198.51.100.2/24, 2001:db8:51::2/64, and on the "LAN" 10.51.0.2/24, fd00:51::2/64;
//           default routes via the server
//   server  s0 198.51.100.1 (the proxy), .20 and .30 (a web server), 2001:db8:51::1, ::20,
//           10.51.0.20, fd00:51::20;  s1 192.0.2.1/24, 2001:db8:2::1/64.  Forwarding off.
//   web     w0 192.0.2.10 (web server, UDP echo), 192.0.2.53 (dnsmasq), 2001:db8:2::10/64
//
// The client reaches 192.0.2.0/24 and 2001:db8:2::/64 only through a proxy on the server.
class NetnsLab
{
public:
    // Why the lab cannot be built here (not root, no `ip netns`, a program missing), or empty.
    static QString unavailableReason();

    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab &) = delete;
    NetnsLab &operator=(const NetnsLab &) = delete;

    bool build(QString *error);
    // build(), setClientResolver(), startServices() and startProxyServer(): the whole lab.
    bool buildAll(QString *error);

    QString client() const { return names_[0]; }
    QString server() const { return names_[1]; }
    QString web() const { return names_[2]; }
    QString dir() const { return dir_->path(); }

    // Runs `command` in namespace `ns` and waits for it.
    RunResult exec(const QString &ns, const QStringList &command, int timeoutMs = 20000, const QByteArray &input = {});
    // Starts `command` in namespace `ns`; the lab stops it when the test ends.
    Child *spawn(const QString &ns, const QStringList &command);
    // Whether the client namespace holds our nftables table.
    bool clientHasTable();
    // curl in the client namespace, around any proxy setting: what it printed.
    RunResult clientCurl(const QString &url, int maxSeconds = 8);
    // A datagram with the token to the web namespace's UDP echo and its answer back.
    RunResult clientUdpRoundTrip();
    // The client resolves names through the web namespace's dnsmasq (for `ip netns exec`).
    bool setClientResolver(QString *error);

    // The web server (index "web-<token>") and UDP echo in `web`, dnsmasq knowing
    // secret.corvane.test, a web server (index "direct-<token>") on port 8080 of the server.
    bool startServices(QString *error);
    // The v2ray server with every inbound of proxyInbounds(), and an access log.
    bool startProxyServer(QString *error);
    static const std::vector<ProxyInbound> &proxyInbounds();
    static const ProxyInbound *proxyInbound(const QString &tag);
    static QString proxyAddress() { return QStringLiteral("198.51.100.1"); }
    static QString proxyServerName() { return QStringLiteral("proxy.corvane.test"); }
    static QString wsPath() { return QStringLiteral("/corvane-ws"); }
    // The share link (vmess://, vless://, trojan://, ss://) a user would paste for `inbound`,
    // named by its tag; TLS links name proxy.corvane.test as the server name.
    QString shareLink(const ProxyInbound &inbound) const;
    QString accessLog() const;
    // Waits until the access log has a line containing `needle`.
    bool waitForAccess(const QString &needle, int timeoutMs = 5000) const;

    QString token() const { return token_; }
    QString uuid() const { return uuid_; }
    QString trojanPassword() const { return trojanPassword_; }
    QString shadowsocksPassword() const { return shadowsocksPassword_; }
    QString caFile() const { return dir() + QStringLiteral("/ca.crt"); }

private:
    bool makeCertificates(QString *error);

    QStringList names_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::unique_ptr<Child>> children_;
    QString resolverDir_;
    bool createdNetnsEtc_ = false;
    QString token_;
    QString uuid_;
    QString trojanPassword_;
    QString shadowsocksPassword_;
    bool built_ = false;
};

} // namespace corvane::test
