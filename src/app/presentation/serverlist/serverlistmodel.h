#pragma once

#include "app/presentation/serverlist/serverlistentry.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// The server list's entries for QML, one row per entry. A new pair of states is applied as the
// smallest change the model can tell: rows whose key stays are repainted with dataChanged only
// when their data changed, and the run of rows between the unchanged start and end is removed
// and inserted. A ping result therefore repaints one row.
class ServerListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The server list view owns its model")

public:
    enum class Kind { Fastest, Header, Server, AddKey, Placeholder };
    Q_ENUM(Kind)
    // A server's ping status, in rows and in the current-server row.
    enum class Ping { Unknown, Checking, Ok, Fail };
    Q_ENUM(Ping)

    enum Role {
        KindRole = Qt::UserRole + 1,
        ServerIdRole,
        NameRole,
        CountryCodeRole,
        HasServerRole,
        CategoryRole,
        RegularGroupRole,
        GroupSizeRole,
        PingRole,
        SelectedRole,
        FirstInGroupRole,
        LastInGroupRole,
        CheckingRole,
    };

    explicit ServerListModel(QObject *parent = nullptr);

    static Ping pingOf(PingStatus status);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ServerListEntry> &entries() const { return entries_; }
    void apply(QList<ServerListEntry> next);
    // Only the ping status of one server changed: its rows (and "Fastest" when it points
    // there) are repainted, without deriving the whole list again.
    void setPing(const QString &serverId, PingStatus status);

    // The row of a server, -1 when it is not listed.
    Q_INVOKABLE int rowOfServer(const QString &serverId) const;

private:
    void indexRows();

    QList<ServerListEntry> entries_;
    // Server id to the row of its entry, and to the "Fastest" row when it is its target.
    QHash<QString, int> rowById_;
    int fastestRow_ = -1;
};

} // namespace corvane
