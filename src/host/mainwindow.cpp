#include "host/mainwindow.h"

#include "app/core/viewcontroller.h"
#include "host/appdelegate.h"
#include "host/generatedpluginregistrant.h"
#include "host/hostapplication.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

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

    // The frame includes the title bar; the content is what is left inside the decorations.
    create();
    const QMargins margins = frameMargins();
    const QSize content(frame.width() - margins.left() - margins.right(),
                        frame.height() - margins.top() - margins.bottom());
    resize(content);
    setMinimumSize(content);
    setMaximumSize(content);
    setFramePosition(frame.topLeft());

    registerGeneratedPlugins(viewController_->registry());

    if (auto *delegate = HostApplication::shared() ? HostApplication::shared()->delegate() : nullptr)
        delegate->viewController = viewController_;
}

bool MainWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        // Closing the last window quits, but only through the handshake.
        event->ignore();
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
