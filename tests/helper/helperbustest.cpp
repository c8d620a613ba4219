// The helper program on a private system bus: who may do what (polkit), what reaches the
// backend, and how a session ends when its caller, its core, the helper or the bus goes away.

#include "helpertestbus.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QObject>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

namespace {

const QString kNotAuthorized = QStringLiteral("com.corvane.vps.Helper1.Error.NotAuthorized");
const QString kInvalidArgs = QStringLiteral("com.corvane.vps.Helper1.Error.InvalidArgs");
const QString kFailed = QStringLiteral("com.corvane.vps.Helper1.Error.Failed");
const QString kConnect = QStringLiteral("com.corvane.vps.connect");
const QString kDisconnect = QStringLiteral("com.corvane.vps.disconnect");
const QString kConfigure = QStringLiteral("com.corvane.vps.configure");

// Root-owned, in root-owned folders nobody else can write: what Debian ships in /usr/bin.
const QString kGoodCore = QStringLiteral("/usr/bin/true");
// The smallest configuration the tests send; the one place where its content matters is that it
// must come through Connect without a complaint.
const QString kConfig = QStringLiteral(R"({"inbounds":[],"outbounds":[{"protocol":"freedom"}]})");

// Collects the helper's two signals as one client connection receives them, so tests can compare
// what different clients get. Q_OBJECT in a .cpp file is the reason for the .moc include at the
// end.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    // Call it before the action that emits the signals, since earlier ones are not delivered
    // afterwards. The SLOT parameter lists must match the signals' D-Bus types, int and string or
    // two strings, or the subscription fails and this returns false.
    bool listen(QDBusConnection &client)
    {
        const QString service = QStringLiteral("com.corvane.vps.Helper");
        const QString path = QStringLiteral("/com/corvane/vps/Helper");
        const QString iface = QStringLiteral("com.corvane.vps.Helper1");
        return client.connect(service, path, iface, QStringLiteral("CoreExited"), this, SLOT(onCoreExited(int, QString)))
               && client.connect(service, path, iface, QStringLiteral("StatusChanged"), this,
                                 SLOT(onStatusChanged(QString, QString)));
    }

