#include "helpertestbus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

namespace corvane::test {

// The condition is tested before the clock, and once more after the limit has passed, so a
// condition that came true during the last sleep still counts as success. `done` may run many
// times and should have no side effects.
bool spinUntil(const std::function<bool()> &done, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        // Queued D-Bus signals and process state changes are delivered here; without it a
        // condition that waits for them could not come true. The 5 ms sleep keeps the loop from
        // using a whole CPU.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Takes the full time whatever happens, while events keep being delivered; with 0 it returns at
// once.
void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

namespace {

// Signal 0 delivers nothing and only asks whether the pid can be signalled. A zombie still passes
// that test, so its state is read from /proc as well.
bool processGone(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return true;
    // Reparented children of a dead bus may linger as zombies nobody reaps.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process can end between the signal and this open; the missing file then means it is
    // gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The line reads like "42 (a) b) Z 1": the name in parentheses may itself hold spaces and
    // parentheses, so the last ')' marks its end. Here that is index 8, and the state letter sits
    // two further, at index 10.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) == 'Z';
}

QString userName()
{
    // A user without a passwd entry gives null; the number, such as "1000", then takes the place
    // of the name.
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

} // namespace

// QTemporaryDir makes its folder for the owner alone, so the bits for group and others are added
// to those already set.
HelperTestBus::HelperTestBus()
{
    // The stand-in polkit and the helper run as the test; other users (the policy test) only
    // need to reach the socket.
    QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // Both folders must exist before start(): the activation file is written into services, which
    // the bus configuration names as its servicedir, and the backend files live in the other.
    QDir(dir_.path()).mkpath(QStringLiteral("backend"));
    QDir(dir_.path()).mkpath(QStringLiteral("services"));
    socketPath_ = dir_.path() + QStringLiteral("/bus");
}

HelperTestBus::~HelperTestBus()
{
    for (const QString &name : std::as_const(clientNames_))
        QDBusConnection::disconnectFromBus(name);

    // The name may belong to a helper that the bus activated, which is no child of the test and
    // has no QProcess. Its pid must be asked for while the bus still runs. When the owner is the
    // test's own child, the pid goes back to 0, because stopProcess() deals with that one.
    qint64 activated = 0;
    if (daemon_ && daemon_->state() == QProcess::Running && !address_.isEmpty()) {
        activated = helperPidOnBus();
        if (helper_ && activated == helper_->processId())
            activated = 0;
    }
    if (helper_)
        stopProcess(*helper_);
    if (activated > 0) {
        ::kill(static_cast<pid_t>(activated), SIGTERM);
        // Only a child can be waited for through QProcess, so an activated helper is polled by pid
        // for up to 5 seconds before it is killed.
        if (!spinUntil([&] { return processGone(activated); }, 5000))
            ::kill(static_cast<pid_t>(activated), SIGKILL);
    }
    // The bus goes last, so the programs connected to it end while it still answers. After
    // killBus() this connection is already closed and stopProcess() finds the daemon not running.
    QDBusConnection::disconnectFromBus(QStringLiteral("corvane-test-admin"));
    if (polkit_)
        stopProcess(*polkit_);
    if (daemon_)
        stopProcess(*daemon_);
}

// Asks with SIGTERM, then forces with SIGKILL after 5 seconds, so one process can hold up the
// teardown for about 10 seconds at most. The waits block without running the test's event loop.
void HelperTestBus::stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The PATH of an ordinary user often leaves out the sbin folders, so they are searched second. The
// result is empty when the program is in neither place.
QString HelperTestBus::findProgram(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// Returns the path of the written file, or an empty string when it cannot be opened.
QString HelperTestBus::writeConfig()
{
    const QString user = userName();
    // In a bus policy a later matching rule overrides an earlier one, so the default context first
    // denies owning names and sending method calls, and then opens single exceptions. The four
    // values go in with one arg() call, which replaces the markers in a single pass: a folder name
    // that happened to contain "%2" would stay as it is.
    QString config = QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%2/services</servicedir>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <allow send_destination="org.freedesktop.PolicyKit1" send_interface="org.freedesktop.PolicyKit1.Authority"/>
  </policy>
  <policy user="%3">
    <allow own="org.freedesktop.PolicyKit1"/>
  </policy>
  <include>%4/com.corvane.vps.Helper.conf</include>
)")
                         .arg(socketPath_, dir_.path(), user, QStringLiteral(CORVANE_HELPER_DATA_DIR));
    // The shipped policy lets root alone own the helper's name; a test run by anyone else needs
    // that for its own user.
    if (::geteuid() != 0)
        config += QStringLiteral("  <policy user=\"%1\"><allow own=\"com.corvane.vps.Helper\"/></policy>\n").arg(user);
    // The closing tag is added separately because the extra policy for a user other than root has
    // to stand inside busconfig.
    config += QStringLiteral("</busconfig>\n");

    const QString path = dir_.path() + QStringLiteral("/bus.conf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The file is flushed and closed when it goes out of scope, so the daemon, started after this
    // returns, finds the whole text.
    file.write(config.toUtf8());
    return path;
}

// Starts from the test's own environment, which is why the variables that do not apply are removed
// and not merely left unset: a value from the outer shell would otherwise reach the helper. The
// result is built anew at each call from the current members.
QProcessEnvironment HelperTestBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + socketPath_);
    if (realBackend_) {
        env.remove(QStringLiteral("CORVANE_HELPER_TEST_BACKEND"));
    } else {
        env.insert(QStringLiteral("CORVANE_HELPER_TEST_BACKEND"), QStringLiteral(CORVANE_RECORDING_BACKEND));
        env.insert(QStringLiteral("CORVANE_RECORDING_BACKEND_DIR"), dir_.path() + QStringLiteral("/backend"));
    }
    // Only the first '=' separates name and value, so "A=B=c" sets A to "B=c". These entries come
    // after the ones above and can replace them, but the idle time below has the last word.
    for (const QString &entry : helperEnvironment_)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    if (options_.idleMs > 0)
        env.insert(QStringLiteral("CORVANE_HELPER_IDLE_MS"), QString::number(options_.idleMs));
    else
        env.remove(QStringLiteral("CORVANE_HELPER_IDLE_MS"));
    return env;
}

// Only stores the values. The bus gets its environment once, when start() launches it, so a later
// call would reach helpers begun with startHelper() but not those the bus activates.
void HelperTestBus::useRealBackend(const QStringList &environment, const QString &netns)
{
    realBackend_ = true;
    helperEnvironment_ = environment;
    netns_ = netns;
}

// Each failure returns at once with its reason. Processes already started stay in their members,
// and the destructor stops them.
QString HelperTestBus::start(const Options &options)
{
    options_ = options;
    const QString dbusDaemon = findProgram(QStringLiteral("dbus-daemon"));
    if (dbusDaemon.isEmpty())
        return QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
    if (!dir_.isValid())
        return QStringLiteral("no temporary folder");

    QFile service(dir_.path() + QStringLiteral("/services/com.corvane.vps.Helper.service"));
    if (!service.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the activation file");
    service.write(QStringLiteral("[D-BUS Service]\nName=com.corvane.vps.Helper\nExec=%1\nUser=%2\n")
                      .arg(QStringLiteral(CORVANE_HELPER_BINARY), userName())
                      .toUtf8());
    // Closed here so that the text is on disk before the daemon looks through the services folder.
    service.close();

    const QString config = writeConfig();
    daemon_ = std::make_unique<QProcess>();
    // Started services inherit the bus's environment: the same as the helper started directly.
    daemon_->setProcessEnvironment(environment());
    // Standard output must carry nothing but the address line, while standard error is kept apart
    // for the message about a refused configuration.
    daemon_->setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays the direct child, so the state, the pid and the signals of
    // this QProcess are those of the bus itself.
    daemon_->start(dbusDaemon, {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                                QStringLiteral("--config-file=") + config});
    if (!daemon_->waitForStarted(5000))
        return QStringLiteral("dbus-daemon did not start");
    // Waits in steps of 200 ms for one complete line. A daemon that exits ends the loop early, the
    // line read is then empty, and the error below carries what it wrote.
    QDeadlineTimer deadline(10000);
    while (!daemon_->canReadLine() && daemon_->state() == QProcess::Running && !deadline.hasExpired())
        daemon_->waitForReadyRead(200);
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    if (address_.isEmpty())
        return QStringLiteral("dbus-daemon refused the configuration: %1").arg(QString::fromUtf8(daemon_->readAllStandardError()));

    // Qt keeps the connection under this name; QDBusConnection("corvane-test-admin") in the other
    // methods finds the same one and opens nothing new.
    QDBusConnection admin = QDBusConnection::connectToBus(address_, QStringLiteral("corvane-test-admin"));
    if (!admin.isConnected())
        return QStringLiteral("cannot connect to the test bus");

    writeRules();
    if (options.startPolkit) {
        polkit_ = std::make_unique<QProcess>();
        polkit_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        polkit_->start(QStringLiteral(CORVANE_FAKE_POLKIT), {address_, dir_.path()});
        if (!polkit_->waitForStarted(5000) || !polkit_->waitForReadyRead(10000)
            || !polkit_->readLine().startsWith("ready"))
            return QStringLiteral("the stand-in polkit did not start");
    }
    if (options.startHelper && !startHelper())
        return QStringLiteral("the helper did not come up: %1").arg(helperOutput());
    return {};
}

// Can be called again after the helper has ended; the old QProcess is replaced by a new one. False
// means that the program did not start, ended while it was awaited, or did not become ready in
// time.
bool HelperTestBus::startHelper()
{
    helper_ = std::make_unique<QProcess>();
    helper_->setProcessEnvironment(environment());
    helper_->setProcessChannelMode(QProcess::MergedChannels);
    // A file, not a pipe: a helper that logs while the test blocks in a call must never stall
    // on a full pipe. Every start of the helper adds to it.
    helper_->setStandardOutputFile(helperOutputPath(), QIODevice::Append);
    if (netns_.isEmpty()) {
        helper_->start(QStringLiteral(CORVANE_HELPER_BINARY), {});
    } else {
        // As its systemd unit runs it: only the unit's capabilities, no new privileges, its
        // umask. `ip netns exec` and setpriv each run the next in their own place, so the pid is
        // the helper's.
        QStringList caps;
        // Applies when the unit cannot be read or has no UMask line; it is also systemd's default.
        QString umask = QStringLiteral("0022");
        QFile unit(QStringLiteral(CORVANE_HELPER_DATA_DIR "/corvane-vps-helper.service"));
        if (unit.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("CapabilityBoundingSet="))) {
                    // Turns the unit's names into setpriv's form: "CAP_NET_ADMIN" loses its first
                    // four characters and becomes "+net_admin". Joined behind "-all," this first
                    // drops every capability and then adds back the listed ones.
                    for (const QString &cap : line.section(QLatin1Char('='), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        caps << QLatin1Char('+') + cap.mid(4).toLower();
                } else if (line.startsWith(QLatin1String("UMask="))) {
                    umask = line.section(QLatin1Char('='), 1).trimmed();
                }
            }
        }
        // Read as octal: "0022" gives 18, where base 10 would give 22 and other permission bits.
        const mode_t mask = static_cast<mode_t>(umask.toUInt(nullptr, 8));
        // Runs in the child between fork and exec, so the test's own umask stays unchanged. Only
        // async-signal-safe calls belong here, which is why the text is parsed beforehand and the
        // number captured by value.
        helper_->setChildProcessModifier([mask] { ::umask(mask); });
        helper_->start(findProgram(QStringLiteral("ip")),
                       {QStringLiteral("netns"), QStringLiteral("exec"), netns_, findProgram(QStringLiteral("setpriv")),
                        QStringLiteral("--bounding-set=-all,") + caps.join(QLatin1Char(',')), QStringLiteral("--no-new-privs"),
                        QStringLiteral("--"), QStringLiteral(CORVANE_HELPER_BINARY)});
    }
    if (!helper_->waitForStarted(5000))
        return false;
    if (realBackend_) {
        // The helper clears leftovers before it serves, so an answered call means it has.
        const bool onBus = spinUntil([&] { return helperOnBus() || helper_->state() != QProcess::Running; })
                           && helper_->state() == QProcess::Running;
        // The call below must not go out while nobody owns the name, because the bus would then
        // activate a second helper, outside helper_ and without the namespace.
        if (!onBus)
            return false;
        QDBusConnection admin(QStringLiteral("corvane-test-admin"));
        return callHelper(admin, QStringLiteral("Status")).type() == QDBusMessage::ReplyMessage;
    }
    // Up means: owns its name and has cleaned up (which it does right after taking the name).
    const qint64 pid = helper_->processId();
    // The pid is compared because the folder can still hold the entry of an earlier helper, which
    // says nothing about this one.
    const auto cleanedUp = [this, pid] {
        const QList<QJsonObject> calls = backendCalls();
        return std::any_of(calls.begin(), calls.end(), [pid](const QJsonObject &call) {
            return call.value("call").toString() == QLatin1String("removeLeftovers") && call.value("pid").toInteger() == pid;
        });
    };
    // The state test inside ends the wait as soon as the helper dies instead of after the full
    // limit, and the one behind it turns that case into false.
    return spinUntil([&] { return (helperOnBus() && cleanedUp()) || helper_->state() != QProcess::Running; })
           && helper_->state() == QProcess::Running;
}

// A fresh name for each call makes Qt open a separate connection, so the bus sees separate
// callers. The first is "corvane-test-client-1"; the names are kept for the destructor to close.
QDBusConnection HelperTestBus::newClient()
{
    const QString name = QStringLiteral("corvane-test-client-%1").arg(++clients_);
    clientNames_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

// Blocks for up to 20 seconds without running the event loop, so slots for signals that arrive
// meanwhile run only when the test next processes events. A failure comes back as a message of
// type ErrorMessage.
QDBusMessage HelperTestBus::callHelper(QDBusConnection &client, const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.corvane.vps.Helper"),
                                                       QStringLiteral("/com/corvane/vps/Helper"),
                                                       QStringLiteral("com.corvane.vps.Helper1"), method);
    call.setArguments(args);
    return client.call(call, QDBus::Block, 20000);
}

QDBusMessage HelperTestBus::connectArgs(const QStringList &addresses, uint port, bool ipv6, const QString &corePath,
                                        const QString &config) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.corvane.vps.Helper"),
                                                       QStringLiteral("/com/corvane/vps/Helper"),
                                                       QStringLiteral("com.corvane.vps.Helper1"), QStringLiteral("Connect"));
    // The C++ types decide the types on the wire. With the cast the signature is asqbss; a plain
    // uint would travel as u in place of q.
    call << addresses << QVariant::fromValue(static_cast<quint16>(port)) << ipv6 << corePath << config;
    return call;
}

