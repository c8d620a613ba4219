#include "host/trayicon.h"

#include "app/presentation/theme/themecolors.h"
#include "app/text/stringstable.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include <corvane/buildsettings.h>

namespace corvane::host {

namespace {
const char *nameOf(TrayStatus::State state)
{
    switch (state) {
    case TrayStatus::State::connecting:
        return "connecting";
    case TrayStatus::State::on:
        return "on";
    case TrayStatus::State::off:
        break;
    }
    return "off";
}

QColor colourOf(TrayStatus::State state)
{
    switch (state) {
    case TrayStatus::State::connecting:
        return AppColors::connectingYellow();
    case TrayStatus::State::on:
        return AppColors::connectedGreen();
    case TrayStatus::State::off:
        break;
    }
    return AppColors::disconnectedRed();
}

QPixmap drawIcon(TrayStatus::State state, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer logo(QStringLiteral(":/corvane/host/corvane-vps.svg"));
    logo.render(&painter, QRectF(0, 0, side, side));
    // The dot sits on the tile's lower right corner, ringed in the page colour so it reads on
    // any panel.
    const qreal radius = side * 0.2;
    const QPointF centre(side - radius - side * 0.02, side - radius - side * 0.02);
    painter.setPen(QPen(AppColors::background(), side * 0.06));
    painter.setBrush(colourOf(state));
    painter.drawEllipse(centre, radius, radius);
    painter.end();
    return QPixmap::fromImage(image);
}
} // namespace

TrayIcon::TrayIcon(TrayStatus *status, std::function<void()> showWindow, std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , status_(status)
{
    menu_ = new QMenu();
    connect_ = menu_->addAction(QString());
    disconnect_ = menu_->addAction(QString());
    menu_->addSeparator();
    show_ = menu_->addAction(QString());
    menu_->addSeparator();
    quit_ = menu_->addAction(QString());

    QObject::connect(connect_, &QAction::triggered, this, [this] {
        if (status_)
            status_->connectNow();
    });
    QObject::connect(disconnect_, &QAction::triggered, this, [this] {
        if (status_)
            status_->disconnectNow();
    });
    QObject::connect(show_, &QAction::triggered, this, showWindow);
    QObject::connect(quit_, &QAction::triggered, this, quit);

    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(menu_);
    QObject::connect(tray_, &QSystemTrayIcon::activated, this, [showWindow](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    if (status_)
        QObject::connect(status_, &TrayStatus::changed, this, &TrayIcon::update);
    update();
    tray_->show();
    qInfo("host: tray icon shown");
}

TrayIcon::~TrayIcon()
{
    // The icon first: the menu has no parent, and the icon must not outlive it.
    delete tray_;
    delete menu_;
}

bool TrayIcon::trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::isShown() const
{
    return tray_->isVisible() && trayAvailable();
}

void TrayIcon::tellStillRunning()
{
    if (told_ || !isShown())
        return;
    told_ = true;
    tray_->showMessage(QString::fromUtf8(build::appName), S::trayStillRunning(), iconFor(shownState_), 4000);
}

QIcon TrayIcon::iconFor(TrayStatus::State state)
{
    QIcon icon;
    for (const int side : { 16, 22, 24, 32, 48, 64 })
        icon.addPixmap(drawIcon(state, side));
    return icon;
}

void TrayIcon::update()
{
    const TrayStatus::State state = status_ ? status_->state() : TrayStatus::State::off;
    connect_->setText(S::trayConnect());
    disconnect_->setText(S::trayDisconnect());
    show_->setText(S::trayShowWindow());
    quit_->setText(S::trayQuit());
    const QString texts = QStringList { connect_->text(), disconnect_->text(), show_->text(), quit_->text() }.join(
        QStringLiteral(" | "));
    if (texts != loggedTexts_) {
        loggedTexts_ = texts;
        qInfo("host: tray menu: %s", qPrintable(texts));
    }
    connect_->setEnabled(status_ && status_->canConnect());
    disconnect_->setEnabled(status_ && status_->canDisconnect());
    tray_->setToolTip(status_ ? status_->toolTip() : QString::fromUtf8(build::appName));
    if (drawn_ && state == shownState_)
        return;
    drawn_ = true;
    shownState_ = state;
    tray_->setIcon(iconFor(state));
    // A line for tests of the whole program, which watch the icon change.
    qInfo("host: tray state %s", nameOf(state));
}

} // namespace corvane::host
