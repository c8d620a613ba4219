#pragma once

#include "channels/binarymessenger.h"
#include "channels/pluginregistry.h"
#include "engine/desktoptunnel.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tunneltest {

using json = nlohmann::ordered_json;

// The test program runs itself again with this switch as a process that applies the DNS
// override and is then killed.
inline constexpr const char *dnsChildSwitch = "--dns-apply-child";
int runDnsApplyChild();
// The same for a whole connection, for the recovery tests.
inline constexpr const char *connectChildSwitch = "--connect-child";
int runConnectChild();

// Runs a task to its end on a nested event loop and gives its result or raises its error
// (QCoro's waitFor alone would wait for ever on a task that raises).
template <class T> T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> value;
    QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr *failure, std::optional<T> *into) -> QCoro::Task<> {
        try {
            T result = co_await std::move(inner);
            into->emplace(std::move(result));
        } catch (...) {
            *failure = std::current_exception();
        }
    }(std::move(task), &error, &value));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}
inline void run(QCoro::Task<> task)
{
    std::exception_ptr error;
    QCoro::waitFor([](QCoro::Task<> inner, std::exception_ptr *failure) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *failure = std::current_exception();
        }
    }(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

// Spins the event loop until `done` holds; false only after a very long time (a safety net
// against hangs, not a timing check).
bool waitUntil(const std::function<bool()> &done);

// Processes below `pid` that are alive (zombies left out), with their command lines.
QHash<qint64, QString> liveDescendants(qint64 pid);
QHash<qint64, QString> liveChildrenOfThisTest();
bool processAlive(qint64 pid);

QString readText(const QString &path);
json readJson(const QString &path);
void writeText(const QString &path, const QByteArray &content);

// Shared set-up: a fresh HOME, the stand-ins first on PATH, a resources folder with the stand-in
// cores, the shipped TUN template and some rule-set files, the real resource plug-in answering
// on a messenger of our own, and macOS network services kept by the stand-in networksetup:
//   "Wi-Fi" with its own servers 192.168.1.1 and fd00::1,
//   "USB 10/100/1000 LAN" with none (DHCP),
//   "Bluetooth PAN" disabled, with 10.0.0.1.
class TunnelFixture : public ::testing::Test
{
protected:
    static constexpr const char *password = "correct horse battery";

    void SetUp() override;
    void TearDown() override;

    // A tunnel whose TUN listener is on this test's own port unless `limits` names one.
    std::unique_ptr<corvane::DesktopTunnel> makeTunnel(corvane::DesktopTunnelLimits limits = {});
    // The loopback port of this test's TUN listener.
    int tunListenerPort();
    // The shipped TUN template at `path`, its listener on this test's port.
    void copyTemplateTo(const QString &path);

    QString resourcesDir() const;
    QString assetDir() const;
    QString writableDir() const;
    QString stateDir() const;

    void setServices(const QStringList &lines);
    void setDns(const QString &service, const QStringList &servers);
    QStringList dnsOf(const QString &service) const;
    QStringList commands() const;
    void clearCommands();

    // Log lines of the engine, in order.
    QStringList logs;
    QList<corvane::DesktopTunnelStatus> statuses;
    bool logsContain(const QString &text) const;
    int logsStartingWith(const QString &prefix) const;

private:
    QTemporaryDir root_;
    std::unique_ptr<corvane::BinaryMessenger> messenger_;
    std::unique_ptr<corvane::PluginRegistry> registry_;
    QHash<QByteArray, QByteArray> savedEnvironment_;
    int tunListenerPort_ = 0;
};

// A share link whose server is a local address; the stand-in core ignores the outbound.
inline const QString localLink = QStringLiteral(
    "vless://11111111-2222-3333-4444-555555555555@127.0.0.1:443?type=tcp&security=none&encryption=none#Local");

} // namespace tunneltest
