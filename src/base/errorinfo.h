#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace corvane {

// What kind of failure an error is, as far as crash reporting cares: the network kinds are
// "noise" that is filed as handled even when nobody caught it.
enum class ErrorKind { general, socket, tls, httpProtocol, transport };

// Raised by our networking layers so that the kind survives up to the top-level handlers.
class NetworkError : public std::runtime_error
{
public:
    NetworkError(ErrorKind kind, const std::string &what)
        : std::runtime_error(what)
        , kind_(kind)
    {
    }
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// An error object as logging and crash reporting see it.
struct ErrorInfo
{
    QString type; // a readable type name, e.g. "std::runtime_error"
    QString text; // the error's text form
    ErrorKind kind = ErrorKind::general;

    static ErrorInfo fromException(std::exception_ptr error);
    // Only valid inside a catch block.
    static ErrorInfo fromCurrentException();
    static ErrorInfo fromText(const QString &text, const QString &type = QStringLiteral("Error"));

    bool operator==(const ErrorInfo &) const = default;
};

// A stack trace as text, one frame per line. Taken where an error is caught or logged; C++
// exceptions carry none of their own.
struct StackTrace
{
    QString text;

    static StackTrace current(int skipFrames = 1);
    bool isEmpty() const { return text.isEmpty(); }
    bool operator==(const StackTrace &) const = default;
};

using OptError = std::optional<ErrorInfo>;
using OptStack = std::optional<StackTrace>;

} // namespace corvane
