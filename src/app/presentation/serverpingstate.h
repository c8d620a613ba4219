#pragma once

#include "app/blocs/fieldupdate.h"
#include "app/data/server.h"
#include "app/presentation/pingstatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The result of the last ping check per server id, and the category whose check is running.
// An immutable value; ServerPingCubit replaces it whole.
class ServerPingState
{
    Q_GADGET

public:
    // Arguments of copyWith; fields left out keep their value, `clear` ends the check:
    //     state.copyWith({.checkingCategory = clear})
    struct Changes
    {
        std::optional<QHash<QString, PingStatus>> byId = std::nullopt;
        FieldUpdate<QString> checkingCategory = {};
    };

    // No results, no check running.
    ServerPingState() = default;
    ServerPingState(QHash<QString, PingStatus> byId, std::optional<QString> checkingCategory);

    const QHash<QString, PingStatus> &byId() const { return byId_; }
    const std::optional<QString> &checkingCategory() const { return checkingCategory_; }

    // `unknown` for a server that was never checked.
    PingStatus statusFor(const QString &serverId) const { return byId_.value(serverId, PingStatus::unknown); }
    // How many of `servers` answered.
    int availableAmong(const QList<Server> &servers) const;

    ServerPingState copyWith(const Changes &changes) const;

    bool operator==(const ServerPingState &) const = default;

private:
    QHash<QString, PingStatus> byId_;
    std::optional<QString> checkingCategory_;
};

} // namespace corvane
