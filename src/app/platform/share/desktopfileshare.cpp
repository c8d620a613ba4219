#include "app/platform/share/desktopfileshare.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#ifdef CORVANE_HAVE_DBUS
#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#endif

namespace corvane {

QCoro::Task<bool> DesktopFileShare::showInFileManager(QString path)
{
#ifdef CORVANE_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    // A file manager that is started for the call can take a while; do not wait for ever.
    QDBusPendingCall pending = bus.asyncCall(call, 10000);
    const QDBusMessage reply = co_await pending;
    co_return reply.type() == QDBusMessage::ReplyMessage;
#else
    Q_UNUSED(path);
    co_return false;
#endif
}

QCoro::Task<bool> DesktopFileShare::share(QString path, QString mimeType, QString subject)
{
    Q_UNUSED(mimeType);
    Q_UNUSED(subject); // a file manager has no use for a subject
    const bool shown = co_await showInFileManager(path);
    if (shown)
        co_return true;
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace corvane
