#pragma once

#include "engine/corechild.h"
#include "engine/enginelog.h"
#include "engine/processtable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

struct SessionRecord;

// The TUN stage: "tun.json" patched for this connection, sing-box run as root through
// "sudo -S" (or directly without a password), the wait until the TUN really carries traffic,
// and the DNS override; and all of it undone again.
class TunRunner
{
public:
    using LogCallback = EngineLog;

    struct Limits
    {
        std::chrono::milliseconds readyDeadline { 30000 };
        std::chrono::milliseconds stopWait { 2000 }; // for the termination signal, then the forced stop
        std::chrono::milliseconds hostLookupLimit { 4000 };
        std::chrono::milliseconds commandLimit { 10000 }; // each system command
        int listenerPort = 10814; // the loopback listener that shows sing-box runs
    };

    struct StartOptions
    {
        QStringList bypassRuleSets {};
        bool ipv6Enabled = true;
        std::optional<QString> sudoPassword {}; // none: sing-box runs without sudo, DNS left alone
        std::optional<QString> vlessUrl {}; // none: "tun.json" is used as it stands
        int socksPort = 0;
    };

    // `record` is rewritten (through `saveRecord`) before each change to the machine.
    TunRunner(QObject *owner, LogCallback log, Limits limits, SessionRecord *record, std::function<void()> saveRecord);

    // Raises "sing-box TUN did not come up" when it never got ready (sing-box is stopped then).
    QCoro::Task<> start(StartOptions options);
    // DNS restored, sing-box stopped, the password forgotten. Never raises for a missing process.
    QCoro::Task<> stop();

    // Copies the template to "tun.json" and patches it. Never raises.
    QCoro::Task<> patchTunJson(QString vlessUrl, QStringList bypassRuleSets, bool ipv6Enabled, int socksPort);

    bool isRunning() const { return core_.isRunning(); }
    bool hasPassword() const { return sudoPassword_.has_value(); }
    // The sudo wrapper, or sing-box itself without a password.
    QProcess *process() const { return core_.process(); }
    // Sends the termination signal to what runs (sudo passes it on) and forgets it.
    void abandon();
    // Ends a start's wait for the TUN at once, as a failed start (the proxy behind it is gone).
    void interruptStart() { startInterrupted_ = true; }
    // Called when sing-box (or its sudo wrapper) ends without stop() or abandon() first.
    void onUnexpectedExit(CoreChild::ExitCallback callback) { core_.onUnexpectedExit(std::move(callback)); }

private:
    void log(const LogArea &area, const QString &message) const;
    QCoro::Task<> runSingBox(std::optional<QString> password);
    QCoro::Task<bool> waitUntilReady();
    QCoro::Task<> stopSingBox(std::optional<QString> password);
    QCoro::Task<QStringList> lookUpForBypass(QString host) const;
    QCoro::Task<> noteSingBoxIdentity();
    std::optional<int> listenerPortOfTunJson() const;

    LogCallback log_;
    Limits limits_;
    SessionRecord *record_;
    std::function<void()> saveRecord_;
    CoreChild core_;
    std::optional<QString> sudoPassword_;
    bool startInterrupted_ = false;
    int listenerPort_ = 0; // of the current start
};

} // namespace corvane
