#include "base/serviceregistry.h"
#include "app/startup/viewcontroller.h"
#include "app/services/lifecycle/applifecycleservice.h"
#include "app/platform/deeplink/deeplinksource.h"
#include "app/services/logging/logsinks.h"
#include "host/appdelegate.h"
#include "host/hostapplication.h"
#include "host/mainwindow.h"
#include "host/hosttray.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <corvane/buildsettings.h>

#include "base/memorypolicy.h"

using namespace corvane::host;

int main(int argc, char *argv[])
{
    corvane::memory::applyProcessPolicy();
    // The scene graph sizes its texture atlas after the window: 512x1024 pixels, 2 MiB held while
    // the window lives, for icons that fill a small corner of it. One of 256x256 (256 KiB) still
    // takes every picture up to 128 pixels, half its side; larger ones get textures of their own
    // size. An atlas size given in the environment stays.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "256");
        qputenv("QSG_ATLAS_HEIGHT", "256");
    }
    // A QApplication, not a QGuiApplication: the tray icon and its menu are widgets.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromUtf8(corvane::build::appName));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(corvane::build::version));
    QGuiApplication::setOrganizationName(QString::fromUtf8(corvane::build::appName));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(corvane::build::appId));
    corvane::installLogSinks();
    // One program per user: a second start hands its link to the first and ends.
    if (corvane::DeeplinkSource::instance().claim(QGuiApplication::arguments())
        == corvane::DeeplinkSource::Launch::handedOver)
        return 0;
    // Quitting goes through the handshake, never straight from the last window closing.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate;
    HostApplication host(&delegate);
    host.installSignalHandlers();
    // Without a display Qt ends the process at once: stop the cores now; the next start undoes
    // the rest from the session record.
    // Direct: Qt may report the loss from its display reader thread and end the process right
    // after, so nothing queued would ever run. Only signals to processes happen off the main thread.
    QObject::connect(&host, &HostApplication::displayLost, &host, [] {
        qWarning("host: the display connection is gone; ending the tunnel now");
        if (corvane::services().isRegistered<corvane::AppLifecycleService>())
            corvane::services().get<corvane::AppLifecycleService>()->abandonNow();
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            corvane::services().disposeAll();
    }, Qt::DirectConnection);

    MainWindow window;
    window.awakeFromNib();
    window.setIcon(QIcon(QStringLiteral(":/corvane/host/corvane-vps.svg")));

    // Started at login the window stays in the tray, when there is one.
    const bool startHidden = HostTray::startsHidden(QGuiApplication::arguments());
    window.viewController()->setStartsHidden(startHidden);
    HostTray tray(window);

    // CORVANE_SCREENSHOT=FILE saves the first drawn frame, for machines without a display.
    const QString screenshot = qEnvironmentVariable("CORVANE_SCREENSHOT");
    if (!screenshot.isEmpty() && !startHidden) {
        QObject::connect(window.viewController(), &corvane::ViewController::firstFrameDrawn, &window, [&window, screenshot]() {
            // Give the first frame's animations a moment so the picture shows a settled screen.
            QTimer::singleShot(500, &window, [&window, screenshot]() {
                QDir().mkpath(QFileInfo(screenshot).absolutePath());
                if (window.grabWindow().save(screenshot))
                    qInfo("host: screenshot saved to %s", qPrintable(screenshot));
                else
                    qWarning("host: could not save screenshot to %s", qPrintable(screenshot));
            });
        });
    }

    window.viewController()->run();
    if (!startHidden)
        window.show();
    const int result = app.exec();
    tray.release();
    // The services go while the window and the application object still exist, last made first.
    corvane::services().disposeAll();
    return result;
}
