#pragma once

#include <QCoro/QCoroTask>

namespace corvane {

// The hook for usage statistics. The desktop keeps none: both calls complete at once and record
// nothing.
class UsageStatsRepository
{
public:
    UsageStatsRepository() = default;
    virtual ~UsageStatsRepository() = default;

    // Called once at start-up.
    virtual QCoro::Task<> initialize();
    // Called once at the end of every connecting phase.
    virtual QCoro::Task<> noteConnectionAttempt();
};

} // namespace corvane
