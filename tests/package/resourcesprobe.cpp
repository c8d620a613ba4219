// Prints what the resource plug-in answers for "resourcesPath", and which library file answered.
// Started with LD_LIBRARY_PATH at an installed copy, it asks that copy (the loader prefers
// LD_LIBRARY_PATH to this program's own RUNPATH).
#include "engine/plugin/corvanetunneldesktopplugin.h"

#include <QCoreApplication>

#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&CorvaneTunnelDesktopPluginRegisterWithRegistrar), &info) != 0 && info.dli_fname)
        std::printf("library %s\n", info.dli_fname);
    const std::optional<QString> path = corvane::CorvaneTunnelDesktopPlugin::resourcesPath();
    std::printf("resources %s\n", path ? qPrintable(*path) : "null");
    return 0;
}
