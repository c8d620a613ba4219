#pragma once

#include "engine/desktoptunnelstatus.h"
#include "helper/privilegedbackend.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace corvane {

// The root side of a Linux tunnel as the engine sees it: the helper on the system bus, or the
// same work done in this process when it runs as root.
class PrivilegedSide
{
public:
    // The session ended without being asked to (the core died, the helper left the bus).
    using LossHandler = std::function<void(const TunnelLoss &)>;

    virtual ~PrivilegedSide() = default;

    // Routing up and the core running, or LinuxTunnelError with nothing left behind.
    virtual QCoro::Task<> start(SessionParams params) = 0;
    // Ends the session; never throws. No loss is reported for it.
    virtual QCoro::Task<> stop() = 0;
    // The program ends now: end the session without waiting.
    virtual void abandon() = 0;
    virtual bool isRunning() const = 0;

    void setLossHandler(LossHandler handler) { onLoss_ = std::move(handler); }

protected:
    void reportLoss(const TunnelLoss &loss) const
    {
        if (onLoss_)
            onLoss_(loss);
    }

private:
    LossHandler onLoss_;
};

} // namespace corvane
