#include "helper/helperdaemon.h"

#include "helper/helperlog.h"
#include "helper/helperservice.h"
#include "helper/unixsignalnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

#include <csignal>
#include <exception>

namespace corvane {

HelperDaemon::HelperDaemon(std::unique_ptr<PrivilegedBackend> backend, QObject *parent)
    : QObject(parent)
    , backend_(std::move(backend))
    , idleTimeoutMs_(HelperService::kDefaultIdleTimeoutMs)
{
}

HelperDaemon::~HelperDaemon()
{
    // The service ends the session through the backend, so it goes first.
    delete service_;
    service_ = nullptr;
}

bool HelperDaemon::start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCCritical(lcHelper) << "Cannot reach the system bus:" << bus.lastError().message();
        return false;
    }

    // Calls reach the service only once the event loop runs, after the cleanup below; the object
    // is there before the name so that the call which started the helper finds it.
    service_ = new HelperService(*backend_, bus);
    if (!bus.registerObject(QString::fromLatin1(HelperService::kObjectPath), service_,
                            QDBusConnection::ExportScriptableSlots)) {
        qCCritical(lcHelper) << "Cannot export" << HelperService::kObjectPath;
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed = bus.interface()->registerService(
        QString::fromLatin1(HelperService::kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!claimed.isValid() || claimed.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCCritical(lcHelper) << "Cannot own" << HelperService::kServiceName << claimed.error().message();
        return false;
    }

    // Only the owner of the name cleans up: a second copy started by mistake must not take the
    // routing away from the session of the first.
    try {
        backend_->removeLeftovers();
    } catch (const std::exception &e) {
        qCWarning(lcHelper) << "Removing leftovers failed:" << e.what();
    }

    signals_ = new UnixSignalNotifier({SIGTERM, SIGINT, SIGHUP}, this);
    connect(signals_, &UnixSignalNotifier::received, this,
            [this](int number) { stop(QStringLiteral("the helper was stopped (signal %1)").arg(number), 0); });
    connect(service_, &HelperService::idle, this, [this] {
        qCInfo(lcHelper) << "Idle; leaving until the bus starts the helper again";
        stop(QStringLiteral("idle"), 0);
    });
    // Qt says nothing when the bus connection drops; without the bus nobody can reach the
    // session any more, so it ends.
    busCheck_.setInterval(1000);
    connect(&busCheck_, &QTimer::timeout, this, &HelperDaemon::checkBus);
    busCheck_.start();

    service_->startIdleTimer(idleTimeoutMs_);
    qCInfo(lcHelper) << "Serving" << HelperService::kServiceName;
    return true;
}

void HelperDaemon::checkBus()
{
    if (!QDBusConnection::systemBus().isConnected()) {
        qCWarning(lcHelper) << "Lost the system bus";
        stop(QStringLiteral("lost the system bus"), 1);
    }
}

void HelperDaemon::stop(const QString &reason, int exitCode)
{
    if (stopped_)
        return;
    stopped_ = true;
    busCheck_.stop();
    service_->shutdown(reason);
    emit finished(exitCode);
}

} // namespace corvane
