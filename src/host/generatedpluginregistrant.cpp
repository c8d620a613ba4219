#include "host/generatedpluginregistrant.h"

#include "channels/pluginregistry.h"
#include "engine/plugin/corvanetunneldesktopplugin.h"

namespace corvane::host {

void registerGeneratedPlugins(PluginRegistry *registry)
{
    // Deep links, the cloud client (core, crash reports, remote config), notifications, package
    // information, standard directories, sharing, preferences and URL opening are served by the
    // library's own platform layer here, so only the resource plug-in is native code.
    CorvaneTunnelDesktopPluginRegisterWithRegistrar(registry->registrarForPlugin(QStringLiteral("CorvaneTunnelDesktopPlugin")));
}

} // namespace corvane::host
