#pragma once

#include "app/blocs/fieldupdate.h"
#include "app/data/server.h"

#include <QList>
#include <QObject>
#include <QVariant>

#include <optional>

namespace corvane {

enum class ServerCatalogStatus { initial, loading, ready };

// The catalogue as the screens see it: the servers in stored order, the user's choice (none
// means "Fastest"), where "Fastest" went last time, the loading status, and whether the start
// screen must ask for a key. An immutable value; ServerSelectionBloc replaces it whole.
class ServerSelectionState
{
    Q_GADGET
    Q_PROPERTY(QVariantList servers READ serverValues CONSTANT)
    Q_PROPERTY(int serverCount READ serverCount CONSTANT)
    Q_PROPERTY(bool isGated READ isGated CONSTANT)
    // Empty for "Fastest".
    Q_PROPERTY(QString selectedId READ selectedIdText CONSTANT)
    Q_PROPERTY(QString fastestTargetId READ fastestTargetIdText CONSTANT)
    Q_PROPERTY(bool isFastest READ isFastest CONSTANT)
    // A server, or undefined.
    Q_PROPERTY(QVariant selectedServer READ selectedServerValue CONSTANT)
    Q_PROPERTY(QVariant fastestTarget READ fastestTargetValue CONSTANT)

public:
    // Arguments of copyWith; fields left out keep their value, `clear` empties the two ids:
    //     state.copyWith({.selectedId = clear})
    struct Changes
    {
        std::optional<QList<Server>> servers = std::nullopt;
        std::optional<bool> isGated = std::nullopt;
        FieldUpdate<QString> selectedId = {};
        std::optional<ServerCatalogStatus> status = std::nullopt;
        FieldUpdate<QString> fastestTargetId = {};
    };

    // No servers, gated, no choice, initial, no target.
    ServerSelectionState() = default;
    ServerSelectionState(QList<Server> servers, bool isGated, std::optional<QString> selectedId,
        ServerCatalogStatus status, std::optional<QString> fastestTargetId);

    const QList<Server> &servers() const { return servers_; }
    bool isGated() const { return isGated_; }
    const std::optional<QString> &selectedId() const { return selectedId_; }
    ServerCatalogStatus status() const { return status_; }
    const std::optional<QString> &fastestTargetId() const { return fastestTargetId_; }

    // The chosen server while it is still in the list.
    std::optional<Server> selectedServer() const;
    bool isFastest() const { return !selectedServer().has_value(); }
    // Where "Fastest" went last time; none while a server is chosen.
    std::optional<Server> fastestTarget() const;

    ServerSelectionState copyWith(const Changes &changes) const;

    // Servers are compared by every field, not only by id, so that a renamed server is a change
    // the screens get to see.
    bool operator==(const ServerSelectionState &other) const;

    QVariantList serverValues() const;
    int serverCount() const { return int(servers_.size()); }
    QString selectedIdText() const { return selectedId_.value_or(QString()); }
    QString fastestTargetIdText() const { return fastestTargetId_.value_or(QString()); }
    QVariant selectedServerValue() const;
    QVariant fastestTargetValue() const;

private:
    std::optional<Server> findById(const std::optional<QString> &id) const;

    QList<Server> servers_;
    bool isGated_ = true;
    std::optional<QString> selectedId_;
    ServerCatalogStatus status_ = ServerCatalogStatus::initial;
    std::optional<QString> fastestTargetId_;
};

} // namespace corvane
