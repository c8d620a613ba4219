/*
 * Reads share links into their parts and writes them back as canonical or display text. parse()
 * cuts a link from its end towards its start (fragment, query, user info, host and port), and
 * hands a vmess link without "@" to the JSON reader. Parameters and the remark stay
 * percent-encoded inside the object, while shadowsocks credentials are held decoded. toRawLink()
 * and format() share build() and differ in the user info they pass to it, except that vmess has
 * its canonical form written as base64 JSON. What is written has to read back as the same parts,
 * which explains most of the trimming and escaping here.
 */
#include "app/data/configlink.h"

#include "app/data/linkcodec.h"
#include "app/data/vmesspayload.h"

#include <QHash>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane {

namespace {

// A whole decimal integer with an optional sign; nothing else around it.
std::optional<qint64> parseInteger(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    // Checked digit by digit because toLongLong() by itself accepts white space around the number.
    // "+443" gives 443, while "-", " 443" and "44x" give none; a number beyond 64 bits passes this
    // loop and is turned down by ok.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

struct HostPort
{
    QString host;
    qint64 port;
};

// Splits "host:port" or "[host]:port" and returns the host without brackets. The port is required
// in both forms, so "example.com" alone gives none.
std::optional<HostPort> splitHostPort(const QString &text)
{
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close <= 0)
            return std::nullopt;
        QString host = text.mid(1, close - 1);
        if (host.isEmpty())
            return std::nullopt;
        const QStringView rest = QStringView(text).mid(close + 1);
        if (!rest.startsWith(u':'))
            return std::nullopt;
        const auto port = parseInteger(rest.mid(1));
        if (!port)
            return std::nullopt;
        return HostPort { std::move(host), *port };
    }
    QStringView hostPort(text);
    const qsizetype slash = hostPort.indexOf(u'/');
    // Whatever follows the first slash is dropped before the port is looked for:
    // "example.com:443/x" gives example.com and 443.
    if (slash >= 0)
        hostPort = hostPort.left(slash);
    // The last colon separates the port, so an IPv6 address without brackets is read too:
    // "2001:db8::1:443" gives host 2001:db8::1 and port 443. A colon at position 0 would mean an
    // empty host.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const auto port = parseInteger(hostPort.mid(colon + 1));
    if (!port)
        return std::nullopt;
    return HostPort { hostPort.left(colon).toString(), *port };
}

// A JSON string body as nlohmann's writer gives it with ensure_ascii off, in UTF-8: the
// two-character escapes where JSON has them, \u00xx for the other control characters, the rest
// unchanged. Only ASCII characters are ever escaped, so runs of others go in as they encode.
//
// Written through a pointer into room the caller made, escapedSizeBound() bytes at least.
void writeJsonEscaped(char *&write, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto put = [&write](std::string_view bytes) {
        std::memcpy(write, bytes.data(), bytes.size());
        write += bytes.size();
    };
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if (u >= 0x80) {
            qsizetype end = i;
            bool surrogates = false;
            // Takes the whole run of non-ASCII units at once, so that a surrogate pair is never
            // split between two conversions.
            for (; end < text.size() && text[end].unicode() >= 0x80; ++end)
                surrogates = surrogates || text[end].isSurrogate();
            // A surrogate pair is one character of four bytes, which the unit-by-unit encoding
            // below cannot produce, so such a run goes through Qt's encoder.
            if (surrogates) {
                const QByteArray encoded = text.mid(i, end - i).toUtf8();
                put(std::string_view(encoded.constData(), size_t(encoded.size())));
            } else {
                for (; i < end; ++i) {
                    const char16_t c = text[i].unicode();
                    // Units from 0x80 to 0x7FF take two bytes, the rest three. U+0434, for
                    // example, gives 0xC0 | 0x10 and 0x80 | 0x34, that is D0 B4.
                    if (c < 0x800) {
                        *write++ = char(0xC0 | (c >> 6));
                    } else {
                        *write++ = char(0xE0 | (c >> 12));
                        *write++ = char(0x80 | ((c >> 6) & 0x3F));
                    }
                    *write++ = char(0x80 | (c & 0x3F));
                }
            }
            i = end;
            continue;
        }
        ++i;
        switch (u) {
        case u'"':
            put("\\\"");
            break;
        case u'\\':
            put("\\\\");
            break;
        case u'\b':
            put("\\b");
            break;
        case u'\f':
            put("\\f");
            break;
        case u'\n':
            put("\\n");
            break;
        case u'\r':
            put("\\r");
            break;
        case u'\t':
            put("\\t");
            break;
        default:
            if (u < 0x20) {
                put("\\u00");
                *write++ = hex[u >> 4];
                *write++ = hex[u & 0xF];
            } else {
                *write++ = char(u);
            }
        }
    }
}

