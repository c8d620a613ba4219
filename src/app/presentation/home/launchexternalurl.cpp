/*
 * Parses text strictly into an absolute address and hands it to the desktop services, answering
 * false when either step refuses.
 */
#include "app/presentation/home/launchexternalurl.h"

#include <QDesktopServices>

namespace corvane {

std::optional<QUrl> parseExternalUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A bare word such as "help" is a valid relative address, so isValid() alone would let it
    // through.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

QCoro::Task<bool> launchExternalUrl(QString text)
{
    const std::optional<QUrl> url = parseExternalUrl(text);
    if (!url)
        co_return false;
    co_return QDesktopServices::openUrl(*url);
}

} // namespace corvane