    QList<QPair<int, QString>> coreExits;
    QList<QPair<QString, QString>> statuses;

public slots:
    void onCoreExited(int code, const QString &lines) { coreExits.append({code, lines}); }
    void onStatusChanged(const QString &state, const QString &detail) { statuses.append({state, detail}); }
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, and here that has to be the test body. A missing program skips the test; other start
// errors fail it. It expects a fixture member called bus.
#define START_BUS(...)                                                                                                 \
    do {                                                                                                               \
        const QString why = bus.start(__VA_ARGS__);                                                                    \
        if (why.contains(QLatin1String("is not installed")))                                                           \
            GTEST_SKIP() << qPrintable(why);                                                                           \
        ASSERT_TRUE(why.isEmpty()) << qPrintable(why);                                                                 \
    } while (0)

// Common ground for the tests: one bus per test, since GoogleTest builds a new fixture object each
// time, and two shorthand calls. Sessions and records therefore do not carry over from one test to
// the next.
class HelperBusTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The helper is a separate process, so its output would not otherwise show up beside a
        // failed expectation.
        if (HasFailure())
            std::cerr << "--- helper output ---\n" << qPrintable(bus.helperOutput()) << "---\n";
    }

    // Sends a Connect that is valid in every argument, so its outcome depends on polkit and the
    // backend alone. Returns the reply unchecked, because some tests expect an error; the port can
    // be varied to tell two sessions apart.
    QDBusMessage connect(QDBusConnection &client, uint port = 20000)
    {
        return client.call(bus.connectArgs({QStringLiteral("192.0.2.10")}, port, false, kGoodCore, kConfig), QDBus::Block,
                           20000);
    }

    // Returns state and detail. When the call fails, the error text takes the place of the state,
    // so a comparison with "connected" or "disconnected" fails and shows the reason.
    QPair<QString, QString> status(QDBusConnection &client)
    {
        const QDBusMessage reply = bus.callHelper(client, QStringLiteral("Status"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return {QStringLiteral("<no answer: %1>").arg(reply.errorMessage()), {}};
        return {reply.arguments().at(0).toString(), reply.arguments().at(1).toString()};
    }

    HelperTestBus bus;
};

// ---- Who may do what -------------------------------------------------------------------

struct AuthCase
{
    const char *name;
    const char *method;
    const char *asked;   // the action the method must ask polkit about
    // The action whose rule the test sets. It differs from `asked` in the cases that prove one
    // permission does not stand in for another.
    const char *action;
    const char *verdict; // polkit's answer for `action`; every other action is refused
    // False starts the bus without polkit at all, which has to end in a refusal too.
    bool polkitOnBus;
    bool allowed;
    QStringList backendCalls; // what the call adds to the backend's record when allowed
};

// Lets GoogleTest print a case by name; without it a failure shows the struct's raw bytes.
std::ostream &operator<<(std::ostream &out, const AuthCase &c) { return out << c.name; }

class HelperAuthorizationTest : public HelperBusTest, public ::testing::WithParamInterface<AuthCase>
{
};

// Sets one polkit rule, makes one call and checks three things: the reply, what the backend's
// record gained, and what polkit was asked. A refused call must leave both the record and the
// reported status as they were.
TEST_P(HelperAuthorizationTest, OnlyWhatPolkitAllowsReachesTheBackend)
{
    const AuthCase c = GetParam();
    START_BUS(HelperTestBus::Options{.startPolkit = c.polkitOnBus});
    QDBusConnection client = bus.newClient();
    ASSERT_TRUE(client.isConnected());

    const QString method = QString::fromLatin1(c.method);
    // Disconnect and ResetState are tested with a session running, so that a call wrongly let
    // through would show up as a stopSession.
    const bool needsSession = method != QLatin1String("Connect");
    if (needsSession) {
        bus.setPolkit(kConnect, QStringLiteral("allow"));
        const QDBusMessage reply = connect(client);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        // Takes the permission back, so that only the rule set below can allow the call under
        // test.
        bus.setPolkit(kConnect, QStringLiteral("deny"));
    }
    // Snapshots are needed because start-up and the preparing Connect have already left entries in
    // both records.
    const QStringList callsBefore = bus.backendCallNames();
    const qsizetype requestsBefore = bus.polkitRequests().size();
    const QPair<QString, QString> statusBefore = status(client);

    bus.setPolkit(QString::fromLatin1(c.action), QString::fromLatin1(c.verdict));
    const QDBusMessage reply = method == QLatin1String("Connect") ? connect(client) : bus.callHelper(client, method);

    // Just the calls made since the snapshot. For an allowed ResetState this is stopSession and
    // then removeLeftovers, and the order counts.
    const QStringList added = bus.backendCallNames().mid(callsBefore.size());
    if (c.allowed) {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorName() + ' ' + reply.errorMessage());
        EXPECT_EQ(added, c.backendCalls);
    } else {
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), kNotAuthorized) << qPrintable(reply.errorMessage());
        EXPECT_TRUE(added.isEmpty()) << qPrintable(added.join(','));
        // The refusal must not end or alter a running session, nor turn "disconnected" into
        // "failed".
        EXPECT_EQ(status(client), statusBefore);
    }

    const QList<QJsonObject> requests = bus.polkitRequests();
    // With no polkit there is nothing to inspect, and the checks below would index an empty list.
    if (!c.polkitOnBus) {
        EXPECT_TRUE(requests.isEmpty());
        return;
    }
    // Exactly one more request. Status was called in between as well, so this also proves that
    // Status does not ask polkit. It is an ASSERT because last() needs an entry.
    ASSERT_EQ(requests.size(), requestsBefore + 1);
    const QJsonObject asked = requests.last();
    EXPECT_EQ(asked.value("signature").toString(), QStringLiteral("(sa{sv})sa{ss}us"));
    EXPECT_EQ(asked.value("action").toString(), QString::fromLatin1(c.asked));
    EXPECT_EQ(asked.value("subjectKind").toString(), QStringLiteral("system-bus-name"));
    // The subject carries the bus name and nothing else, so polkit identifies the caller by its
    // connection.
    EXPECT_EQ(asked.value("subjectKeys").toArray(), QJsonArray{QStringLiteral("name")});
    // The caller's unique name, as a plain string inside the variant.
    EXPECT_EQ(asked.value("subjectName").toString(), client.baseService());
    // A name wrapped in a second variant would be recorded under another type here, although its
    // text might look the same.
    EXPECT_EQ(asked.value("subjectNameType").toString(), QStringLiteral("QString"));
    EXPECT_EQ(asked.value("details").toInt(), 0);
    // Flag 1 is polkit's AllowUserInteraction: it may show a password prompt.
    EXPECT_EQ(asked.value("flags").toInt(), 1);
    EXPECT_EQ(asked.value("cancellationId").toString(), QString());
}

const QStringList kStart{QStringLiteral("startSession")};
const QStringList kStop{QStringLiteral("stopSession")};
// A reset with a session running first stops it and then clears what may be left.
const QStringList kReset{QStringLiteral("stopSession"), QStringLiteral("removeLeftovers")};

