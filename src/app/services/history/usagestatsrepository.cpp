/*
 * The default hooks are empty coroutines that never suspend; subclasses can override them.
 */
#include "app/services/history/usagestatsrepository.h"

namespace corvane {

QCoro::Task<> UsageStatsRepository::initialize()
{
    co_return;
}

QCoro::Task<> UsageStatsRepository::noteConnectionAttempt()
{
    co_return;
}

} // namespace corvane
