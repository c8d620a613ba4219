/*
 * Keeps a shared hold on the configuration for as long as the QML singleton lives, so the getters
 * can read it without asking for it again.
 */
#include "app/presentation/home/platformhomeconfigqml.h"

#include "app/presentation/viewbridge.h"

namespace corvane {

PlatformHomeConfigQml::PlatformHomeConfigQml(std::shared_ptr<PlatformHomeConfig> config, QObject *parent)
    : QObject(parent)
    , config_(std::move(config))
{ }

PlatformHomeConfigQml *PlatformHomeConfigQml::create(QQmlEngine *, QJSEngine *)
{
    return new PlatformHomeConfigQml(serviceForView<PlatformHomeConfig>("PlatformHomeConfig"));
}

} // namespace corvane