// The verdicts "challenge" and "error" are expected to refuse just as "deny" does. The lambda
// turns each case's name into the test name, so names must be unique and limited to characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Table, HelperAuthorizationTest,
    ::testing::Values(
        AuthCase{"ConnectAllowed", "Connect", "com.corvane.vps.connect", "com.corvane.vps.connect", "allow", true, true, kStart},
        AuthCase{"ConnectDenied", "Connect", "com.corvane.vps.connect", "com.corvane.vps.connect", "deny", true, false, {}},
        AuthCase{"ConnectNeedsAuthentication", "Connect", "com.corvane.vps.connect", "com.corvane.vps.connect", "challenge", true, false, {}},
        AuthCase{"ConnectPolkitFails", "Connect", "com.corvane.vps.connect", "com.corvane.vps.connect", "error", true, false, {}},
        AuthCase{"ConnectWithoutPolkit", "Connect", "com.corvane.vps.connect", "com.corvane.vps.connect", "allow", false, false, {}},
        // Allowing another action does not let a call through.
        AuthCase{"ConnectWithOnlyConfigureAllowed", "Connect", "com.corvane.vps.connect", "com.corvane.vps.configure", "allow", true, false, {}},
        AuthCase{"DisconnectAllowed", "Disconnect", "com.corvane.vps.disconnect", "com.corvane.vps.disconnect", "allow", true, true, kStop},
        AuthCase{"DisconnectDenied", "Disconnect", "com.corvane.vps.disconnect", "com.corvane.vps.disconnect", "deny", true, false, {}},
        AuthCase{"DisconnectNeedsAuthentication", "Disconnect", "com.corvane.vps.disconnect", "com.corvane.vps.disconnect", "challenge", true, false, {}},
        AuthCase{"DisconnectWithOnlyConnectAllowed", "Disconnect", "com.corvane.vps.disconnect", "com.corvane.vps.connect", "allow", true, false, {}},
        AuthCase{"ResetStateAllowed", "ResetState", "com.corvane.vps.configure", "com.corvane.vps.configure", "allow", true, true, kReset},
        AuthCase{"ResetStateDenied", "ResetState", "com.corvane.vps.configure", "com.corvane.vps.configure", "deny", true, false, {}},
        AuthCase{"ResetStatePolkitFails", "ResetState", "com.corvane.vps.configure", "com.corvane.vps.configure", "error", true, false, {}},
        AuthCase{"ResetStateWithOnlyDisconnectAllowed", "ResetState", "com.corvane.vps.configure", "com.corvane.vps.disconnect", "allow", true, false, {}}),
    [](const ::testing::TestParamInfo<AuthCase> &info) { return std::string(info.param.name); });

// ---- What Connect accepts ----------------------------------------------------------------

struct ArgumentCase
{
    const char *name;
    QStringList addresses;
    uint port;
    const char *core; // a path, or "@writable" for a root-owned core that others may write
    int configBytes;  // 0: a small valid configuration
    // A part of the error message, enough to tell that the call was refused for the intended
    // reason and not for another one.
    const char *complaint;
    // True when the arguments alone decide, so polkit must not be asked; false when polkit has to
    // agree first.
    bool checkedBeforePolkit;
};

std::ostream &operator<<(std::ostream &out, const ArgumentCase &c) { return out << c.name; }

class HelperArgumentTest : public HelperBusTest, public ::testing::WithParamInterface<ArgumentCase>
{
};

QStringList manyAddresses(int count)
{
    QStringList addresses;
    for (int i = 0; i < count; ++i)
        addresses.append(QStringLiteral("198.51.100.%1").arg(i + 1));
    return addresses;
}

// Sends one Connect with a single wrong argument and expects InvalidArgs with the matching
// complaint, no backend call and no change of state.
TEST_P(HelperArgumentTest, RefusedWithoutReachingTheBackend)
{
    const ArgumentCase c = GetParam();
    START_BUS({});
    // With everything allowed, a refusal can only come from the argument checks.
    bus.setPolkit(QStringLiteral("*"), QStringLiteral("allow"));

    QString core = QString::fromLatin1(c.core);
    if (core == QLatin1String("@writable")) {
        // The file belongs to whoever runs the test, so without root it would be refused for its
        // owner and not for its mode.
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can make a root-owned core for this case";
        // Everything about it is right but the mode: others may write it.
        ASSERT_TRUE(QDir(bus.dir()).mkpath(QStringLiteral("cores")));
        core = bus.dir() + QStringLiteral("/cores/xray");
        QFile file(core);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // In 0757 the last digit gives other users read, write and execute; the write bit is the
        // one under test.
        ASSERT_EQ(::chmod(QFile::encodeName(core).constData(), 0757), 0);
    }
    // The filler is not JSON. At 1024 * 1024 + 1 = 1048577 bytes it is one byte over the limit,
    // and the expected complaint is about size.
    const QString config = c.configBytes > 0 ? QString(c.configBytes, QLatin1Char('x')) : kConfig;

    QDBusConnection client = bus.newClient();
    const QDBusMessage reply = client.call(bus.connectArgs(c.addresses, c.port, true, core, config), QDBus::Block, 20000);

    EXPECT_EQ(reply.errorName(), kInvalidArgs);
    EXPECT_TRUE(reply.errorMessage().contains(QString::fromUtf8(c.complaint))) << qPrintable(reply.errorMessage());
    // Only the start-up cleanup is there: the refused call added nothing.
    EXPECT_EQ(bus.backendCallNames(), QStringList{QStringLiteral("removeLeftovers")});
    // This fixes the order of the checks: argument form first, then polkit, then the file system.
    EXPECT_EQ(bus.polkitRequests().size(), c.checkedBeforePolkit ? 0 : 1);
    EXPECT_EQ(status(client).first, QStringLiteral("disconnected"));
}

