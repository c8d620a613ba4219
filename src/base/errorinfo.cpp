/*
 * Turns exceptions and the current call stack into plain text values for logging and crash
 * reports. A stored exception_ptr is rethrown, so that it runs through the same catch clauses as
 * an exception caught live.
 */
#include "base/errorinfo.h"

#include <QStringList>

#include <cxxabi.h>
#include <execinfo.h>
#include <typeinfo>

namespace corvane {

namespace {

QString demangle(const char *mangled)
{
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || name == nullptr)
        return QString::fromLatin1(mangled);
    QString result = QString::fromLatin1(name);
    std::free(name);
    return result;
}

} // namespace

ErrorInfo ErrorInfo::fromException(std::exception_ptr error)
{
    if (!error)
        return fromText(QStringLiteral("unknown error"));
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return fromCurrentException();
    }
}

ErrorInfo ErrorInfo::fromCurrentException()
{
    ErrorInfo info;
    try {
        // A bare throw raises the exception now being handled again so that its type can be
        // matched; with none being handled it ends the program through std::terminate.
        throw;
    } catch (const NetworkError &e) {
        // This clause must precede the one for std::exception, a base of NetworkError, or the kind
        // would stay general.
        info.type = demangle(typeid(e).name());
        info.text = QString::fromUtf8(e.what());
        info.kind = e.kind();
    } catch (const std::exception &e) {
        info.type = demangle(typeid(e).name());
        info.text = QString::fromUtf8(e.what());
    } catch (...) {
        std::type_info *t = abi::__cxa_current_exception_type();
        info.type = t != nullptr ? demangle(t->name()) : QStringLiteral("unknown");
        info.text = QStringLiteral("non-standard exception of type ") + info.type;
    }
    return info;
}

ErrorInfo ErrorInfo::fromText(const QString &text, const QString &type)
{
    return ErrorInfo{type, text, ErrorKind::general};
}

StackTrace StackTrace::current(int skipFrames)
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, count);
    QStringList lines;
    // With skipFrames at 1, frames[1] is printed as #0; a skip of count or more gives empty text.
    for (int i = skipFrames; i < count; ++i)
        lines << QStringLiteral("#%1 %2").arg(i - skipFrames).arg(QString::fromLocal8Bit(symbols ? symbols[i] : "?"));
    std::free(symbols);
    return StackTrace{lines.join(QLatin1Char('\n'))};
}

} // namespace corvane
