#pragma once

#include "app/presentation/serverpingcubit.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The registry's ServerPingCubit as the QML singleton `ServerPing`. A binding that calls
// statusFor() must also read `revision` (or use `statuses`) to be evaluated again:
//     status: ServerPing.revision, ServerPing.statusFor(server.id)
// Servers are given as the `server` values of the selection state, or as their ids.
class ServerPingQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ServerPing)
    QML_SINGLETON
    // Grows with every change of the state.
    Q_PROPERTY(int revision READ revision NOTIFY stateChanged)
    // Empty while no check runs.
    Q_PROPERTY(QString checkingCategory READ checkingCategory NOTIFY stateChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY stateChanged)
    // Server id to "checking", "ok" or "fail"; servers never checked are absent.
    Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY stateChanged)

public:
    // Not default-constructible, so that Qt 6.4 builds it through create().
    explicit ServerPingQml(std::shared_ptr<ServerPingCubit> cubit, QObject *parent = nullptr);

    static ServerPingQml *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    int revision() const { return revision_; }
    QString checkingCategory() const;
    bool isChecking() const;
    QVariantMap statuses() const;

    // "unknown", "checking", "ok" or "fail".
    Q_INVOKABLE QString statusFor(const QString &serverId) const;
    // Starts the check of a category; false when it is refused (a check runs, or no servers).
    // checkFinished follows when it has run.
    Q_INVOKABLE bool checkCategory(const QString &category, const QVariantList &servers);
    // How many of the servers answered.
    Q_INVOKABLE int availableAmong(const QVariantList &servers) const;
    Q_INVOKABLE void forget(const QString &serverId);
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void stateChanged();
    void checkFinished(const QString &category, int available, int checked);

private:
    static QList<Server> toServers(const QVariantList &values);

    std::shared_ptr<ServerPingCubit> cubit_;
    int revision_ = 0;
};

} // namespace corvane