// Each row breaks one argument and keeps the others valid. The address and size rows sit just past
// their limits, 65 addresses and 1 MiB plus one byte; the test after the table covers the largest
// accepted values.
INSTANTIATE_TEST_SUITE_P(
    Table, HelperArgumentTest,
    ::testing::Values(
        ArgumentCase{"AddressOutOfRange", {QStringLiteral("192.0.2.300")}, 20000, "/usr/bin/true", 0, "not an IP address", true},
        ArgumentCase{"HostName", {QStringLiteral("vpn.example.com")}, 20000, "/usr/bin/true", 0, "not an IP address", true},
        ArgumentCase{"ShortIPv4", {QStringLiteral("192.0.2")}, 20000, "/usr/bin/true", 0, "not an IP address", true},
        ArgumentCase{"ScopedIPv6", {QStringLiteral("fe80::1%eth0")}, 20000, "/usr/bin/true", 0, "not an IP address", true},
        ArgumentCase{"TooManyAddresses", manyAddresses(65), 20000, "/usr/bin/true", 0, "too many server addresses", true},
        ArgumentCase{"PrivilegedPort", {QStringLiteral("192.0.2.1")}, 80, "/usr/bin/true", 0, "outside 1024-65535", true},
        ArgumentCase{"RelativeCorePath", {QStringLiteral("192.0.2.1")}, 20000, "usr/bin/true", 0, "not absolute", true},
        ArgumentCase{"CorePathGoesUp", {QStringLiteral("192.0.2.1")}, 20000, "/usr/bin/../bin/true", 0, "\"..\"", true},
        ArgumentCase{"HugeConfig", {QStringLiteral("192.0.2.1")}, 20000, "/usr/bin/true", 1024 * 1024 + 1, "larger than 1 MiB", true},
        // The file system is looked at only for callers polkit let through.
        ArgumentCase{"MissingCore", {QStringLiteral("192.0.2.1")}, 20000, "/usr/bin/no-such-core", 0, "cannot be found", false},
        ArgumentCase{"CoreWritableByOthers", {QStringLiteral("192.0.2.1")}, 20000, "@writable", 0, "writable by users other than root", false}),
    [](const ::testing::TestParamInfo<ArgumentCase> &info) { return std::string(info.param.name); });

// The accepting counterpart of the table above: the largest values in one call, with spellings the
// helper is expected to normalize before they reach the backend.
TEST_F(HelperBusTest, ValuesAtTheLimitsReachTheBackendIntact)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    QDBusConnection client = bus.newClient();

    // 62 generated addresses plus the two below make 64, one fewer than the refused 65.
    QStringList addresses = manyAddresses(62);
    addresses << QStringLiteral("2001:DB8:0:0::1") << QStringLiteral("::ffff:192.0.2.7");
    // 1 MiB of UTF-8 exactly, in two-byte letters.
    const QString config = QString(512 * 1024, QChar(0x044F));
    const QDBusMessage reply =
        client.call(bus.connectArgs(addresses, 65535, true, QStringLiteral("/usr//bin/./true"), config), QDBus::Block, 20000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());

    // The latest entry is the session start; the next line confirms that before its fields are
    // read.
    const QJsonObject started = bus.backendCalls().last();
    ASSERT_EQ(started.value("call").toString(), QStringLiteral("startSession"));
    QStringList expected = manyAddresses(62);
    // IPv6 text is expected in its shortest lower-case form, and an IPv4 address mapped into IPv6
    // as plain IPv4.
    expected << QStringLiteral("2001:db8::1") << QStringLiteral("192.0.2.7");
    QStringList got;
    for (const QJsonValue &value : started.value("serverAddresses").toArray())
        got.append(value.toString());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(started.value("tproxyPort").toInt(), 65535);
    EXPECT_TRUE(started.value("ipv6Enabled").toBool());
    // Sent as "/usr//bin/./true": the doubled slash and the "." are gone.
    EXPECT_EQ(started.value("corePath").toString(), QStringLiteral("/usr/bin/true"));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of half a million
    // letters each.
    EXPECT_TRUE(started.value("coreConfig").toString() == config);
    // While a session runs, the detail is the unique bus name of the client that owns it.
    EXPECT_EQ(status(client), qMakePair(QStringLiteral("connected"), client.baseService()));
}

