/*
 * Builds the world that the tunnel service tests run in and records what the service does to it.
 * SetUp fills a fresh registry and connects the signals to plain lists, makeService then creates
 * the service from that registry, and TearDown releases it all again. A test usually stores a
 * catalogue, picks a server, decides how dialogs are answered, and then connects. The helpers wait
 * for asynchronous work to end, so their effects can be checked on the next line. SetUp must have
 * run before any of them, and makeService before connectToEnd or disconnectToEnd.
 */
#include "tunnelservicetestsupport.h"

#include "engine/tunconfig.h"
#include "support/appwiring.h"

#include "base/serviceregistry.h"
#include "app/data/connectionhistoryrepository.h"
#include "app/data/fastestserverresolver.h"
#include "app/data/memorycredentialstore.h"
#include "app/data/servermapper.h"
#include "app/data/serverpriorityrepository.h"
#include "app/data/storedsubscription.h"
#include "app/data/subscriptionrepository.h"
#include "app/data/vpnrepository.h"
#include "app/platform/http/apiclient.h"
#include "app/platform/http/httpclient.h"
#include "app/presentation/dialogs/passworddialogprompt.h"
#include "app/services/history/usagestatsrepository.h"
#include "app/services/logging/applogbuffer.h"

#include "support/eventloop.h"

#include <QTcpServer>

using namespace corvane;

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// VpnState. Without it a failed comparison would print raw bytes.
void corvane::PrintTo(const VpnState &state, std::ostream *os)
{
    *os << "VpnState(" << (state.isConnected() ? "connected" : "disconnected")
        << (state.isConnecting() ? ", connecting" : "") << (state.isDisconnecting() ? ", disconnecting" : "") << ')';
}

