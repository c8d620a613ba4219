/*
 * Asks the native side to clear its journal and turns a platform error, an unregistered handler or
 * an empty answer into false.
 */
#include "tunnel/tunnelclient.h"

#include "channels/methodchannel.h"

namespace corvane {

QCoro::Task<bool> TunnelClient::clearJournal()
{
    const MethodChannel channel(QStringLiteral("corvane/vpn"));
    QVariant answer;
    try {
        answer = co_await channel.invokeMethod(QStringLiteral("journal.clear"));
    } catch (const PlatformException &) {
        co_return false;
    } catch (const MissingPluginException &) {
        co_return false;
    }
    if (!answer.isValid())
        co_return false;
    // Any other type breaks the agreement with the native side, so it throws.
    if (answer.metaType().id() != QMetaType::Bool)
        throw std::runtime_error("journal.clear answered with a value that is not a boolean");
    co_return answer.toBool();
}

} // namespace corvane