// Three bytes per UTF-16 unit cover every character but the control ones, which take six.
qsizetype escapedSizeBound(QStringView text)
{
    // A single control character makes the whole text count six bytes per unit: "a", newline, "b"
    // reserves 18 bytes and uses 4. Otherwise three are enough, as a short escape takes two bytes
    // and a surrogate pair four of its six.
    for (const QChar c : text)
        if (c.unicode() < 0x20)
            return text.size() * 6;
    return text.size() * 3;
}

} // namespace

std::optional<ConfigLink> ConfigLink::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    const LinkScheme scheme = LinkScheme::detect(trimmed);
    if (!scheme.isLink())
        return std::nullopt;
    QString rest = trimmed.mid(scheme.prefix().size());

    std::optional<QString> rawRemark;
    // The fragment goes first, since a remark may itself contain "?" or "@", which the steps below
    // would take for the start of the query or the end of the user info.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        rawRemark = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    // Base64 has no "@", so its absence marks the JSON form. The fragment is already cut off, so
    // an "@" in the remark does not count.
    if (scheme == LinkScheme::vmess && !rest.contains(u'@'))
        return parseVmessJson(rest, std::move(rawRemark));

    ConfigLink link;
    link.scheme_ = scheme;
    link.rawRemark_ = std::move(rawRemark);
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        const QStringView query = QStringView(rest).mid(question + 1);
        // A short query is searched in place; past a handful of keys their positions go into a
        // hash, so that a query of many (repeated) keys stays linear.
        constexpr qsizetype scanLimit = 8;
        QHash<QStringView, qsizetype> positions;
        // Gives the position of a key in params_, or -1 when it has not been seen yet.
        const auto find = [&](QStringView key) -> qsizetype {
            if (link.params_.size() <= scanLimit) {
                for (qsizetype i = 0; i < link.params_.size(); ++i)
                    if (link.params_[i].first == key)
                        return i;
                return -1;
            }
            // Built at the first lookup that finds more than eight parameters, and kept up to date
            // by the append below. The ninth key is appended while the hash is still empty, and
            // the next lookup then enters all nine. The views point at the characters of the
            // stored keys, which stay where they are when the list grows, as long as no key is
            // modified.
            if (positions.isEmpty())
                for (qsizetype i = 0; i < link.params_.size(); ++i)
                    positions.insert(QStringView(link.params_[i].first), i);
            return positions.value(key, -1);
        };
        qsizetype start = 0;
        // After the last item start is query.size() + 1, which ends the loop. An empty query
        // passes through once with an empty item, which is skipped.
        while (start <= query.size()) {
            qsizetype end = query.indexOf(u'&', start);
            if (end < 0)
                end = query.size();
            const QStringView item = query.mid(start, end - start);
            start = end + 1;
            const qsizetype equals = item.indexOf(u'=');
            // Items without "=" or with an empty key are dropped, but an empty value is kept:
            // "a=1&b&=2&c=" leaves a with "1" and c with "". Only the first "=" separates, so
            // "path=x=y" has the value "x=y".
            if (equals <= 0)
                continue;
            const QStringView key = item.left(equals);
            QString value = item.mid(equals + 1).toString();
            if (const qsizetype existing = find(key); existing >= 0) {
                link.params_[existing].second = std::move(value);
            } else {
                link.params_.append({ key.toString(), std::move(value) });
                if (!positions.isEmpty())
                    positions.insert(QStringView(link.params_.last().first), link.params_.size() - 1);
            }
        }
        rest.truncate(question);
    }

    // The last "@" ends the user info, so a password may contain one: "p@ss@host:443" gives
    // "p@ss". The query is gone by now, so an "@" in a parameter has no effect. Empty user info is
    // refused.
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at <= 0)
        return std::nullopt;
    link.userInfo_ = rest.left(at);
    if (scheme == LinkScheme::shadowsocks) {
        const auto credentials = shadowsocksCredentials(link.userInfo_);
        if (!credentials)
            return std::nullopt;
        // Stored decoded, so that base64 and plain spellings of the same credentials compare
        // equal; rawUserInfo() encodes them again.
        link.userInfo_ = credentials->first + u':' + credentials->second;
    }
    auto hostPort = splitHostPort(rest.mid(at + 1));
    // A bracket or slash inside the host could not be written back in a form that reads the same.
    if (!hostPort || hostPort->host.contains(u'[') || hostPort->host.contains(u']') || hostPort->host.contains(u'/'))
        return std::nullopt;
    link.host_ = std::move(hostPort->host);
    // A vmess link is kept in its JSON form, whose reading trims the host: trimmed here too, so
    // that the server keeps its id once stored.
    if (scheme == LinkScheme::vmess) {
        link.host_ = link.host_.trimmed();
        // The JSON form needs an address.
        if (link.host_.isEmpty())
            return std::nullopt;
    }
    link.port_ = hostPort->port;
    return link;
}

