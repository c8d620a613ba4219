#include "tunneltestsupport.h"

#include "../support/freeport.h"
#include "engine/tunconfig.h"

#include "links/xrayprofile.h"
#include "engine/macosdnsoverride.h"
#include "engine/plugin/corvanetunneldesktopplugin.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <signal.h>
#include <unistd.h>

#include <iostream>

namespace tunneltest {

namespace {

// Everything a test may set that the next test must not see.
const QList<QByteArray> knobs = {
    "HOME",
    "PATH",
    "CORVANE_PLUGIN_RESOURCES_DIR",
    "CORVANE_CONNECTIVITY_URL",
    "CORVANE_FAKE_STATE_DIR",
    "CORVANE_FAKE_SUDO_PASSWORD",
    "CORVANE_FAKE_XRAY_EXIT",
    "CORVANE_FAKE_XRAY_REJECT",
    "CORVANE_FAKE_XRAY_SILENT",
    "CORVANE_FAKE_XRAY_TERM_HOLD",
    "CORVANE_FAKE_XRAY_REJECT_SERVER",
    "CORVANE_FAKE_XRAY_UNREACHABLE",
    "CORVANE_FAKE_SINGBOX_NO_TUN",
    "CORVANE_FAKE_SINGBOX_IGNORE_TERM",
    "CORVANE_TEST_TUN_LISTENER_PORT",
    "CORVANE_FAKE_NETWORKSETUP_FAIL",
    "CORVANE_FAKE_NETWORKSETUP_HANG",
    "CORVANE_FAKE_NETWORKSETUP_READ_HANG",
    "CORVANE_FAKE_FLUSH_EXIT",
    "CORVANE_FAKE_FLUSH_HANG",
    "CORVANE_FAKE_ROUTE_HANG",
    "CORVANE_FAKE_PKILL_HANG",
};

// Service names can hold slashes and spaces, as "USB 10/100/1000 LAN" does, and would not work as
// file names. In hex "Wi-Fi" becomes 57692d4669.
QString hexName(const QString &service)
{
    return QString::fromLatin1(service.toUtf8().toHex());
}

void linkOrCopy(const QString &from, const QString &to)
{
    // Both the link and the copy fail when the target already exists.
    QFile::remove(to);
    if (!QFile::link(from, to))
        QFile::copy(from, to);
}

} // namespace

bool waitUntil(const std::function<bool()> &done)
{
    // A safety net and not an expected duration: the loop returns as soon as the condition holds.
    QDeadlineTimer safety(60000);
    while (!done()) {
        if (safety.hasExpired())
            return false;
        // The events have to run here, because process exits, timers and coroutines make progress
        // only through them.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Takes a snapshot of all processes with their parents and then walks down from pid level by
// level. The result holds grandchildren too, but not pid itself.
QHash<qint64, QString> liveDescendants(qint64 pid)
{
    QHash<qint64, qint64> parentOf;
    QHash<qint64, QString> commandOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        // /proc also holds entries that are no processes, such as "sys"; only numeric names are
        // process ids.
        bool numeric = false;
        const qint64 id = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        // A process can end between the listing and this read, which is no error here.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": the command name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // For "12 (a) b) S 7 1" the text after the last parenthesis is "S 7 1", so field 0 is the
        // state and field 1 the parent. A zombie (Z) has ended but keeps its entry until its
        // parent collects it; counting it would keep waits for an empty result from finishing.
        if (fields.size() < 2 || fields[0] == "Z")
            continue;
        parentOf.insert(id, fields[1].toLongLong());
        // The arguments are separated by NUL bytes, with one more at the end. Replaced and
        // trimmed, they read like "/path/xray run -c stdin:", the form the tests compare with.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(id));
        if (cmdline.open(QIODevice::ReadOnly))
            commandOf.insert(id, QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ').trimmed()));
    }
    QHash<qint64, QString> found;
    QList<qint64> frontier { pid };
    while (!frontier.isEmpty()) {
        const qint64 parent = frontier.takeFirst();
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
            // The entries are read one after another, so reused ids could make the parent links
            // run in a circle. Skipping ids already found makes the walk end.
            if (it.value() == parent && !found.contains(it.key())) {
                // If the command line could not be read the process is still listed, with an empty
                // text.
                found.insert(it.key(), commandOf.value(it.key()));
                frontier << it.key();
            }
        }
    }
    return found;
}

// Covers all descendants, so a core that was started through another program is found as well.
QHash<qint64, QString> liveChildrenOfThisTest()
{
    return liveDescendants(QCoreApplication::applicationPid());
}

// A zombie counts as dead, although its process id is still taken.
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2).startsWith('Z');
}