// Keeps one rule per action: the old one is dropped and the new one goes to the end. The space in
// the prefix keeps "com.corvane.vps.connect" from also removing a rule for a longer name that
// begins the same way.
void HelperTestBus::setPolkit(const QString &action, const QString &verdict)
{
    const QString prefix = action + QLatin1Char(' ');
    rules_.erase(std::remove_if(rules_.begin(), rules_.end(), [&](const QString &rule) { return rule.startsWith(prefix); }),
                 rules_.end());
    rules_.append(prefix + verdict);
    writeRules();
}

// The text goes to a second file that is then renamed over the real one, so a reader meets either
// the old rules or the complete new ones.
void HelperTestBus::writeRules()
{
    const QString path = dir_.path() + QStringLiteral("/polkit-rules");
    QFile file(path + QStringLiteral(".new"));
    if (file.open(QIODevice::WriteOnly))
        file.write(rules_.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing flushes the buffer and must come before the rename, or the new name could briefly
    // show an incomplete file.
    file.close();
    ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData());
}

// Reads the whole file at each call, so earlier entries are included. A missing file counts as
// nothing recorded, and a line that does not parse as a JSON object still yields an entry, an
// empty one.
QList<QJsonObject> HelperTestBus::readJsonLines(const QString &name) const
{
    QList<QJsonObject> entries;
    QFile file(dir_.path() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    }
    return entries;
}