namespace tunnelservicetest {

namespace {

// Listening without a port number lets the system choose a free one. The server closes when it
// goes out of scope, so the returned port has no listener.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// The returned object is only a token. Deleting it cancels nothing here, because the callback
// stays in `armed`; that is how a test can fire a timer the service has already dropped.
std::unique_ptr<QObject> ManualTimers::start(
    std::chrono::milliseconds interval, bool repeat, std::function<void()> fire)
{
    armed.append({ interval, repeat, std::move(fire) });
    return std::make_unique<QObject>();
}

// Returns copies, so firing one may arm further timers without disturbing the caller's list.
// Durations compare across units: a request for 20s matches a timer armed with 20000 ms.
QList<ManualTimers::Armed> ManualTimers::oneShots(std::chrono::milliseconds interval) const
{
    QList<Armed> found;
    for (const Armed &timer : armed)
        if (!timer.repeat && timer.interval == interval)
            found.append(timer);
    return found;
}

void TunnelServiceFixture::SetUp()
{
    TunnelFixture::SetUp();
    ASSERT_TRUE(storageDir.isValid());
    AppLogBuffer::instance().resetForTests();
    ServiceRegistry &r = services();
    r.resetForTests();

    // The virtual call happens in SetUp and not in a constructor, so a derived fixture's own
    // password store is used.
    local = std::make_shared<LocalDataSource>(
        std::make_shared<SettingsKeyValueStore>(storageDir.filePath(QStringLiteral("prefs.ini"))),
        makeCredentialStore());
    auto api = std::make_shared<ApiClient>(std::make_shared<HttpClient>());
    auto subscriptions = std::make_shared<SubscriptionRepository>(local, api);
    ServerPriorityRepository::Options priority;
    // Nothing listens on this port, so a request for server priorities fails on the local machine
    // and never reaches a real server.
    priority.endpoint
        = *ServerPriorityRepository::endpointUnder(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    navigator = std::make_shared<AppNavigator>();
    vpn = std::make_shared<VpnBloc>();
    selection = std::make_shared<ServerSelectionBloc>(local, subscriptions);
    history = std::make_shared<ConnectionHistoryService>(
        std::make_shared<ConnectionHistoryRepository>(local), std::make_shared<UsageStatsRepository>());

    r.registerSingleton<AppNavigator>(navigator);
    r.registerSingleton<LocalDataSource>(local);
    r.registerSingleton<SubscriptionRepository>(subscriptions);
    r.registerSingleton<FastestServerResolver>(std::make_shared<FastestServerResolver>(
        std::make_shared<ServerPriorityRepository>(api, priority), subscriptions));
    r.registerSingleton<VpnBloc>(vpn);
    r.registerSingleton<ServerSelectionBloc>(selection);
    r.registerSingleton<ConnectionHistoryService>(history);
    r.registerSingleton<AdminPasswordPrompt>(std::make_shared<PasswordDialogPrompt>(navigator));
    history->start(vpn);

    navigator->setAttached(true);
    // The emitter is also the context object, so these connections end with it. The lambdas write
    // into the fixture, which therefore has to outlive the emitters.
    QObject::connect(navigator.get(), &AppNavigator::messageRequested, navigator.get(),
        [this](const QString &text) { messages.append(text); });
    // The id is recorded before the hold check, so a held dialog can be completed later by the
    // test. Otherwise the answer is given inside the signal itself, and a missing answer becomes
    // an invalid QVariant, which counts as Cancel.
    QObject::connect(navigator.get(), &AppNavigator::modalRequested, navigator.get(),
        [this](int id, const QUrl &dialog, const QVariantMap &) {
            EXPECT_EQ(dialog, PasswordDialogPrompt::dialog);
            dialogs.append(id);
            if (holdDialogs_)
                return;
            navigator->completeModal(id, dialogAnswer_ ? QVariant(*dialogAnswer_) : QVariant());
        });
    QObject::connect(
        vpn.get(), &VpnBloc::stateChanged, vpn.get(), [this](const VpnState &state) { vpnStates.append(state); });
    QObject::connect(selection.get(), &ServerSelectionBloc::stateChanged, selection.get(),
        [this](const ServerSelectionState &state) { catalogStatuses.append(state.status()); });
    QObject::connect(history.get(), &ConnectionHistoryService::sessionStored, history.get(),
        [this](const ConnectionSession &session) { sessions.append(session); });
}

std::shared_ptr<CredentialStore> TunnelServiceFixture::makeCredentialStore()
{
    return std::make_shared<MemoryCredentialStore>();
}

// The registry shares ownership of these objects, so resetting the members alone would not release
// them. The service goes first because it works with the others, and the base fixture is torn down
// last.
void TunnelServiceFixture::TearDown()
{
    service_.reset();
    services().resetForTests();
    history.reset();
    selection.reset();
    vpn.reset();
    navigator.reset();
    local.reset();
    AppLogBuffer::instance().resetForTests();
    TunnelFixture::TearDown();
}

std::shared_ptr<TunnelService> TunnelServiceFixture::makeService(TunnelServiceOptions options)
{
    // Replaces the port only when the caller left the default and the base fixture has one of its
    // own. A port chosen by a test is kept.
    if (options.engineLimits.tunListenerPort == TunConfig::listenerPort && tunListenerPort() != 0)
        options.engineLimits.tunListenerPort = tunListenerPort();
    service_ = test::tunnelServiceFromRegistry(std::move(options));
    services().registerSingleton<TunnelService>(service_);
    return service_;
}

// The clock function captures the address of the fixture's clock, so moving `clock.now` is seen by
// the service at once. A service made with these options must not outlive the fixture.
TunnelServiceOptions TunnelServiceFixture::manualOptions()
{
    TunnelServiceOptions options;
    options.timers = timers;
    options.clock = clock.function();
    return options;
}

// Saving alone does not change the selection state; the loaded event makes it read the repository.
// The expiry lies 30 days ahead, so the record is not yet out of date. Callers take their server
// from the returned list.
QList<Server> TunnelServiceFixture::storeCatalogue(const QStringList &links)
{
    const StoredSubscription record(links, QDateTime::currentDateTimeUtc().addDays(30), SubscriptionSource::manual,
        std::nullopt, std::nullopt, std::nullopt);
    test::await(services().get<SubscriptionRepository>()->save(record));
    test::await(selection->handle(ServerSelectionLoaded {}));
    return selection->state().servers();
}

void TunnelServiceFixture::pick(const Server &server)
{
    test::await(selection->handle(ServerPicked { server }));
}

void TunnelServiceFixture::storePassword(const QString &value)
{
    test::await(local->setSudoPassword(value));
}

std::optional<QString> TunnelServiceFixture::storedPassword()
{
    return test::await(local->getSudoPassword());
}

// The started event comes first, since the connecting state is set by the event and not by this
// helper. Waiting for connect() needs a dialog that gets answered, or a stored password; with
// dialogs held it would not return.
void TunnelServiceFixture::connectToEnd()
{
    vpn->add(ConnectingStarted {});
    test::await(service_->connect());
}

void TunnelServiceFixture::disconnectToEnd()
{
    vpn->add(DisconnectingStarted {});
    test::await(service_->disconnect());
}

// Counts whole-message matches only. SetUp empties the log buffer, so entries of earlier tests are
// not counted.
int TunnelServiceFixture::logCount(const QString &message) const
{
    int n = 0;
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        n += entry.message == message ? 1 : 0;
    return n;
}

bool TunnelServiceFixture::logHas(const QString &prefix) const
{
    // The snapshot is kept in a variable so that both iterators come from the same list.
    const QList<AppLogEntry> entries = AppLogBuffer::instance().snapshot();
    return std::any_of(entries.cbegin(), entries.cend(),
        [&prefix](const AppLogEntry &entry) { return entry.message.startsWith(prefix); });
}

// The remark is the link's fragment and has to be percent-encoded: "de: Frankfurt" becomes
// "de%3A%20Frankfurt".
QString TunnelServiceFixture::localServer(const QString &remark)
{
    return QStringLiteral("vless://11111111-2222-3333-4444-555555555555@127.0.0.1:443"
                          "?type=tcp&security=none&encryption=none#")
        + QString::fromUtf8(QUrl::toPercentEncoding(remark));
}

} // namespace tunnelservicetest
