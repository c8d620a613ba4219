#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>
#include <ostream>

#include "netns/printing.h"

namespace corvane::test {

// Runs the event loop until `done` or the limit (which only keeps a broken test from hanging).
bool spinUntil(const std::function<bool()> &done, int limitMs = 15000);
void spinFor(int ms);

// A system bus of the test's own: a dbus-daemon on a socket in a temporary folder with a
// system-like policy that includes the helper's shipped bus policy, the stand-in polkit, and the
// real helper program with the recording backend. The bus can also start the helper itself
// (activation), with the same environment.
class HelperTestBus
{
public:
    struct Options
    {
        bool startPolkit = true;
        bool startHelper = true;
        int idleMs = 0; // 0: the helper's own default
    };

    HelperTestBus();
    ~HelperTestBus();

    // Before start(): the helper's real backend instead of the recording one, these "NAME=value"
    // entries added to the helper's environment, and the network namespace it runs in (empty:
    // the test's own).
    void useRealBackend(const QStringList &environment, const QString &netns);

    // Empty when running; otherwise why not (the caller skips or fails with it).
    QString start(const Options &options);
    // Starts the helper program as the test's child and waits until it owns its name.
    bool startHelper();

    QString address() const { return address_; }
    QString dir() const { return dir_.path(); }

    // A new connection of the test's own to the bus.
    QDBusConnection newClient();
    QDBusMessage callHelper(QDBusConnection &client, const QString &method, const QVariantList &args = {});
    QDBusMessage connectArgs(const QStringList &addresses, uint port, bool ipv6, const QString &corePath,
                             const QString &config) const;

    // Polkit's answer for `action` ("*" for the rest): allow, deny, challenge, error or hold.
    void setPolkit(const QString &action, const QString &verdict);
    QList<QJsonObject> polkitRequests() const;
    QList<QJsonObject> backendCalls() const;
    QStringList backendCallNames() const;

    void makeCoreExit(int code, const QString &lines);
    void failNextStarts(const QString &message);

    QProcess &helper() { return *helper_; }
    // Ends the bus itself, as when the system bus goes away.
    void killBus();
    // The pid of whoever owns the helper's name, 0 for nobody.
    qint64 helperPidOnBus();
    bool helperOnBus();
    QString helperOutput();

    // What dbus-send prints, and its exit code, when run with `args` against this bus as `user`
    // (empty: as the test).
    struct Run
    {
        int exitCode = -1;
        QString output;
    };
    Run dbusSend(const QStringList &args, const QString &user = {});

    static QString findProgram(const QString &name);

private:
    QString writeConfig();
    QProcessEnvironment environment() const;
    void writeRules();
    QList<QJsonObject> readJsonLines(const QString &file) const;
    void stopProcess(QProcess &process);
    QString helperOutputPath() const;

    QTemporaryDir dir_;
    QString address_;
    QString socketPath_;
    Options options_;
    bool realBackend_ = false;
    QStringList helperEnvironment_;
    QString netns_;
    std::unique_ptr<QProcess> daemon_;
    std::unique_ptr<QProcess> polkit_;
    std::unique_ptr<QProcess> helper_;
    QStringList rules_;
    int clients_ = 0;
    QStringList clientNames_;
};

} // namespace corvane::test
