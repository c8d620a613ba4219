/*
 * Lets QML start ping checks and read their results by passing calls on to a shared
 * ServerPingCubit, which holds the state. A change of that state raises a counter and sends one
 * signal, and QML then reads the getters again. A check runs as a detached coroutine and reports
 * its end through checkFinished. Without a cubit the getters give empty or "unknown" answers and a
 * check is refused.
 */
#include "app/presentation/serverpingqml.h"

#include "app/blocs/serverselectionbloc.h"
#include "base/async.h"
#include "app/core/serviceregistry.h"
#include "app/services/logging/logservice.h"

#include <QPointer>

namespace corvane {

ServerPingQml::ServerPingQml(std::shared_ptr<ServerPingCubit> cubit, QObject *parent)
    : QObject(parent)
    , cubit_(std::move(cubit))
{
    if (cubit_)
        connect(cubit_.get(), &ServerPingCubit::stateChanged, this, [this] {
            // Raised before the signal, so that a binding woken by it already reads the new
            // number.
            ++revision_;
            Q_EMIT stateChanged();
        });
}

ServerPingQml *ServerPingQml::create(QQmlEngine *, QJSEngine *)
{
    std::shared_ptr<ServerPingCubit> cubit;
    try {
        cubit = services().get<ServerPingCubit>();
    } catch (...) {
        logger().error(lc::ping, QStringLiteral("ServerPingCubit is not available to QML"), ErrorInfo::fromCurrentException());
    }
    return new ServerPingQml(std::move(cubit));
}

QString ServerPingQml::checkingCategory() const
{
    return cubit_ ? cubit_->state().checkingCategory().value_or(QString()) : QString();
}

bool ServerPingQml::isChecking() const
{
    return cubit_ && cubit_->state().checkingCategory().has_value();
}

QVariantMap ServerPingQml::statuses() const
{
    QVariantMap map;
    if (!cubit_)
        return map;
    const auto &byId = cubit_->state().byId();
    for (auto it = byId.cbegin(); it != byId.cend(); ++it)
        map.insert(it.key(), pingStatusName(it.value()));
    return map;
}

QString ServerPingQml::statusFor(const QString &serverId) const
{
    return pingStatusName(cubit_ ? cubit_->state().statusFor(serverId) : PingStatus::unknown);
}

bool ServerPingQml::checkCategory(const QString &category, const QVariantList &servers)
{
    const QList<Server> list = toServers(servers);
    // The cubit would ignore such a call too, but its task would then end at once and
    // checkFinished would be sent for a check that never ran.
    if (!cubit_ || cubit_->state().checkingCategory() || list.isEmpty())
        return false;
    // Everything is passed as a parameter because parameters live in the coroutine's frame, while
    // captures would die with this temporary lambda. The shared pointer keeps the cubit alive
    // through the check; if this object goes away meanwhile, the QPointer turns null and no signal
    // is sent.
    fireAndForget([](QPointer<ServerPingQml> self, std::shared_ptr<ServerPingCubit> cubit, QString category,
                      QList<Server> list) -> QCoro::Task<> {
        co_await cubit->checkCategory(category, list);
        if (self)
            Q_EMIT self->checkFinished(category, cubit->state().availableAmong(list), int(list.size()));
    }(QPointer<ServerPingQml>(this), cubit_, category, list));
    return true;
}

int ServerPingQml::availableAmong(const QVariantList &servers) const
{
    return cubit_ ? cubit_->state().availableAmong(toServers(servers)) : 0;
}

void ServerPingQml::forget(const QString &serverId)
{
    if (cubit_)
        cubit_->forget(serverId);
}

void ServerPingQml::reset()
{
    if (cubit_)
        cubit_->reset();
}

QList<Server> ServerPingQml::toServers(const QVariantList &values)
{
    QList<Server> catalogue;
    bool catalogueRead = false;
    QList<Server> servers;
    for (const QVariant &value : values) {
        if (value.metaType() == QMetaType::fromType<Server>()) {
            servers.append(value.value<Server>());
            continue;
        }
        // An id: the server as the selection state holds it.
        if (!catalogueRead) {
            // Set before the attempt, so that a failing lookup is logged once per call and not
            // again for each id.
            catalogueRead = true;
            try {
                catalogue = services().get<ServerSelectionBloc>()->state().servers();
            } catch (...) {
                logger().warning(
                    lc::catalogueTagged, QStringLiteral("ping check without a server list"), ErrorInfo::fromCurrentException());
            }
        }
        const QString id = value.toString();
        // An id without a match adds nothing, so the result can be shorter than the input; a
        // repeated id adds its server again.
        for (const Server &server : std::as_const(catalogue))
            if (server.id() == id) {
                servers.append(server);
                break;
            }
    }
    return servers;
}

} // namespace corvane
