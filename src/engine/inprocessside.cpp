#include "engine/inprocessside.h"

#include "engine/linuxtunnelerror.h"

#include <QObject>
#include <QTimer>

#include <stdexcept>

namespace corvane {

InProcessSide::InProcessSide(std::unique_ptr<PrivilegedBackend> backend)
    : backend_(std::move(backend))
    , context_(std::make_unique<QObject>())
{
    backend_->setCoreExitHandler([this](int exitCode, const QString &lastLines) {
        if (!running_ || stopping_)
            return;
        // Handled on the next turn of the loop, outside the backend code that reported it.
        QTimer::singleShot(0, context_.get(), [this, exitCode, lastLines] {
            if (!running_)
                return;
            // Routing must not outlive the core, or the machine is left without a way out.
            abandon();
            reportLoss(TunnelLoss { .part = TunnelPart::proxyCore, .exitCode = exitCode, .lastLines = lastLines });
        });
    });
}

InProcessSide::~InProcessSide()
{
    abandon();
}

QCoro::Task<> InProcessSide::start(SessionParams params)
{
    if (running_)
        co_await stop();
    try {
        backend_->startSession(params);
    } catch (const std::exception &e) {
        throw LinuxTunnelError(LinuxTunnelFailure::helperFailed, QString::fromUtf8(e.what()));
    }
    running_ = true;
}

QCoro::Task<> InProcessSide::stop()
{
    abandon();
    co_return;
}

void InProcessSide::abandon()
{
    if (!running_)
        return;
    running_ = false;
    stopping_ = true;
    backend_->stopSession();
    stopping_ = false;
}

} // namespace corvane