// ---- How sessions end --------------------------------------------------------------------

TEST_F(HelperBusTest, CoreExitReachesTheCallerAloneAndEndsTheSession)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    QDBusConnection owner = bus.newClient();
    QDBusConnection bystander = bus.newClient();
    SignalRecorder ownerSignals;
    SignalRecorder bystanderSignals;
    // Both clients subscribe before the session exists, so neither can miss a signal.
    ASSERT_TRUE(ownerSignals.listen(owner));
    ASSERT_TRUE(bystanderSignals.listen(bystander));
    ASSERT_EQ(connect(owner).type(), QDBusMessage::ReplyMessage);

    // More than the signal carries: only the end arrives.
    const QString lines = QString(40000, QLatin1Char('a')) + QStringLiteral("\nfailed to start: bad config\n");
    bus.makeCoreExit(23, lines);

    // The signal arrives through this process's event loop, so the test has to let the loop run
    // while it waits.
    ASSERT_TRUE(spinUntil([&] { return !ownerSignals.coreExits.isEmpty(); }));
    EXPECT_EQ(ownerSignals.coreExits.first().first, 23);
    // The limit is 16 * 1024 = 16384 characters. The closing text with its two line breaks takes
    // 29, so 16355 letters "a" come before it.
    EXPECT_EQ(ownerSignals.coreExits.first().second, lines.right(16 * 1024));
    ASSERT_TRUE(spinUntil([&] {
        return !bystanderSignals.statuses.isEmpty() && bystanderSignals.statuses.last().first == QLatin1String("failed");
    }));
    // Proving that something does not arrive takes time: a misdirected CoreExited gets 300 ms to
    // show up.
    spinFor(300);
    EXPECT_TRUE(bystanderSignals.coreExits.isEmpty()) << "the core's output went to someone else";
    // Everybody may learn the exit code, but not the core's output, which went to the owner alone.
    EXPECT_TRUE(bystanderSignals.statuses.last().second.contains(QLatin1String("23")));
    EXPECT_FALSE(bystanderSignals.statuses.last().second.contains(QLatin1String("bad config")));

    // The session is stopped even though the core has already gone, so what was set up around it
    // is taken down as well.
    EXPECT_EQ(bus.backendCallNames(), (QStringList{QStringLiteral("removeLeftovers"), QStringLiteral("startSession"),
                                                   QStringLiteral("coreExited"), QStringLiteral("stopSession")}));
    EXPECT_EQ(status(bystander).first, QStringLiteral("failed"));
}

TEST_F(HelperBusTest, CallerLeavingTheBusEndsItsSession)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    // dbus-send connects, asks, and exits: its connection goes as a dead program's would.
    const HelperTestBus::Run run = bus.dbusSend(
        {QStringLiteral("--dest=com.corvane.vps.Helper"), QStringLiteral("/com/corvane/vps/Helper"),
         QStringLiteral("com.corvane.vps.Helper1.Connect"), QStringLiteral("array:string:192.0.2.10"),
         QStringLiteral("uint16:20000"), QStringLiteral("boolean:false"), QStringLiteral("string:") + kGoodCore,
         QStringLiteral("string:") + kConfig});
    // A zero exit code means Connect was answered before dbus-send left, so a session really
    // existed.
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.output);

    ASSERT_TRUE(spinUntil([&] { return bus.backendCallNames().contains(QLatin1String("stopSession")); }))
        << qPrintable(bus.backendCallNames().join(','));
    // The complete list shows that the session was stopped once and not started again.
    EXPECT_EQ(bus.backendCallNames(), (QStringList{QStringLiteral("removeLeftovers"), QStringLiteral("startSession"),
                                                   QStringLiteral("stopSession")}));
    QDBusConnection client = bus.newClient();
    EXPECT_EQ(status(client), qMakePair(QStringLiteral("disconnected"), QStringLiteral("the program that connected left the bus")));
}