QList<QJsonObject> HelperTestBus::polkitRequests() const
{
    return readJsonLines(QStringLiteral("polkit-requests.jsonl"));
}

QList<QJsonObject> HelperTestBus::backendCalls() const
{
    return readJsonLines(QStringLiteral("backend/backend-calls.jsonl"));
}

QStringList HelperTestBus::backendCallNames() const
{
    QStringList names;
    for (const QJsonObject &call : backendCalls())
        names.append(call.value("call").toString());
    return names;
}

// Renamed into place like the rules, so half a JSON text cannot be read.
void HelperTestBus::makeCoreExit(int code, const QString &lines)
{
    const QString path = dir_.path() + QStringLiteral("/backend/core-exit.json");
    QFile file(path + QStringLiteral(".new"));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(QJsonObject{{"code", code}, {"lines", lines}}).toJson());
    file.close();
    ::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData());
}

// Opening for writing truncates the file, so a second call replaces the message of the first.
void HelperTestBus::failNextStarts(const QString &message)
{
    QFile file(dir_.path() + QStringLiteral("/backend/fail-start"));
    if (file.open(QIODevice::WriteOnly))
        file.write(message.toUtf8());
}

// The bus answers with an error when nobody owns the name, and that becomes 0.
qint64 HelperTestBus::helperPidOnBus()
{
    QDBusConnection admin(QStringLiteral("corvane-test-admin"));
    const QDBusReply<uint> pid = admin.interface()->servicePid(QStringLiteral("com.corvane.vps.Helper"));
    return pid.isValid() ? pid.value() : 0;
}

