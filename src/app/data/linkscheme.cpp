#include "app/data/linkscheme.h"

namespace corvane {

LinkScheme LinkScheme::detect(const QString &text)
{
    const QStringView key = QStringView(text).trimmed();
    for (const Value scheme : linkSchemes)
        if (key.startsWith(LinkScheme(scheme).prefix(), Qt::CaseInsensitive))
            return scheme;
    if (key.startsWith(u"https://", Qt::CaseInsensitive) || key.startsWith(u"http://", Qt::CaseInsensitive))
        return subscriptionUrl;
    return unknown;
}

QString LinkScheme::prefix() const
{
    switch (value_) {
    case vless:
        return QStringLiteral("vless://");
    case vmess:
        return QStringLiteral("vmess://");
    case trojan:
        return QStringLiteral("trojan://");
    case shadowsocks:
        return QStringLiteral("ss://");
    case subscriptionUrl:
    case unknown:
        break;
    }
    return {};
}

QString LinkScheme::name() const
{
    switch (value_) {
    case vless:
        return QStringLiteral("vless");
    case vmess:
        return QStringLiteral("vmess");
    case trojan:
        return QStringLiteral("trojan");
    case shadowsocks:
        return QStringLiteral("shadowsocks");
    case subscriptionUrl:
        return QStringLiteral("subscriptionUrl");
    case unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace corvane