// A file that is missing or cannot be read gives an empty text. dnsOf() and commands() build on
// this: no file means an empty list.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

json readJson(const QString &path)
{
    // An empty text is not valid JSON, so a missing file ends in a parse exception here.
    return json::parse(readText(path).toStdString());
}

void writeText(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
    file.commit();
}

void TunnelFixture::SetUp()
{
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(corvane::MacosDnsOverride::backup().isEmpty()) << "an earlier test left a DNS backup behind";
    for (const QByteArray &name : knobs) {
        // Only variables that were set are saved. A missing entry later tells TearDown to unset
        // the variable, which is not the same as setting it to an empty value.
        if (qEnvironmentVariableIsSet(name.constData()))
            savedEnvironment_.insert(name, qgetenv(name.constData()));
        qunsetenv(name.constData());
    }
    // For the connections that child processes of this test make.
    if (tunListenerPort() != 0)
        qputenv("CORVANE_TEST_TUN_LISTENER_PORT", QByteArray::number(tunListenerPort()));
    const QString home = root_.filePath(QStringLiteral("home"));
    const QString plugin = root_.filePath(QStringLiteral("plugin"));
    QDir().mkpath(home);
    QDir().mkpath(plugin + QStringLiteral("/Resources/x64"));
    QDir().mkpath(plugin + QStringLiteral("/Resources/srss"));
    // Creates the state directory and its parents in one go; writeText() needs them for the
    // services and DNS files below.
    QDir().mkpath(stateDir() + QStringLiteral("/network/dns"));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("PATH", QByteArray(CORVANE_FAKES_BIN) + ':' + savedEnvironment_.value("PATH", "/usr/bin:/bin"));
    qputenv("CORVANE_PLUGIN_RESOURCES_DIR", plugin.toLocal8Bit());
    qputenv("CORVANE_FAKE_STATE_DIR", stateDir().toLocal8Bit());
    qputenv("CORVANE_FAKE_SUDO_PASSWORD", password);

    linkOrCopy(QStringLiteral(CORVANE_FAKES_BIN "/xray"), resourcesDir() + QStringLiteral("/xray"));
    linkOrCopy(QStringLiteral(CORVANE_FAKES_BIN "/sing-box"), resourcesDir() + QStringLiteral("/sing-box"));
    QFile::copy(QStringLiteral(CORVANE_TUN_TEMPLATE), assetDir() + QStringLiteral("/tun.template.json"));
    for (const char *tag : { "geosite-category-ads-all", "geoip-ru", "geosite-category-ru" })
        writeText(assetDir() + QStringLiteral("/srss/%1.srs").arg(QLatin1String(tag)), "SRS\x01");

    // The asterisk is how networksetup marks a disabled service. It is not part of the name, so
    // the DNS entry below leaves it out. The USB service gets no DNS file and therefore reads as
    // having no servers.
    setServices({ QStringLiteral("Wi-Fi"), QStringLiteral("USB 10/100/1000 LAN"), QStringLiteral("*Bluetooth PAN") });
    setDns(QStringLiteral("Wi-Fi"), { QStringLiteral("192.168.1.1"), QStringLiteral("fd00::1") });
    setDns(QStringLiteral("Bluetooth PAN"), { QStringLiteral("10.0.0.1") });

    // The messenger has to exist before the registry, which is built on a pointer to it, and
    // before the plugin registers.
    messenger_ = std::make_unique<corvane::BinaryMessenger>();
    corvane::BinaryMessenger::setDefaultMessenger(messenger_.get());
    registry_ = std::make_unique<corvane::PluginRegistry>(messenger_.get());
    corvane::CorvaneTunnelDesktopPlugin::registerWithRegistrar(
        registry_->registrarForPlugin(QStringLiteral("CorvaneTunnelDesktopPlugin")));
}

