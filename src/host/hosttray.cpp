#include "host/hosttray.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/blocs/vpnbloc.h"
#include "app/platform/autostart/startatlogin.h"
#include "app/platform/deeplink/deeplinksource.h"
#include "app/presentation/tray/traystatus.h"
#include "app/services/tunnel/tunnelservice.h"
#include "app/startup/viewcontroller.h"
#include "base/serviceregistry.h"
#include "host/hostapplication.h"
#include "host/mainwindow.h"
#include "host/trayicon.h"

namespace corvane::host {

HostTray::HostTray(MainWindow &window, QObject *parent)
    : QObject(parent)
    , window_(window)
{
    watch_.setInterval(watchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, [this] {
        if (!TrayIcon::trayAvailable())
            return;
        watch_.stop();
        make();
    });
    // Like the rest of what the first frame does not show, the icon comes after it.
    connect(window.viewController(), &ViewController::firstFrameDrawn, this, [this] {
        if (TrayIcon::trayAvailable()) {
            make();
            return;
        }
        qInfo("host: no system tray; the icon comes when one appears");
        watch_.start();
    }, Qt::SingleShotConnection);

    window.setHidesOnClose([this] { return icon_ && icon_->isShown(); });
    connect(&window, &MainWindow::hiddenOnClose, this, [this] {
        if (icon_)
            icon_->tellStillRunning();
    });
    // Started again from the menu while hidden in the tray: the user wants the window.
    connect(&DeeplinkSource::instance(), &DeeplinkSource::startedAgain, this, [this] { window_.bringToFront(); });
}

HostTray::~HostTray()
{
    release();
}

bool HostTray::startsHidden(const QStringList &arguments)
{
    const bool autostarted = arguments.contains(QString::fromLatin1(autostartArgument));
    const bool hidden = autostarted && TrayIcon::trayAvailable();
    if (autostarted)
        qInfo("host: started at login, %s", hidden ? "hidden in the tray" : "with the window (no tray)");
    return hidden;
}

void HostTray::release()
{
    watch_.stop();
    window_.setHidesOnClose({});
    icon_.reset();
    status_.reset();
}

void HostTray::make()
{
    ServiceRegistry &registry = services();
    if (icon_ || !registry.isRegistered<VpnBloc>() || !registry.isRegistered<ServerSelectionBloc>())
        return;
    // The tunnel service is made on the first click: making it starts the engine.
    status_ = std::make_unique<TrayStatus>(registry.get<VpnBloc>(), registry.get<ServerSelectionBloc>(),
        []() -> std::shared_ptr<TunnelService> {
            if (!services().isRegistered<TunnelService>())
                return nullptr;
            return services().get<TunnelService>();
        });
    icon_ = std::make_unique<TrayIcon>(
        status_.get(), [this] { window_.bringToFront(); },
        [] {
            if (HostApplication *shared = HostApplication::shared())
                shared->terminate();
        });
}

} // namespace corvane::host
