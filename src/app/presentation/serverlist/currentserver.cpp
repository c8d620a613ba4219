/*
 * Works out the server to show from the selection and ping states, and stores the result for the
 * properties to read.
 */
#include "app/presentation/serverlist/currentserver.h"

namespace corvane {

CurrentServer::CurrentServer(QObject *parent)
    : QObject(parent)
{ }

void CurrentServer::update(const ServerSelectionState &selection, const ServerPingState &pings)
{
    const bool fastest = selection.isFastest();
    const std::optional<Server> shown = fastest ? selection.fastestTarget() : selection.selectedServer();
    const QString id = shown ? shown->id() : QString();
    const QString countryCode = shown ? shown->countryCode() : QString();
    const QString name = shown ? shown->name() : QString();
    // Fastest mode without a target yet leaves this false.
    const bool caption = fastest && shown.has_value();
    const ServerListModel::Ping ping = ServerListModel::pingOf(shown ? pings.statusFor(id) : PingStatus::unknown);
    // One signal serves all the properties, so it fires only on a real difference, after every
    // field is stored.
    if (id == serverId_ && countryCode == countryCode_ && name == name_ && caption == fastestCaption_ && ping == ping_)
        return;
    serverId_ = id;
    countryCode_ = countryCode;
    name_ = name;
    fastestCaption_ = caption;
    ping_ = ping;
    Q_EMIT changed();
}

} // namespace corvane
