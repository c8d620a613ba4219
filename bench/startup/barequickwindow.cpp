// A bare Qt Quick window with one button: what the program's start-up is measured against.
// Like the program it saves its first frame 500 ms after drawing it when CORVANE_SCREENSHOT
// names a file, and says so with the same line.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickView>
#include <QTimer>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setTitle(QStringLiteral("Bare Qt Quick window"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 820);

    const QString screenshot = qEnvironmentVariable("CORVANE_SCREENSHOT");
    bool drawn = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&view, &drawn, screenshot]() {
        if (drawn || screenshot.isEmpty())
            return;
        drawn = true;
        QTimer::singleShot(500, &view, [&view, screenshot]() {
            QDir().mkpath(QFileInfo(screenshot).absolutePath());
            if (view.grabWindow().save(screenshot))
                qInfo("host: screenshot saved to %s", qPrintable(screenshot));
            else
                qWarning("host: could not save screenshot to %s", qPrintable(screenshot));
        });
    });

    view.setSource(QUrl(QStringLiteral("qrc:/bare/Main.qml")));
    view.show();
    return app.exec();
}
