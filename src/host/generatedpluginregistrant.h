#pragma once

namespace corvane {
class PluginRegistry;
}

namespace corvane::host {

// Registers the native plug-ins with the window's registry, in a fixed order.
void registerGeneratedPlugins(PluginRegistry *registry);

} // namespace corvane::host