std::optional<std::pair<QString, QString>> ConfigLink::shadowsocksCredentials(const QString &userInfo)
{
    const auto split = [](const QString &candidate) -> std::optional<std::pair<QString, QString>> {
        // Splits at the first colon, so the password may contain more of them or be empty, but the
        // method may not be empty.
        const qsizetype colon = candidate.indexOf(u':');
        if (colon <= 0)
            return std::nullopt;
        return std::pair { candidate.left(colon), candidate.mid(colon + 1) };
    };
    // Base64 counts only if the decoded text also has a method and a colon. Otherwise the user
    // info is read as percent-encoded or plain text.
    if (const auto decoded = decodeBase64(userInfo))
        if (auto credentials = split(*decoded))
            return credentials;
    return split(percentDecode(userInfo));
}

std::optional<QString> ConfigLink::param(QStringView key) const
{
    // The first match is the only one, as both readers store a key at most once. The value comes
    // back still percent-encoded.
    for (const auto &[name, value] : params_)
        if (name == key)
            return value;
    return std::nullopt;
}

std::optional<QString> ConfigLink::decodeBase64(const QString &text)
{
    const auto bytes = LinkCodec::decodeBase64(text);
    if (!bytes)
        return std::nullopt;
    // Bytes that are not valid UTF-8 give none, which lets shadowsocksCredentials() go on to its
    // plain reading.
    return LinkCodec::decodeUtf8Strict(*bytes);
}

std::optional<ConfigLink> ConfigLink::parseVmessJson(const QString &body, std::optional<QString> rawRemark)
{
    // The JSON reader checks the UTF-8 itself.
    const auto decoded = LinkCodec::decodeBase64(body);
    if (!decoded)
        return std::nullopt;
    const std::optional<VmessPayload> payload = VmessPayload::read(*decoded);
    if (!payload)
        return std::nullopt;
    const auto value = [&](const char *key) -> QString { return payload->value(key).trimmed(); };

    const QString address = value("add");
    const auto port = parseInteger(value("port"));
    if (address.isEmpty() || !port)
        return std::nullopt;

    // Pairs a JSON member with the link parameter that carries it, and names the default value for
    // which no parameter is stored. Note the crossing names: "net" becomes "type", while the JSON
    // "type" becomes "headerType". So net "ws" gives type=ws, and net "tcp" gives nothing. The
    // table's order is also the order of params_, which operator== compares.
    struct Mapping
    {
        const char *jsonKey;
        const char *param;
        const char *leftOutWhen;
    };
    static constexpr std::array<Mapping, 10> mappings { {
        { "net", "type", "tcp" },
        { "tls", "security", "" },
        { "sni", "sni", "" },
        { "fp", "fp", "" },
        { "host", "host", "" },
        { "path", "path", "" },
        { "type", "headerType", "none" },
        { "alpn", "alpn", "" },
        { "aid", "aid", "0" },
        { "scy", "scy", "auto" },
    } };

    ConfigLink link;
    link.scheme_ = LinkScheme::vmess;
    for (const Mapping &mapping : mappings) {
        const QString text = value(mapping.jsonKey);
        // Encoded because params_ holds values as a link would spell them: the path "/a b" is
        // stored as "%2Fa%20b".
        if (!text.isEmpty() && text != QLatin1String(mapping.leftOutWhen))
            link.params_.append({ QString::fromLatin1(mapping.param), percentEncode(text) });
    }
    QString remark;
    // A fragment takes precedence over "ps", even an empty one. It is decoded before the move,
    // which leaves rawRemark without its text.
    if (rawRemark) {
        remark = percentDecode(*rawRemark);
        link.rawRemark_ = std::move(rawRemark);
    } else if (remark = value("ps"); !remark.isEmpty()) {
        link.rawRemark_ = percentEncode(remark);
    }
    link.userInfo_ = value("id");
    link.host_ = address;
    link.port_ = *port;
    // The canonical text straight from the payload: what toRawLink() would write from the
    // parameters, without decoding them again.
    const auto valueOr = [&](const char *key, QStringView fallback) {
        // The JSON form writes every member, so the defaults that were left out of params_ are
        // filled in here.
        QString text = value(key);
        return text.isEmpty() ? fallback.toString() : text;
    };
    // The order must match the names in appendVmessLink(). All the values are strings, so the
    // compiler would not notice two of them swapped. The port is written from the parsed number,
    // so "+443" becomes "443".
    link.canonical_ = writeVmessJson({ remark, address,
        QString::number(*port), link.userInfo_, valueOr("aid", u"0"), valueOr("scy", u"auto"), valueOr("net", u"tcp"),
        valueOr("type", u"none"), value("host"), value("path"), value("tls"), value("sni"), value("alpn"),
        value("fp") });
    return link;
}

