#pragma once

#include "base/async.h"

#include <memory>
#include <utility>

namespace corvane {

// Lets the next operation in line go, however this one ends.
struct TurnRelease
{
    std::shared_ptr<OnceEvent> turn;
    ~TurnRelease() { turn->fire(); }
};

// An engine's connect, disconnect and recovery run one at a time, in the order they were asked
// for: each takes the next turn and waits for `previous`; its turn ends when `release` goes.
struct Turn
{
    TurnRelease release;
    std::shared_ptr<OnceEvent> previous;
};

inline Turn nextTurn(std::shared_ptr<OnceEvent> &last)
{
    std::shared_ptr<OnceEvent> previous = std::exchange(last, std::make_shared<OnceEvent>());
    // Built in place (no copy), so the turn is released exactly once.
    return Turn { TurnRelease { last }, std::move(previous) };
}

// Holds a flag up while an operation runs, however it ends (a connect that a disconnect may
// cancel, say).
class BusyFlag
{
public:
    explicit BusyFlag(bool &flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    ~BusyFlag() { flag_ = false; }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;

private:
    bool &flag_;
};

} // namespace corvane
