/*
 * Sorts a pasted text by its leading characters alone, and turns a scheme value back into its
 * prefix or its name. Detection first compares a small folded copy of the start and, when that
 * start holds a non-ASCII character, goes through Qt's case-insensitive comparison instead. Both
 * routes test the link schemes before the http ones and end in unknown.
 */
#include "app/data/linkscheme.h"

#include <algorithm>
#include <string_view>

namespace corvane {

LinkScheme LinkScheme::detect(const QString &text)
{
    QStringView key(text);
    // The isEmpty() test comes first because front() and back() need at least one character.
    if (!key.isEmpty() && (key.front().isSpace() || key.back().isSpace()))
        key = key.trimmed();

    // The usual ASCII start is folded and compared here, without Qt's Unicode case folding (which
    // also takes the likes of "ſ" for "s", so anything else still goes that way).
    constexpr qsizetype longest = 9; // "trojan://"
    std::array<char, longest> head {};
    const qsizetype length = std::min(key.size(), longest);
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i) {
        const char16_t u = key[i].unicode();
        ascii = u < 0x80;
        head[size_t(i)] = char(u >= u'A' && u <= u'Z' ? u + 32 : u);
    }
    if (ascii) {
        // The view covers only the characters copied, so a text shorter than a prefix cannot match
        // it: "ss:/" gives a start of four characters and ends in unknown.
        const std::string_view start(head.data(), size_t(length));
        static constexpr std::array<std::string_view, 4> prefixes { "vless://", "vmess://", "trojan://", "ss://" };
        for (size_t i = 0; i < prefixes.size(); ++i)
            if (start.starts_with(prefixes[i]))
                return linkSchemes[i];
        if (start.starts_with("https://") || start.starts_with("http://"))
            return subscriptionUrl;
        return unknown;
    }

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