QString ConfigLink::toRawLink() const
{
    if (!canonical_.isEmpty())
        return canonical_;
    if (scheme_ != LinkScheme::vmess)
        return build(rawUserInfo());

    // Every value decoded: reading the JSON form percent-encodes them again, so only decoded
    // values give a canonical form that reads back as itself.
    // An empty value is left out when the JSON form is read, so it is written as the default.
    const auto paramOr = [this](QStringView key, QStringView fallback) -> QString {
        const auto value = param(key);
        QString decoded = value ? percentDecode(*value) : QString();
        return decoded.trimmed().isEmpty() ? fallback.toString() : decoded;
    };
    const auto decodedParam = [this](QStringView key) { return percentDecode(param(key).value_or(QString())); };
    // Undoes the mapping of parseVmessJson(): the parameter "type" goes to the place of "net",
    // "headerType" to that of "type" and "security" to that of "tls".
    return writeVmessJson({ percentDecode(rawRemark_.value_or(QString())), host_, QString::number(port_), userInfo_,
        paramOr(u"aid", u"0"), paramOr(u"scy", u"auto"), paramOr(u"type", u"tcp"), paramOr(u"headerType", u"none"),
        decodedParam(u"host"), decodedParam(u"path"), paramOr(u"security", u""), paramOr(u"sni", u""),
        decodedParam(u"alpn"), paramOr(u"fp", u"") });
}

QString ConfigLink::writeVmessJson(const std::array<QString, 14> &values)
{
    VmessValues views;
    // The views borrow from values, which outlives the call below.
    for (size_t i = 0; i < values.size(); ++i)
        views[i] = values[i];
    LinkCodec::TextBuffer text;
    appendVmessLink(views, text);
    return LinkCodec::toString(text);
}

void ConfigLink::appendVmessLink(const VmessValues &values, LinkCodec::TextBuffer &out)
{
    // Written directly: fixed members in a fixed order, strings escaped the way nlohmann's writer
    // does (quote, backslash and control characters; everything else as is).
    static constexpr std::array<std::string_view, std::tuple_size_v<VmessValues>> names { "ps", "add", "port", "id",
        "aid", "scy", "net", "type", "host", "path", "tls", "sni", "alpn", "fp" };
    std::array<QStringView, names.size()> trimmed;
    qsizetype bound = 16;
    for (size_t i = 0; i < names.size(); ++i) {
        // Reading the JSON form trims every value, so a value written untrimmed (from the "@"
        // form) would come back different.
        trimmed[i] = LinkCodec::trimmed(values[i]);
        // Six bytes for the comma, the colon and the four quotes around name and value; the
        // initial 16 cover the opening "v" member and the closing brace. For "ps" with the value
        // "A" this adds 2 + 6 + 3 = 11, of which 9 are used. A change to the text written below
        // has to be counted here too, as nothing checks the room while writing.
        bound += qsizetype(names[i].size()) + 6 + escapedSizeBound(trimmed[i]);
    }
    LinkCodec::ByteBuffer json;
    json.resize(bound);
    char *write = json.data();
    const auto put = [&write](std::string_view bytes) {
        std::memcpy(write, bytes.data(), bytes.size());
        write += bytes.size();
    };
    put(R"({"v":"2")");
    for (size_t i = 0; i < names.size(); ++i) {
        put(",\"");
        put(names[i]);
        put("\":\"");
        writeJsonEscaped(write, trimmed[i]);
        *write++ = '"';
    }
    *write++ = '}';
    // Cuts the buffer from the bound to the bytes really written, so that no unused room is
    // encoded.
    json.resize(write - json.constData());
    static const QString prefix = LinkScheme(LinkScheme::vmess).prefix();
    out.append(prefix.constData(), prefix.size());
    LinkCodec::appendBase64(QByteArrayView(json.constData(), json.size()), false, out);
}