// Asks the bus alone and so does not trigger activation, unlike a call addressed to the helper.
bool HelperTestBus::helperOnBus()
{
    QDBusConnection admin(QStringLiteral("corvane-test-admin"));
    const QDBusReply<bool> reply = admin.interface()->isServiceRegistered(QStringLiteral("com.corvane.vps.Helper"));
    return reply.isValid() && reply.value();
}

// The daemon is killed outright, with no chance to shut down in order. daemon_ stays set but no
// longer runs, which makes the destructor skip its pid query.
void HelperTestBus::killBus()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("corvane-test-admin"));
    daemon_->kill();
    daemon_->waitForFinished(5000);
}

QString HelperTestBus::helperOutputPath() const
{
    return dir_.path() + QStringLiteral("/helper-output.log");
}

// The short wait gives the helper's last lines time to reach the file. The text covers all starts
// of the helper in this folder and is empty when there is no file.
QString HelperTestBus::helperOutput()
{
    spinFor(100);
    QFile file(helperOutputPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// For a user "tester" the command becomes setpriv --reuid=tester --regid=tester --clear-groups
// dbus-send and its arguments. The name serves as group name too, so both must exist, and the test
// needs the privilege to change ids.
HelperTestBus::Run HelperTestBus::dbusSend(const QStringList &args, const QString &user)
{
    QString program = findProgram(QStringLiteral("dbus-send"));
    QStringList arguments = QStringList{QStringLiteral("--bus=") + address_, QStringLiteral("--print-reply")} + args;
    if (!user.isEmpty()) {
        arguments = QStringList{QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user,
                                QStringLiteral("--clear-groups"), program}
                    + arguments;
        program = findProgram(QStringLiteral("setpriv"));
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run run;
    // Reached on a timeout and also when the program could not be started. The untouched Run, with
    // exit code -1 and no output, tells the caller so.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

} // namespace corvane::test
