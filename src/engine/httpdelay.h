#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>

namespace corvane {

class ProbeStop;

// Times one GET of `url` through the HTTP proxy on 127.0.0.1:`proxyPort` (an HTTPS address is
// tunnelled with CONNECT, so the proxy never sees inside): from the connection to the proxy to
// the end of the body, in whole milliseconds, or -1 when the answer is 400 or more, anything
// fails, the deadline passes or `stop` fires.
//
// A socket of its own per request, on the event loop: no thread and no shared connection or
// TLS session, so a thousand run side by side and none is helped by another.
QCoro::Task<int> httpDelayThrough(quint16 proxyPort, QUrl url, std::chrono::steady_clock::time_point deadline,
    const ProbeStop *stop);

} // namespace corvane
