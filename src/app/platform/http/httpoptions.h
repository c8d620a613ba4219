#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace corvane {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;
// Decides whether a status is a response; the others are raised as HttpErrorType::badResponse.
using HttpStatusFilter = std::function<bool(int status)>;

// Settings of an HttpClient, used by every request that does not give its own. A zero
// time-out means no limit.
//
// Time-outs: the send time-out covers everything up to the moment the request is written
// (name lookup, connection and TLS set-up included); the connect time-out, when set and
// shorter, bounds the same stretch and is reported as a connection time-out. The receive
// time-out is the longest silence allowed once the request is out, until the answer is complete.
// The total time-out bounds the whole exchange, however steadily the answer trickles in. A request
// that runs out of time, or whose answer grows past the body limit, is aborted: nothing keeps
// downloading after its caller has given up.
struct HttpClientOptions
{
    std::chrono::milliseconds connectTimeout { 0 };
    std::chrono::milliseconds sendTimeout { 0 };
    std::chrono::milliseconds receiveTimeout { 0 };
    std::chrono::milliseconds totalTimeout { 0 };
    // Largest answer body accepted, in bytes; 0 means no limit.
    qint64 maxBodyBytes = 0;
    // Redirects are followed only to an equally safe scheme (never https to http), at most this
    // many in a row.
    int maxRedirects = 5;
    HttpHeaders headers = {};
    // Empty: every status is a response.
    HttpStatusFilter validateStatus = {};
    // None: no proxy.
    std::optional<QNetworkProxy> proxy = std::nullopt;
};

// Settings of one request; whatever is left out comes from the client.
struct HttpRequestOptions
{
    // Added to the client's headers; a header of the same name replaces the client's.
    HttpHeaders headers = {};
    std::optional<std::chrono::milliseconds> connectTimeout = std::nullopt;
    std::optional<std::chrono::milliseconds> sendTimeout = std::nullopt;
    std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt;
    std::optional<std::chrono::milliseconds> totalTimeout = std::nullopt;
    std::optional<qint64> maxBodyBytes = std::nullopt;
    HttpStatusFilter validateStatus = {};
    std::optional<QNetworkProxy> proxy = std::nullopt;
};

} // namespace corvane
