#pragma once

#include <QCoro/QCoroTask>

namespace corvane {

// Client of the native tunnel's journal on the channel "corvane/vpn". The desktop program
// registers no native side for it, so every call answers false there.
class TunnelClient
{
public:
    static QCoro::Task<bool> clearJournal();
};

} // namespace corvane
