/*
 * Turns the reason an HTTP exchange failed into an exception with a readable text and an error
 * kind. The constructor derives the kind and the start of the text from the type, so the three
 * agree. The predicates sort the types into groups for callers. A new type has to be considered in
 * both switches and both predicates.
 */
#include "app/platform/http/httperror.h"

namespace corvane {

QString httpErrorTypeName(HttpErrorType type)
{
    // There is no default label, so compilers can warn when a type is left out.
    switch (type) {
    case HttpErrorType::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case HttpErrorType::sendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorType::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorType::connectionError:
        return QStringLiteral("connectionError");
    case HttpErrorType::badCertificate:
        return QStringLiteral("badCertificate");
    case HttpErrorType::badResponse:
        return QStringLiteral("badResponse");
    case HttpErrorType::cancelled:
        return QStringLiteral("cancelled");
    case HttpErrorType::totalTimeout:
        return QStringLiteral("totalTimeout");
    case HttpErrorType::bodyTooLarge:
        return QStringLiteral("bodyTooLarge");
    case HttpErrorType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Type badResponse with the message "status 404" gives the text "badResponse: status 404".
// kindOf() is static, so it can be called before the base class is built.
HttpError::HttpError(HttpErrorType type, const QString &message, std::optional<HttpResponse> response)
    : NetworkError(kindOf(type), (httpErrorTypeName(type) + QStringLiteral(": ") + message).toStdString())
    , type_(type)
    , response_(std::move(response))
{ }

bool HttpError::isTimeout() const
{
    return type_ == HttpErrorType::connectionTimeout || type_ == HttpErrorType::sendTimeout
        || type_ == HttpErrorType::receiveTimeout || type_ == HttpErrorType::totalTimeout;
}

bool HttpError::isTransport() const
{
    // Names the exceptions rather than the members, so unknown, and any type added later, counts
    // as transport unless listed here.
    return type_ != HttpErrorType::badResponse && type_ != HttpErrorType::cancelled
        && type_ != HttpErrorType::bodyTooLarge;
}

ErrorKind HttpError::kindOf(HttpErrorType type)
{
    switch (type) {
    case HttpErrorType::connectionTimeout:
    case HttpErrorType::sendTimeout:
    case HttpErrorType::receiveTimeout:
    case HttpErrorType::totalTimeout:
        return ErrorKind::transport;
    case HttpErrorType::connectionError:
        return ErrorKind::socket;
    case HttpErrorType::badCertificate:
        return ErrorKind::tls;
    case HttpErrorType::badResponse:
    case HttpErrorType::bodyTooLarge:
    case HttpErrorType::unknown:
        return ErrorKind::httpProtocol;
    // A dropped request is no network trouble, so it gets the general kind.
    case HttpErrorType::cancelled:
        break;
    }
    return ErrorKind::general;
}

} // namespace corvane
