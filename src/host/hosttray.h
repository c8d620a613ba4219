#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace corvane {
class TrayStatus;
}

namespace corvane::host {

class MainWindow;
class TrayIcon;

// The program's place in the desktop's tray: the icon comes after the first frame, once a tray
// is there to take it (a panel may start after the program); while it is shown, closing the
// window hides it, and a second start of the program shows it again.
class HostTray : public QObject
{
    Q_OBJECT

public:
    static constexpr int watchIntervalMs = 3000;

    explicit HostTray(MainWindow &window, QObject *parent = nullptr);
    ~HostTray() override;

    // Started at login (the autostart argument) with a tray to stay in. Without a tray nobody
    // could reach a hidden window, so it opens as always.
    static bool startsHidden(const QStringList &arguments);

    TrayIcon *icon() const { return icon_.get(); }

    // The icon and its view of the services go before the services do.
    void release();

private:
    void make();

    MainWindow &window_;
    std::unique_ptr<TrayStatus> status_;
    std::unique_ptr<TrayIcon> icon_;
    QTimer watch_;
};

} // namespace corvane::host
