/*
 * Hands an address to the system browser after checking that it parses, names a host and uses a
 * web scheme. Each failed check returns false before the platform is asked.
 */
#include "app/services/ads/linkopener.h"

#include "app/presentation/home/launchexternalurl.h"
#include "app/services/ads/adconfig.h"

#include <QDesktopServices>
#include <QUrl>

namespace corvane {

LinkOpener::LinkOpener(QObject *parent)
    : QObject(parent)
{ }

bool LinkOpener::openExternal(const QString &address)
{
    // Addresses from the remote configuration: web pages only, never another scheme.
    const std::optional<QUrl> url = parseExternalUrl(address);
    if (!url || url->host().isEmpty())
        return false;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    // The result tells whether the platform took the request, not whether the page loaded.
    return QDesktopServices::openUrl(*url);
}

QString LinkOpener::defaultOfferUrl()
{
    return AdConfig::defaultOfferUrl();
}

} // namespace corvane
