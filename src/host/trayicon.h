#pragma once

#include "app/presentation/tray/traystatus.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace corvane::host {

// The icon in the desktop's tray: it shows the connection (a dot in the palette's colours of
// off, connecting and on over the program's icon), and its menu connects, disconnects, shows
// the window and quits. A click on the icon shows the window.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(TrayStatus *status, std::function<void()> showWindow, std::function<void()> quit,
        QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether a tray takes icons now (the desktop may have none, or start its panel later).
    static bool trayAvailable();
    // Whether this icon sits in a tray: only then may the window hide into it.
    bool isShown() const;

    // Says once per run that closing the window left the program running.
    void tellStillRunning();

    static QIcon iconFor(TrayStatus::State state);

    QMenu *menu() const { return menu_; }
    QAction *connectAction() const { return connect_; }
    QAction *disconnectAction() const { return disconnect_; }
    QAction *showAction() const { return show_; }
    QAction *quitAction() const { return quit_; }

private:
    void update();

    QPointer<TrayStatus> status_;
    QSystemTrayIcon *tray_ = nullptr;
    QMenu *menu_ = nullptr;
    QAction *connect_ = nullptr;
    QAction *disconnect_ = nullptr;
    QAction *show_ = nullptr;
    QAction *quit_ = nullptr;
    bool told_ = false;
    TrayStatus::State shownState_ = TrayStatus::State::off;
    bool drawn_ = false;
    QString loggedTexts_;
};

} // namespace corvane::host
