#pragma once

#include "channels/methodchannel.h"
#include "channels/pluginregistry.h"

#include <QString>

#include <optional>

namespace corvane {

// Tells the application library where the shipped core executables lie: the "x64" directory
// inside "Resources" of this library's own resource directory (see README, "Shipped cores").
class CorvaneTunnelDesktopPlugin
{
public:
    static void registerWithRegistrar(PluginRegistrar *registrar);

    void handle(const MethodCall &call, const MethodResult &result) const;

    // The resource directory that belongs to this library: "corvane_tunnel_desktop" beside the
    // library file. In test builds (CORVANE_TEST_HOOKS) CORVANE_PLUGIN_RESOURCES_DIR replaces it.
    static QString resourceDirectory();
    static std::optional<QString> resourcesPath();
};

} // namespace corvane

extern "C" void CorvaneTunnelDesktopPluginRegisterWithRegistrar(corvane::PluginRegistrar *registrar);
