#pragma once

#include "app/platform/http/httpresponse.h"
#include "base/errorinfo.h"

#include <QString>

#include <optional>

namespace corvane {

// Why a request did not give a response.
enum class HttpErrorType {
    connectionTimeout, // the connection was not up in time
    sendTimeout, // the request was not written in time
    receiveTimeout, // the answer stalled for longer than allowed
    connectionError, // refused, reset, unknown host, unreachable network, proxy failure
    badCertificate, // the TLS handshake failed
    badResponse, // a status the request's status filter refused
    cancelled, // the request was dropped before it ended
    totalTimeout, // the whole exchange took longer than allowed
    bodyTooLarge, // the answer was bigger than allowed
    unknown, // anything else (an unknown scheme, a broken answer, too many redirects)
};

QString httpErrorTypeName(HttpErrorType type);

// A request that ended without a response it accepted. The kind tells crash reporting that
// this is network trouble. The text never holds the request's path or query, which may carry
// a user's key.
class HttpError : public NetworkError
{
public:
    HttpError(HttpErrorType type, const QString &message, std::optional<HttpResponse> response = std::nullopt);

    HttpErrorType type() const { return type_; }
    // Only for badResponse: what the server answered.
    const std::optional<HttpResponse> &response() const { return response_; }

    bool isTimeout() const;
    // The exchange itself failed (time-out, connection, TLS, protocol), as opposed to a response
    // that was refused or a request that was dropped.
    bool isTransport() const;

    static ErrorKind kindOf(HttpErrorType type);

private:
    HttpErrorType type_;
    std::optional<HttpResponse> response_;
};

} // namespace corvane