TEST_F(HelperBusTest, ASecondConnectReplacesTheSessionAndTheFirstCallerNoLongerCounts)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    QDBusConnection first = bus.newClient();
    // The two ports differ so that the record shows which Connect a startSession belongs to.
    ASSERT_EQ(connect(first, 20000).type(), QDBusMessage::ReplyMessage);
    QDBusConnection second = bus.newClient();
    ASSERT_EQ(connect(second, 20001).type(), QDBusMessage::ReplyMessage);

    const QList<QJsonObject> calls = bus.backendCalls();
    // Cleanup, first start, stop, second start. An ASSERT, because entries 2 and 3 are read next.
    ASSERT_EQ(calls.size(), 4);
    // The old session is stopped before the new one starts, so the two never overlap in the
    // backend.
    EXPECT_EQ(calls[2].value("call").toString(), QStringLiteral("stopSession"));
    EXPECT_EQ(calls[3].value("call").toString(), QStringLiteral("startSession"));
    EXPECT_EQ(calls[3].value("tproxyPort").toInt(), 20001);
    EXPECT_EQ(status(second), qMakePair(QStringLiteral("connected"), second.baseService()));

    // The first caller leaving touches nothing now.
    const QString firstName = first.baseService();
    // Connections are reference counted: this drops the test's own handle and the next line drops
    // Qt's named one. While either remained, the client would stay on the bus.
    first = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("corvane-test-client-1"));
    // Asks the bus itself, over another connection, whether the name has gone; until then the
    // helper could not have noticed.
    ASSERT_TRUE(spinUntil([&] {
        QDBusConnection probe(QStringLiteral("corvane-test-admin"));
        return !probe.interface()->isServiceRegistered(firstName).value();
    }));
    // Gives the helper time to react wrongly. The record must then still hold the same 4 calls.
    spinFor(300);
    EXPECT_EQ(bus.backendCalls().size(), 4);
    EXPECT_EQ(status(second).first, QStringLiteral("connected"));

    // The second one leaving does.
    second = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("corvane-test-client-2"));
    // The fifth call is the stop for the second caller, which now owns the session.
    ASSERT_TRUE(spinUntil([&] { return bus.backendCalls().size() == 5; }));
    EXPECT_EQ(bus.backendCallNames().last(), QStringLiteral("stopSession"));
}

TEST_F(HelperBusTest, FailedStartIsReportedAndLeavesNoSession)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    // Set before Connect, so polkit allows the call and the start itself is what fails.
    bus.failNextStarts(QStringLiteral("nftables refused the table"));
    QDBusConnection client = bus.newClient();

    const QDBusMessage reply = connect(client);
    EXPECT_EQ(reply.errorName(), kFailed);
    // The backend's text reaches the caller unchanged, and the status repeats it for those who ask
    // later.
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("nftables refused the table"));
    EXPECT_EQ(status(client), qMakePair(QStringLiteral("failed"), QStringLiteral("nftables refused the table")));

    // No session, so the caller leaving stops nothing.
    client = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("corvane-test-client-1"));
    // Time for the helper to see the client go. A failed start that still counted as a session
    // would now produce a stopSession.
    spinFor(500);
    EXPECT_FALSE(bus.backendCallNames().contains(QLatin1String("stopSession")));
}

// Polkit's answer can take as long as a person needs to type a password. The test holds that
// answer back and checks that the helper serves another client in the meantime.
TEST_F(HelperBusTest, KeepsAnsweringWhilePolkitThinks)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("hold"));
    QDBusConnection waiting = bus.newClient();
    // Asynchronous, because a blocking call would stop this test from changing the rule that
    // releases it.
    QDBusPendingCall pending =
        waiting.asyncCall(bus.connectArgs({QStringLiteral("192.0.2.10")}, 20000, false, kGoodCore, kConfig), 30000);
    // Waits until the question has reached polkit; before that, an unfinished call would prove
    // nothing.
    ASSERT_TRUE(spinUntil([&] { return !bus.polkitRequests().isEmpty(); }));

    QDBusConnection other = bus.newClient();
    EXPECT_EQ(status(other).first, QStringLiteral("disconnected"));
    EXPECT_FALSE(pending.isFinished());
    // Nothing may start on the strength of a question that is still open.
    EXPECT_FALSE(bus.backendCallNames().contains(QLatin1String("startSession")));

    bus.setPolkit(kConnect, QStringLiteral("allow"));
    ASSERT_TRUE(spinUntil([&] { return pending.isFinished(); }));
    EXPECT_FALSE(pending.isError()) << qPrintable(pending.error().message());
    EXPECT_EQ(status(other).first, QStringLiteral("connected"));
}

// ---- How the helper itself ends ----------------------------------------------------------

