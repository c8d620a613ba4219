#include "engine/plugin/corvanetunneldesktopplugin.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <memory>

namespace corvane {

void CorvaneTunnelDesktopPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    auto plugin = std::make_shared<CorvaneTunnelDesktopPlugin>();
    const MethodChannel channel(QStringLiteral("corvane/desktop"), registrar->messenger());
    channel.setMethodCallHandler(
        [plugin](const MethodCall &call, const MethodResult &result) { plugin->handle(call, result); });
}

void CorvaneTunnelDesktopPlugin::handle(const MethodCall &call, const MethodResult &result) const
{
    if (call.method == QLatin1String("resourcesPath")) {
        const std::optional<QString> path = resourcesPath();
        result.success(path ? QVariant(*path) : QVariant());
        return;
    }
    result.notImplemented();
}

QString CorvaneTunnelDesktopPlugin::resourceDirectory()
{
#ifdef CORVANE_TEST_HOOKS
    // Tests only: the cores in this folder run as root with the user's password, so a shipped
    // program never lets the environment choose it.
    const QByteArray overridden = qgetenv("CORVANE_PLUGIN_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
#endif
    // Ask the dynamic loader which file this code was loaded from, as a bundle lookup would.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&CorvaneTunnelDesktopPluginRegisterWithRegistrar), &info) == 0
        || info.dli_fname == nullptr)
        return {};
    const QFileInfo library(QString::fromLocal8Bit(info.dli_fname));
    return library.canonicalFilePath().isEmpty()
        ? QString()
        : QFileInfo(library.canonicalFilePath()).absolutePath() + QStringLiteral("/corvane_tunnel_desktop");
}

std::optional<QString> CorvaneTunnelDesktopPlugin::resourcesPath()
{
    const QString base = resourceDirectory();
    if (base.isEmpty())
        return std::nullopt;
    const QFileInfo x64(base + QStringLiteral("/Resources/x64"));
    if (!x64.isDir())
        return std::nullopt;
    return x64.absoluteFilePath();
}

} // namespace corvane

extern "C" void CorvaneTunnelDesktopPluginRegisterWithRegistrar(corvane::PluginRegistrar *registrar)
{
    corvane::CorvaneTunnelDesktopPlugin::registerWithRegistrar(registrar);
}