void TunnelFixture::TearDown()
{
    // Whatever a failed test left running must not leak into the next one.
    const auto leftovers = liveChildrenOfThisTest();
    for (auto it = leftovers.cbegin(); it != leftovers.cend(); ++it)
        ::kill(static_cast<pid_t>(it.key()), SIGKILL);
    // A signal only asks for the end. Waiting here keeps a dying process out of the next test's
    // process list.
    waitUntil([] { return liveChildrenOfThisTest().isEmpty(); });

    // The default is cleared before the messenger is destroyed, so that it does not point to a
    // dead object. The registry goes before the messenger it was built on.
    corvane::BinaryMessenger::setDefaultMessenger(nullptr);
    registry_.reset();
    messenger_.reset();
    for (const QByteArray &name : knobs) {
        if (savedEnvironment_.contains(name))
            qputenv(name.constData(), savedEnvironment_.value(name));
        else
            qunsetenv(name.constData());
    }
}

int TunnelFixture::tunListenerPort()
{
    // One per test: tests of other checkouts may run at the same time.
    if (tunListenerPort_ == 0)
        tunListenerPort_ = corvane::test::freeListenerPort();
    // Chosen at the first call and then kept, so the environment, the template and the tunnel
    // limits agree on one port. The callers take 0 as "no port" and leave the default in place.
    return tunListenerPort_;
}

void TunnelFixture::copyTemplateTo(const QString &path)
{
    json config = readJson(QStringLiteral(CORVANE_TUN_TEMPLATE));
    // Puts the test's port into the copy; the template itself is only read.
    if (tunListenerPort() != 0)
        corvane::TunConfig::applyListenerPort(config, tunListenerPort());
    writeText(path, QByteArray::fromStdString(config.dump(2)));
}

std::unique_ptr<corvane::DesktopTunnel> TunnelFixture::makeTunnel(corvane::DesktopTunnelLimits limits)
{
    // Replaces the port only if the caller left it at the default, so a test that picks its own
    // port keeps it.
    if (limits.tunListenerPort == corvane::TunConfig::listenerPort && tunListenerPort() != 0)
        limits.tunListenerPort = tunListenerPort();
    // Both callbacks write into the fixture's lists, so the tunnel must not outlive the fixture.
    return std::make_unique<corvane::DesktopTunnel>([this](const corvane::LogArea &area, const QString &message) { logs << area.decorateLocally(message); },
        [this](const corvane::DesktopTunnelStatus &status) { statuses << status; }, limits);
}

QString TunnelFixture::resourcesDir() const
{
    return root_.filePath(QStringLiteral("plugin/Resources/x64"));
}

QString TunnelFixture::assetDir() const
{
    return root_.filePath(QStringLiteral("plugin/Resources"));
}

QString TunnelFixture::writableDir() const
{
    // Lies under the directory that SetUp sets as HOME, so the user's real files are not touched.
    return root_.filePath(QStringLiteral("home/Library/Application Support/Corvane VPS"));
}

QString TunnelFixture::stateDir() const
{
    return root_.filePath(QStringLiteral("state"));
}

void TunnelFixture::setServices(const QStringList &lines)
{
    writeText(stateDir() + QStringLiteral("/network/services"), (lines.join(QLatin1Char('\n')) + '\n').toUtf8());
}

