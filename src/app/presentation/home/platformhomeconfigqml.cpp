#include "app/presentation/home/platformhomeconfigqml.h"

#include "app/core/serviceregistry.h"

namespace corvane {

namespace {
PlatformHomeConfig registryConfig()
{
    if (services().isRegistered<PlatformHomeConfig>())
        return *services().get<PlatformHomeConfig>();
    return PlatformHomeConfig::desktop();
}
} // namespace

PlatformHomeConfigQml::PlatformHomeConfigQml(QObject *parent)
    : QObject(parent)
    , config_(registryConfig())
{ }

} // namespace corvane
