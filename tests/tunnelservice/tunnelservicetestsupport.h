#pragma once

#include "tunneltestsupport.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/data/credentialstore.h"
#include "app/data/localdatasource.h"
#include "app/data/server.h"
#include "app/data/settingskeyvaluestore.h"
#include "app/services/history/connectionhistoryservice.h"
#include "app/services/navigation/appnavigator.h"
#include "app/services/tunnel/tunnelservice.h"
#include "app/services/tunnel/tunneltimers.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

namespace corvane {
void PrintTo(const VpnState &state, std::ostream *os);
}
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tunnelservicetest {

// Timers that never fire by themselves: the test fires what was armed, in any order, even after
// the service cancelled it.
class ManualTimers : public corvane::TunnelTimers
{
public:
    struct Armed
    {
        std::chrono::milliseconds interval;
        bool repeat;
        std::function<void()> fire;
    };

    std::unique_ptr<QObject> start(
        std::chrono::milliseconds interval, bool repeat, std::function<void()> fire) override;

    // Armed one-shot timers of this interval, oldest first.
    QList<Armed> oneShots(std::chrono::milliseconds interval) const;

    QList<Armed> armed;
};

// A clock the test moves by hand.
struct ManualClock
{
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    corvane::TunnelServiceOptions::Clock function()
    {
        return [this] { return now; };
    }
};

// The desktop engine's fixture (stand-in cores and commands, the resource plug-in) plus a fresh
// service registry with everything the tunnel service looks up: preferences in a real settings
// file with the password in memory, the catalogue, the VPN and selection state, the connection
// history, the fastest-server resolver (its priority endpoint on a port where nothing listens)
// and an attached navigator whose message bars and dialogs the test sees.
class TunnelServiceFixture : public tunneltest::TunnelFixture
{
public:
    // The password the stand-in sudo accepts.
    using tunneltest::TunnelFixture::password;

protected:
    void SetUp() override;
    void TearDown() override;
    // The password store of the preferences; a test may put in one that fails.
    virtual std::shared_ptr<corvane::CredentialStore> makeCredentialStore();

    // The service, registered so that the shutdown path finds it.
    std::shared_ptr<corvane::TunnelService> makeService(corvane::TunnelServiceOptions options = {});
    // Options with every timer under the test's hand.
    corvane::TunnelServiceOptions manualOptions();

    // Stores `links` as a hand-made catalogue and loads it into the selection state.
    QList<corvane::Server> storeCatalogue(const QStringList &links);
    void pick(const corvane::Server &server);
    void storePassword(const QString &value);
    std::optional<QString> storedPassword();

    // Adds the matching "started" event, then runs the request to its end.
    void connectToEnd();
    void disconnectToEnd();

    // Log buffer messages (tags stripped) equal to `message`.
    int logCount(const QString &message) const;
    bool logHas(const QString &prefix) const;

    // Answers the next dialog; none answers it as Cancel does.
    void answerDialogsWith(std::optional<QString> answer) { dialogAnswer_ = std::move(answer); }
    void answerDialogsLater() { holdDialogs_ = true; }

    QTemporaryDir storageDir;
    std::shared_ptr<corvane::LocalDataSource> local;
    std::shared_ptr<corvane::AppNavigator> navigator;
    std::shared_ptr<corvane::VpnBloc> vpn;
    std::shared_ptr<corvane::ServerSelectionBloc> selection;
    std::shared_ptr<corvane::ConnectionHistoryService> history;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    ManualClock clock;

    QStringList messages; // message bars, in order
    QList<int> dialogs; // ids of dialogs opened, in order
    QList<corvane::VpnState> vpnStates; // emitted, in order
    QList<corvane::ServerCatalogStatus> catalogStatuses; // emitted, in order
    QList<corvane::ConnectionSession> sessions; // stored, in order

    // A share link of a local server; the stand-in core ignores the outbound.
    static QString localServer(const QString &remark);

private:
    std::optional<QString> dialogAnswer_;
    bool holdDialogs_ = false;
    std::shared_ptr<corvane::TunnelService> service_;
};

} // namespace tunnelservicetest
