#include "host/mainwindow.h"

#include "app/startup/viewcontroller.h"
#include "host/appdelegate.h"
#include "host/generatedpluginregistrant.h"
#include "host/hostapplication.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

namespace corvane::host {

MainWindow::MainWindow()
{
    setTitle(QStringLiteral("Corvane VPS"));
}

QRectF MainWindow::centredFrame(const QRectF &available)
{
    const QSizeF size(frameWidth, frameHeight);
    if (available.isNull())
        return QRectF(QPointF(0, 0), size);
    const QPointF origin = available.topLeft()
        + QPointF((available.width() - size.width()) * 0.5, (available.height() - size.height()) * 0.5);
    return QRectF(origin, size);
}

void MainWindow::awakeFromNib()
{
    viewController_ = new ViewController(this, this);

    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect frame = centredFrame(screen ? QRectF(screen->availableGeometry()) : QRectF()).toRect();

    // The screens are laid out for a client area of exactly this size; a window manager puts its
    // decorations around it. How large they are is known only once the window is mapped (on X11
    // the margins read 0 before), so the frame is centred again when they are known.
    const QSize content(frameWidth, frameHeight);
    resize(content);
    setMinimumSize(content);
    setMaximumSize(content);
    setFramePosition(frame.topLeft());

    registerGeneratedPlugins(viewController_->registry());

    if (auto *delegate = HostApplication::shared() ? HostApplication::shared()->delegate() : nullptr)
        delegate->viewController = viewController_;
}

void MainWindow::bringToFront()
{
    if (windowStates() & Qt::WindowMinimized)
        setWindowStates(windowStates() & ~Qt::WindowMinimized);
    show();
    raise();
    requestActivate();
}

void MainWindow::centreWithDecorations()
{
    const QMargins margins = frameMargins();
    if (centredWithDecorations_ || margins.isNull())
        return;
    centredWithDecorations_ = true;
    QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect available = target->availableGeometry();
    const QSize outer(frameWidth + margins.left() + margins.right(), frameHeight + margins.top() + margins.bottom());
    // A screen smaller than the frame keeps the title bar on screen.
    const QPoint origin(available.left() + std::max(0, (available.width() - outer.width()) / 2),
                        available.top() + std::max(0, (available.height() - outer.height()) / 2));
    setFramePosition(origin);
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Expose:
        if (isExposed())
            centreWithDecorations();
        break;
    case QEvent::Close:
        // With an icon in a tray the program stays there; without one closing the last window
        // quits, but only through the handshake.
        event->ignore();
        if (hidesOnClose_ && hidesOnClose_()) {
            hide();
            Q_EMIT hiddenOnClose();
            return true;
        }
        if (HostApplication *app = HostApplication::shared())
            app->terminate();
        return true;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Quit)) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                if (HostApplication *app = HostApplication::shared())
                    app->terminate();
            return true;
        }
        break;
    default:
        break;
    }
    return QQuickView::event(event);
}

} // namespace corvane::host
