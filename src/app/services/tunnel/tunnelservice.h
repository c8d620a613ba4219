#pragma once

#include "app/data/server.h"
#include "app/services/tunnel/tunneltimers.h"
#include "engine/desktoptunnel.h"
#include "engine/tunnelengine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AdminPasswordPrompt;
class AppNavigator;
class ConnectionHistoryService;
class FastestServerResolver;
class ServerSelectionBloc;
class VpnBloc;
class VpnRepository;

// What the tunnel service works with, handed over at start-up. The prompt and the navigator may
// be null (no dialog, no message bar); the rest is required.
struct TunnelServiceDependencies
{
    std::shared_ptr<VpnRepository> settings;
    std::shared_ptr<VpnBloc> vpn;
    std::shared_ptr<ServerSelectionBloc> selection;
    std::shared_ptr<FastestServerResolver> fastest;
    std::shared_ptr<ConnectionHistoryService> history;
    std::shared_ptr<AdminPasswordPrompt> passwordPrompt {};
    std::shared_ptr<AppNavigator> navigator {};
};

// How long the tunnel service lets a request keep the interface busy, and what it runs its
// timers on. The defaults are the product's; tests shorten them or drive the timers by hand.
struct TunnelServiceOptions
{
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Makes the platform's engine with the service's two callbacks. Start-up chooses it once;
    // none means the macOS engine (DesktopTunnel) with `engineLimits`.
    using EngineFactory = std::function<std::shared_ptr<TunnelEngine>(
        TunnelEngine::LogCallback onLog, TunnelEngine::StatusCallback onStatus)>;

    std::chrono::milliseconds connectFallback { 20000 }; // resolving the server, the password dialog
    std::chrono::milliseconds engineFallback { 60000 }; // inside the engine's connect
    std::chrono::milliseconds disconnectFallback { 5000 };
    std::chrono::milliseconds disconnectSettle { 1000 }; // after the engine's disconnect returned
    std::chrono::milliseconds probeLimit { 11000 };
    std::chrono::milliseconds tickInterval { 1000 }; // of the connection-time text
    std::chrono::milliseconds credentialLimit { 5000 }; // a password store that does not answer
    DesktopTunnelLimits engineLimits {};
    EngineFactory engineFactory {};
    std::shared_ptr<TunnelTimers> timers = std::make_shared<TunnelTimers>();
    Clock clock = &std::chrono::steady_clock::now;
};

// Turns connect and disconnect requests of the screens and deep links into calls of the desktop
// tunnel engine, keeps VpnBloc in step with what the engine reports, releases a busy interface
// after a time limit, tells the user the outcome in a message bar, and keeps the connection-time
// text. One per process, made at start-up; the connect card reaches it through
// VpnConnectionView.
//
// Callers add ConnectingStarted / DisconnectingStarted to VpnBloc first, then call connect() /
// disconnect(); both never raise and report through VpnState.
class TunnelService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationTextChanged)

public:
    explicit TunnelService(
        TunnelServiceDependencies dependencies, TunnelServiceOptions options = {}, QObject *parent = nullptr);
    ~TunnelService() override;

    QCoro::Task<> connect();
    QCoro::Task<> disconnect();
    // Completes at once: the desktop engine reports every change by itself.
    QCoro::Task<> syncStatus();

    // The delay through a throw-away core for `link` in milliseconds, or -1 when the server did
    // not answer within the limit or the probe failed. Never raises.
    QCoro::Task<int> probeConfigUrl(QString link);
    // A group of links measured together by the engine, each result told as it arrives. Ends
    // when all are told or `stop` fired; never raises.
    QCoro::Task<> probeConfigUrls(QStringList links, ProbeObserver observer, std::shared_ptr<ProbeStop> stop);

    // "hh:mm:ss" since the tunnel came up; "00:00:00" while it is down.
    const QString &durationText() const { return durationText_; }
    // Bumped by every connect and disconnect; a fall-back acts only while its number is current.
    int operationSeq() const { return operationSeq_; }
    TunnelEngine &engine() const { return *engine_; }

    // The connect control: disconnect when the link is up, connect otherwise. Not awaited.
    Q_INVOKABLE void toggleConnection();
    // syncStatus() for screens that come back to the foreground. Not awaited.
    Q_INVOKABLE void resyncStatus();

    // Hours (not limited), minutes and seconds, each at least two digits: "100:02:03".
    static QString formatConnectionDuration(std::chrono::milliseconds duration);
    // The rule-set tags for stored routing categories: each category's tags in order, each tag
    // once, unknown categories skipped.
    static QStringList singboxRuleSetTagsForCategories(const QStringList &categories);
    static QStringList singboxRuleSetTagsForCategory(const QString &category);
    // The message bar text for a failed connect.
    static QString connectFailureMessage(std::exception_ptr error);
    // What stopped, as the messages about a lost or failed tunnel name it.
    static QString lossText(const TunnelLoss &loss);

Q_SIGNALS:
    void durationTextChanged();

private:
    void initialize();
    QCoro::Task<std::optional<Server>> resolveTargetServer();
    QCoro::Task<std::optional<QString>> promptSudoPassword();
    // At start-up: undoes what an earlier run left behind (cores, DNS).
    QCoro::Task<> recoverEarlierSession();
    // None when nothing is stored or the store cannot be read in time.
    QCoro::Task<std::optional<QString>> readStoredPassword();
    // False when the store failed or did not answer in time.
    QCoro::Task<bool> rememberPassword(QString password);
    QCoro::Task<> runConnect(int seq);
    void scheduleBusyFallback(
        std::function<bool()> condition, std::function<void()> action, int seq, std::chrono::milliseconds delay);
    void scheduleConnectFallback(int seq, std::chrono::milliseconds delay);
    void scheduleDisconnectFallback(int seq, std::chrono::milliseconds delay);
    void cancelOpFallback();
    void onDesktopStatusChanged(const DesktopTunnelStatus &status);
    void startDesktopDurationTicker();
    void stopDesktopDurationTicker();
    void setDurationText(const QString &text);
    void showSnackBar(const QString &text);
    void showAddKeyFirstSnackBar();
    void showPriorityNetworkSnackBar();
    void showConnectTimeoutSnackBar();

    TunnelServiceOptions options_;
    TunnelServiceDependencies deps_;
    // Shared so that a probe still running after its time limit keeps the engine alive.
    std::shared_ptr<TunnelEngine> engine_;
    int operationSeq_ = 0;
    std::unique_ptr<QObject> fallbackTimer_;
    std::unique_ptr<QObject> durationTicker_;
    std::optional<std::chrono::steady_clock::time_point> connectedSince_;
    QString durationText_;
};

} // namespace corvane