TEST_F(HelperBusTest, KilledHelperIsStartedAgainByTheBusAndClearsLeftovers)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    QDBusConnection client = bus.newClient();
    ASSERT_EQ(connect(client).type(), QDBusMessage::ReplyMessage);
    // Kept to tell the old process from the one the bus starts later.
    const qint64 firstPid = bus.helper().processId();

    ::kill(static_cast<pid_t>(firstPid), SIGKILL);
    ASSERT_TRUE(bus.helper().waitForFinished(5000));
    // Wait for the name to be free; otherwise the next call could still be addressed to the dead
    // owner.
    ASSERT_TRUE(spinUntil([&] { return !bus.helperOnBus(); }));

    // The next call starts it through the bus's activation file.
    EXPECT_EQ(status(client), qMakePair(QStringLiteral("disconnected"), QString()));
    // The pid comes from the bus, since the new process is the bus's child and not the one the
    // test started.
    const qint64 secondPid = bus.helperPidOnBus();
    EXPECT_NE(secondPid, 0);
    EXPECT_NE(secondPid, firstPid);

    const QList<QJsonObject> calls = bus.backendCalls();
    // Cleanup, start, cleanup. No stopSession, since SIGKILL leaves the process no chance to run
    // one; the new helper's cleanup has to make up for that.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[2].value("call").toString(), QStringLiteral("removeLeftovers"));
    // The pid proves that the cleanup came from the new process.
    EXPECT_EQ(calls[2].value("pid").toInteger(), secondPid);
}

TEST_F(HelperBusTest, ASecondHelperLeavesTheRunningSessionAlone)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    QDBusConnection client = bus.newClient();
    ASSERT_EQ(connect(client).type(), QDBusMessage::ReplyMessage);
    const QStringList before = bus.backendCallNames();

    QProcess second;
    // The same environment leads the second helper to the same bus and the same backend record.
    second.setProcessEnvironment(bus.helper().processEnvironment());
    second.start(QStringLiteral(CORVANE_HELPER_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    // It has to give up with an error because the name is taken, and before it touches anything.
    EXPECT_EQ(second.exitCode(), 1);
    // No cleanup, no stop: the session of the one that owns the name goes on.
    EXPECT_EQ(bus.backendCallNames(), before);
    EXPECT_EQ(status(client).first, QStringLiteral("connected"));
}

TEST_F(HelperBusTest, SigtermEndsTheSessionFirst)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    QDBusConnection client = bus.newClient();
    ASSERT_EQ(connect(client).type(), QDBusMessage::ReplyMessage);

    bus.helper().terminate();
    // The process is waited for first, so the record is complete when it is read below.
    ASSERT_TRUE(bus.helper().waitForFinished(10000));
    EXPECT_EQ(bus.helper().exitStatus(), QProcess::NormalExit);
    // An ordered stop counts as success; the test that kills the bus expects 1 for the same
    // cleanup.
    EXPECT_EQ(bus.helper().exitCode(), 0);
    EXPECT_EQ(bus.backendCallNames().last(), QStringLiteral("stopSession"));
}

TEST_F(HelperBusTest, LosingTheBusEndsTheSession)
{
    START_BUS({});
    bus.setPolkit(kConnect, QStringLiteral("allow"));
    {
        QDBusConnection client = bus.newClient();
        ASSERT_EQ(connect(client).type(), QDBusMessage::ReplyMessage);
    }
    bus.killBus();
    ASSERT_TRUE(bus.helper().waitForFinished(10000));
    // A lost bus is reported as a failure, but the session is still stopped first.
    EXPECT_EQ(bus.helper().exitCode(), 1);
    EXPECT_EQ(bus.backendCallNames().last(), QStringLiteral("stopSession"));
}

TEST_F(HelperBusTest, LeavesWhenIdleButNotDuringASession)
{
    // Idle time is cut to 1.5 seconds to keep the test short.
    START_BUS(HelperTestBus::Options{.idleMs = 1500});
    bus.setPolkit(QStringLiteral("*"), QStringLiteral("allow"));
    QDBusConnection client = bus.newClient();
    ASSERT_EQ(connect(client).type(), QDBusMessage::ReplyMessage);

    // 4000 ms is more than two idle periods, so a helper that ignored its session would have left
    // by now.
    spinFor(4000);
    ASSERT_EQ(bus.helper().state(), QProcess::Running) << "left with a session running";

    ASSERT_EQ(bus.callHelper(client, QStringLiteral("Disconnect")).type(), QDBusMessage::ReplyMessage);
    // Once the session is gone the idle time applies again; the allowance is ten times as long to
    // tolerate a slow machine.
    ASSERT_TRUE(bus.helper().waitForFinished(15000)) << "still there long after the session ended";
    EXPECT_EQ(bus.helper().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bus.helper().exitCode(), 0);
    // Leaving after Disconnect adds no second stopSession.
    EXPECT_EQ(bus.backendCallNames(), (QStringList{QStringLiteral("removeLeftovers"), QStringLiteral("startSession"),
                                                   QStringLiteral("stopSession")}));
}

