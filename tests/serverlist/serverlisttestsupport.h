#pragma once

#include "hometestsupport.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/data/server.h"
#include "app/data/subscriptionrepository.h"
#include "app/presentation/serverpingcubit.h"
#include "app/services/navigation/appnavigator.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>

namespace serverlisttest {

// A share link whose remark is "cc:name" and, when given, "&category".
QString link(const QString &host, const QString &country = QStringLiteral("de"),
    const QString &name = QStringLiteral("Berlin"), const QString &category = {});
// The server that link makes.
corvane::Server server(const QString &host, const QString &country = QStringLiteral("de"),
    const QString &name = QStringLiteral("Berlin"), const QString &category = {});

// Probes that answer from a table: hosts in `dead` fail, others answer. While `held` is set the
// probe waits until it is cleared.
struct Probes
{
    QSet<QString> dead;
    bool held = false;
    QStringList asked;
};

// The registry as start-up fills it for the server list, over a real settings file: navigator,
// catalogue, selection, VPN state and a ping cubit over table probes. Every message bar request
// is recorded.
class Catalogue
{
public:
    Catalogue();
    // Where the settings page writes its autostart entry (an XDG_CONFIG_HOME of the test's own).
    QString autostartConfigHome() const;
    ~Catalogue();

    // Stores the links as a manual catalogue and waits until the selection has loaded them.
    void store(const QStringList &links);
    void connectVpn();

    QStringList messages;
    // Messages with an action, by id, and the ids hidden since.
    QHash<int, QString> actionMessages;
    int hidden = 0;
    int lastActionId = 0;

    hometest::Storage storage;
    std::shared_ptr<Probes> probes = std::make_shared<Probes>();
    std::shared_ptr<corvane::AppNavigator> navigator;
    std::shared_ptr<corvane::SubscriptionRepository> repository;
    std::shared_ptr<corvane::ServerSelectionBloc> selection;
    std::shared_ptr<corvane::ServerPingCubit> ping;
    std::shared_ptr<corvane::VpnBloc> vpn;
};

} // namespace serverlisttest
