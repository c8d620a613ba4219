#include "app/platform/deeplink/deeplinksource.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace corvane {

namespace {

// A hand-over is one short line; anything longer is not a link of ours.
constexpr qint64 maxLinkBytes = 64 * 1024;
constexpr int handOverWaitMs = 2000;

} // namespace

DeeplinkSource::DeeplinkSource(QString serverName, QObject *parent)
    : QObject(parent)
    , serverName_(std::move(serverName))
{
    // macOS hands links to a running program as URL open events on the application object.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

DeeplinkSource::~DeeplinkSource() = default;

DeeplinkSource &DeeplinkSource::instance()
{
    static DeeplinkSource *source = new DeeplinkSource(defaultServerName());
    return *source;
}

QString DeeplinkSource::defaultServerName()
{
    // The runtime directory is private to the user; the home folder tells apart two profiles
    // of the same user (tests run the program with homes of their own).
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QByteArray home
        = QCryptographicHash::hash(QDir::homePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return dir + QStringLiteral("/corvane-vps-") + QString::fromLatin1(home) + QStringLiteral(".links");
}

std::optional<QString> DeeplinkSource::linkFromArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        // A scheme of one letter is a Windows drive, not a link.
        if (url.isValid() && url.scheme().size() > 1)
            return arguments[i];
    }
    return std::nullopt;
}

DeeplinkSource::Launch DeeplinkSource::claim(const QStringList &arguments)
{
    const std::optional<QString> link = linkFromArguments(arguments);
    if (handOver(serverName_, link.value_or(QString())))
        return Launch::handedOver;
    launchLink_ = link;
    listen();
    return Launch::primary;
}

bool DeeplinkSource::handOver(const QString &serverName, const QString &link)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(handOverWaitMs))
        return false;
    // An empty line only says that the program was started again.
    socket.write(link.toUtf8() + '\n');
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(handOverWaitMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(handOverWaitMs);
    return true;
}

bool DeeplinkSource::isListening() const
{
    return server_ && server_->isListening();
}

void DeeplinkSource::listen()
{
    if (server_)
        return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &DeeplinkSource::acceptConnections);
    if (server_->listen(serverName_))
        return;
    // Nobody answered the hand-over, so a socket file left by a program that crashed is stale.
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(serverName_);
        if (server_->listen(serverName_))
            return;
    }
    // Reported once delivery starts, to whoever listens by then.
    failure_ = ErrorInfo::fromText(QStringLiteral("Cannot listen on %1: %2").arg(serverName_, server_->errorString()),
        QStringLiteral("QLocalServer"));
}

void DeeplinkSource::acceptConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readFrom(socket);
    }
}

void DeeplinkSource::readFrom(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QString link = QString::fromUtf8(socket->readLine(maxLinkBytes)).trimmed();
        if (!link.isEmpty())
            receive(link);
        else
            Q_EMIT startedAgain();
    }
    if (socket->bytesAvailable() > maxLinkBytes)
        socket->abort();
}

QCoro::Task<std::optional<QString>> DeeplinkSource::initialLink()
{
    co_return launchLink_;
}

void DeeplinkSource::startDelivering()
{
    delivering_ = true;
    if (failure_) {
        QTimer::singleShot(0, this, [this, error = *failure_]() { Q_EMIT streamFailed(error); });
        failure_.reset();
    }
    if (!queued_.isEmpty() && !flushScheduled_) {
        flushScheduled_ = true;
        QTimer::singleShot(0, this, &DeeplinkSource::flush);
    }
}

void DeeplinkSource::receive(const QString &link)
{
    if (!delivering_ || flushScheduled_) {
        queued_.append(link);
        return;
    }
    Q_EMIT linkReceived(link);
}

void DeeplinkSource::flush()
{
    flushScheduled_ = false;
    const QStringList links = std::exchange(queued_, {});
    for (const QString &link : links)
        Q_EMIT linkReceived(link);
}

bool DeeplinkSource::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FileOpen && watched == QCoreApplication::instance()) {
        const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
        if (url.isValid() && !url.isLocalFile()) {
            receive(url.toString(QUrl::FullyEncoded));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