void TunnelFixture::setDns(const QString &service, const QStringList &servers)
{
    // No servers gives an empty file and not a single blank line; otherwise each server ends with
    // a newline.
    const QString content = servers.isEmpty() ? QString() : servers.join(QLatin1Char('\n')) + QLatin1Char('\n');
    writeText(stateDir() + QStringLiteral("/network/dns/") + hexName(service), content.toUtf8());
}

QStringList TunnelFixture::dnsOf(const QString &service) const
{
    return readText(stateDir() + QStringLiteral("/network/dns/") + hexName(service))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TunnelFixture::commands() const
{
    return readText(stateDir() + QStringLiteral("/commands.log")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TunnelFixture::clearCommands()
{
    // A missing log reads as an empty one in commands(), so nothing has to be created in its
    // place.
    QFile::remove(stateDir() + QStringLiteral("/commands.log"));
}

bool TunnelFixture::logsContain(const QString &text) const
{
    return std::any_of(logs.cbegin(), logs.cend(), [&text](const QString &line) { return line.contains(text); });
}

int TunnelFixture::logsStartingWith(const QString &prefix) const
{
    return static_cast<int>(
        std::count_if(logs.cbegin(), logs.cend(), [&prefix](const QString &line) { return line.startsWith(prefix); }));
}

int runConnectChild()
{
    // The password comes on standard input; the stand-ins come through the inherited environment.
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    // readLine() keeps the newline and chopped(1) removes it, so the parent has to end the
    // password with one: "abc\n" gives "abc".
    const QString password = QString::fromUtf8(input.readLine()).chopped(1);
    // No fixture exists in this process, so it sets up its own messenger and plugin registry, in
    // the same order as SetUp.
    corvane::BinaryMessenger messenger;
    corvane::BinaryMessenger::setDefaultMessenger(&messenger);
    corvane::PluginRegistry registry(&messenger);
    corvane::CorvaneTunnelDesktopPlugin::registerWithRegistrar(
        registry.registrarForPlugin(QStringLiteral("CorvaneTunnelDesktopPlugin")));
    corvane::DesktopTunnelLimits limits;
    // SetUp puts the port into the environment, so the child uses the same listener port as the
    // test that started it.
    if (const int port = qEnvironmentVariableIntValue("CORVANE_TEST_TUN_LISTENER_PORT"); port > 0)
        limits.tunListenerPort = port;
    // The log goes to standard error, which leaves standard output to the one line that tells the
    // parent how the connect went.
    corvane::DesktopTunnel tunnel([](const corvane::LogArea &area, const QString &message) { std::cerr << area.decorate(message).toStdString() << std::endl; }, {}, limits);
    try {
        run(tunnel.connect({ .link = corvane::links::ShareLink::parse(localLink.toStdString()),
            .sudoPassword = password,
            .vlessUrl = localLink }));
    } catch (const std::exception &error) {
        std::cout << "failed: " << error.what() << std::endl;
        return 1;
    }
    // std::endl flushes; without that the line could stay in the buffer for good, since the
    // process never exits normally from here.
    std::cout << "connected" << std::endl;
    // Never returns, so no destructor takes the connection down. pause() runs no event loop
    // either: the session stays as it is until a signal ends the process.
    for (;;)
        pause();
}

int runDnsApplyChild()
{
    // The password comes on standard input, as it does for sudo.
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    // The same rule as in the connect child: the last character is cut off and has to be the
    // newline.
    const QString password = QString::fromUtf8(input.readLine()).chopped(1);
    QStringList lines;
    run(corvane::MacosDnsOverride::apply([&lines](const corvane::LogArea &area, const QString &message) { lines << area.decorateLocally(message); }, password));
    // Printed only after apply() has finished, so a parent that reads it knows that the override
    // is in place and can end the process from then on.
    std::cout << "applied" << std::endl;
    for (;;)
        pause();
}

} // namespace tunneltest