// ---- The bus policy, as another user -----------------------------------------------------

TEST_F(HelperBusTest, ShippedBusPolicyLetsAnyoneCallButOnlyRootOwnTheName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    if (HelperTestBus::findProgram(QStringLiteral("dbus-send")).isEmpty()
        || HelperTestBus::findProgram(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "dbus-send (dbus-bin) or setpriv (util-linux) is missing";
    START_BUS({});
    // The numeric id of "nobody" on Debian, a user with no rights of its own.
    const QString nobody = QStringLiteral("65534");
    const QString helper = QStringLiteral("--dest=com.corvane.vps.Helper");
    const QString path = QStringLiteral("/com/corvane/vps/Helper");

    // Another user may not take the helper's name (the helper running as root holds it).
    HelperTestBus::Run run = bus.dbusSend({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus.RequestName"),
                                           QStringLiteral("string:com.corvane.vps.Helper"), QStringLiteral("uint32:4")},
                                          nobody);
    EXPECT_NE(run.exitCode, 0);
    // The error name matters: AccessDenied comes from the bus policy, while a name that is merely
    // taken would be answered without an error.
    EXPECT_TRUE(run.output.contains(QLatin1String("org.freedesktop.DBus.Error.AccessDenied"))) << qPrintable(run.output);

    run = bus.dbusSend({helper, path, QStringLiteral("com.corvane.vps.Helper1.Status")}, nobody);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);
    // Reading the state is open to everyone; the session-changing methods have to pass polkit.
    EXPECT_TRUE(run.output.contains(QLatin1String("\"disconnected\""))) << qPrintable(run.output);

    run = bus.dbusSend({helper, path, QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect")}, nobody);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);
    EXPECT_TRUE(run.output.contains(QLatin1String("<interface name=\"com.corvane.vps.Helper1\">")));

    run = bus.dbusSend({helper, path, QStringLiteral("org.freedesktop.DBus.Peer.Ping")}, nobody);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);

    // Interfaces the policy does not open are closed by the bus itself.
    run = bus.dbusSend({helper, path, QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), QStringLiteral("string:")},
                       nobody);
    // The bus refuses this itself, so the request never reaches the helper.
    EXPECT_TRUE(run.output.contains(QLatin1String("org.freedesktop.DBus.Error.AccessDenied"))) << qPrintable(run.output);

    // A call that changes something gets through the bus, and then polkit says no.
    run = bus.dbusSend({helper, path, QStringLiteral("com.corvane.vps.Helper1.Disconnect")}, nobody);
    EXPECT_TRUE(run.output.contains(kNotAuthorized)) << qPrintable(run.output);
    // One request in total, so Status, Introspect and Ping from the earlier steps asked polkit
    // nothing.
    ASSERT_EQ(bus.polkitRequests().size(), 1);
    EXPECT_EQ(bus.polkitRequests().first().value("action").toString(), kDisconnect);
}

// Client code can be generated from this description, so names, types and directions are compared
// literally. A renamed parameter would fail here even though calls by position still work.
TEST_F(HelperBusTest, IntrospectionNamesTheArguments)
{
    START_BUS({});
    QDBusConnection client = bus.newClient();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.corvane.vps.Helper"), QStringLiteral("/com/corvane/vps/Helper"),
                                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    const QDBusMessage reply = client.call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const QString xml = reply.arguments().value(0).toString();
    // The type letters are D-Bus codes: "as" a list of strings, "q" a 16-bit unsigned number, "b"
    // a boolean, "s" a string, "i" a 32-bit number. EXPECT lets the loop go on, so one run lists
    // all missing entries.
    for (const char *expected :
         {"<arg name=\"serverAddresses\" type=\"as\" direction=\"in\"/>", "<arg name=\"tproxyPort\" type=\"q\" direction=\"in\"/>",
          "<arg name=\"ipv6Enabled\" type=\"b\" direction=\"in\"/>", "<arg name=\"corePath\" type=\"s\" direction=\"in\"/>",
          "<arg name=\"coreConfig\" type=\"s\" direction=\"in\"/>", "<method name=\"Disconnect\"/>",
          "<method name=\"ResetState\"/>", "<arg name=\"state\" type=\"s\" direction=\"out\"/>",
          "<arg name=\"detail\" type=\"s\" direction=\"out\"/>", "<signal name=\"CoreExited\">",
          "<arg name=\"exitCode\" type=\"i\"/>", "<arg name=\"lastLines\" type=\"s\"/>", "<signal name=\"StatusChanged\">"})
        EXPECT_TRUE(xml.contains(QLatin1String(expected))) << expected;
}

} // namespace

} // namespace corvane::test

#include "helperbustest.moc"