QString ConfigLink::format() const
{
    // For vmess this gives the "@" form with its parameters, not the base64 JSON of toRawLink().
    return build(displayUserInfo());
}

QString ConfigLink::remark() const
{
    return rawRemark_ ? percentDecode(*rawRemark_) : QString();
}

ConfigLink ConfigLink::withRemark(const QString &remark) const
{
    ConfigLink copy = *this;
    // The stored canonical text contains the old remark, and toRawLink() would return it
    // unchanged.
    copy.canonical_.clear();
    copy.rawRemark_ = remark.isEmpty() ? std::nullopt : std::optional<QString>(percentEncode(remark));
    return copy;
}

QString ConfigLink::build(const QString &userInfoText) const
{
    // Only an estimate to save reallocations; the text still grows if it turns out longer.
    qsizetype size = 16 + userInfoText.size() + host_.size() + (rawRemark_ ? rawRemark_->size() : 0);
    for (const auto &[key, value] : params_)
        size += key.size() + value.size() + 2;
    QString text;
    text.reserve(size);
    text += scheme_.prefix();
    text += userInfoText;
    text += u'@';
    // A colon in the host means an IPv6 address, which needs brackets to keep its colons apart
    // from the port's: "::1" with 443 is written "[::1]:443".
    const bool bracketed = host_.contains(u':');
    if (bracketed)
        text += u'[';
    text += host_;
    if (bracketed)
        text += u']';
    text += u':';
    text += QString::number(port_);
    QChar separator = u'?';
    for (const auto &[key, value] : params_) {
        text += separator;
        text += key;
        text += u'=';
        text += value;
        separator = u'&';
    }
    if (rawRemark_ && !rawRemark_->isEmpty()) {
        text += u'#';
        text += *rawRemark_;
    }
    // Reading trims the whole link, so white space at the very end (a last value followed by an
    // empty fragment, say) would be lost on the next read: written percent-encoded, it stays.
    qsizetype end = text.size();
    // For example, a last value "a" followed by a blank ends in "a%20". The tail is encoded as
    // UTF-8 bytes, so a no-break space becomes "%C2%A0".
    while (end > 0 && text[end - 1].isSpace())
        --end;
    if (end < text.size()) {
        const QString tail = text.mid(end);
        text.truncate(end);
        text += QString::fromLatin1(tail.toUtf8().toPercentEncoding());
    }
    return text;
}

QString ConfigLink::hostForUrl() const
{
    return host_.contains(u':') ? u'[' + host_ + u']' : host_;
}

QString ConfigLink::rawUserInfo() const
{
    if (scheme_ != LinkScheme::shadowsocks)
        return userInfo_;
    // The user info begins with the method, so this tests the method's name. "2022-x:a+b" is
    // written "2022-x%3Aa%2Bb"; a bare "+" would be read back as a blank.
    if (userInfo_.startsWith(u"2022-"))
        return percentEncode(userInfo_);
    return LinkCodec::encodeBase64(userInfo_.toUtf8(), true);
}

QString ConfigLink::displayUserInfo() const
{
    if (scheme_ != LinkScheme::shadowsocks)
        return userInfo_;
    QString text = userInfo_;
    // The percent sign has to be replaced first, or the escapes added after it would be escaped
    // again: "p%w#1" gives "p%25w%231". The other four are characters that separate the parts of a
    // link.
    text.replace(u'%', QStringLiteral("%25"))
        .replace(u'#', QStringLiteral("%23"))
        .replace(u'?', QStringLiteral("%3F"))
        .replace(u'@', QStringLiteral("%40"))
        .replace(u'/', QStringLiteral("%2F"));
    return text;
}

QString ConfigLink::percentEncode(const QString &text)
{
    return LinkCodec::percentEncode(text);
}

QString ConfigLink::percentDecode(const QString &text)
{
    if (!text.contains(u'+'))
        return decodeComponent(text).value_or(text);
    // Only literal plus signs become blanks; an encoded one survives, so "a+b%2Bc" gives "a b+c".
    // On failure the original text is returned, not the altered copy: "a+%FF" is not valid UTF-8
    // and stays "a+%FF".
    QString spaced = text;
    spaced.replace(u'+', QStringLiteral("%20"));
    return decodeComponent(spaced).value_or(text);
}

std::optional<QString> ConfigLink::decodeComponent(const QString &text)
{
    return LinkCodec::decodeComponent(text);
}

} // namespace corvane
