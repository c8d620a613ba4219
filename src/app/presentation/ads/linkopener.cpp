#include "app/presentation/ads/linkopener.h"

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
    return QDesktopServices::openUrl(*url);
}

namespace {

// The schemes through which app stores open their own pages: the Mac App Store, the App Store on
// iOS, the Microsoft Store, the software centres of Linux desktops (AppStream) and Google Play.
const QStringList storeSchemes = {
    QStringLiteral("macappstore"), QStringLiteral("itms-apps"), QStringLiteral("itms-appss"),
    QStringLiteral("ms-windows-store"), QStringLiteral("appstream"), QStringLiteral("market"),
};

} // namespace

bool LinkOpener::isUpdateAddress(const QString &address)
{
    const std::optional<QUrl> url = parseExternalUrl(address);
    if (!url)
        return false;
    const QString scheme = url->scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url->host().isEmpty();
    // Store links name their item in the host ("macappstore://apps.apple.com/...") or, for
    // "appstream:org.example.App", in the path.
    return storeSchemes.contains(scheme) && (!url->host().isEmpty() || !url->path().isEmpty());
}

bool LinkOpener::openUpdateAddress(const QString &address)
{
    if (!isUpdateAddress(address))
        return false;
    return QDesktopServices::openUrl(*parseExternalUrl(address));
}

QString LinkOpener::defaultOfferUrl()
{
    return AdConfig::defaultOfferUrl();
}

} // namespace corvane
