/*
 * Reads a share link into views and small buffers and rebuilds its canonical form in canonical_.
 * read() splits off scheme and remark, then either hands a vmess payload to readVmessJson() or
 * takes apart query, user info, host and port itself. Decoded values gather in values_ and are
 * noted as Piece offsets, because views would dangle when the buffer grows. host_, remark_ and the
 * query items point into the caller's string or these buffers, so the string must outlive their
 * use and the next read() ends it. After a false result the members may be half filled.
 */
#include "app/data/linkscan.h"

#include "app/data/configlink.h"
#include "app/data/vmesspayload.h"

#include <string_view>

namespace corvane {

namespace {

using TextBuffer = LinkCodec::TextBuffer;

// In the order of LinkScheme::linkSchemes. Only the lower-case spelling is read here.
constexpr std::array<std::u16string_view, 4> prefixes { u"vless://", u"vmess://", u"trojan://", u"ss://" };

void append(TextBuffer &out, QStringView text)
{
    out.append(text.constData(), text.size());
}

// A whole decimal number with an optional sign, as ConfigLink reads ports; false also for more
// digits than surely fit, which ConfigLink then decides on.
bool readInteger(QStringView text, qint64 &value)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'+' || negative))
        i = 1;
    // An empty text or a lone sign has no digits. Eighteen digits stay below 10^18, well inside
    // qint64, so the loop needs no overflow check.
    if (text.size() == i || text.size() - i > 18)
        return false;
    qint64 result = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return false;
        result = result * 10 + (u - u'0');
    }
    value = negative ? -result : result;
    return true;
}

} // namespace

bool LinkScan::read(const QString &link)
{
    canonical_.clear();
    values_.clear();
    remarkText_.clear();
    bytes_.clear();
    host_ = {};
    remark_ = {};
    port_ = 0;
    hasUserInfo_ = false;

    const QStringView text = QStringView(link).trimmed();
    scheme_ = LinkScheme::unknown;
    QStringView rest;
    // The length is tested first, so the compared view never reaches past the text.
    for (size_t i = 0; i < prefixes.size(); ++i)
        if (text.size() >= qsizetype(prefixes[i].size())
            && std::u16string_view(text.utf16(), prefixes[i].size()) == prefixes[i]) {
            scheme_ = LinkScheme::linkSchemes[i];
            rest = text.mid(qsizetype(prefixes[i].size()));
            break;
        }
    if (scheme_ == LinkScheme::unknown)
        return false;

    // The remark is cut off before the other searches, so "?" and "@" inside it have no effect.
    // The optional tells a bare "#" from no "#" at all: in the payload form an empty fragment
    // still replaces the payload's own name.
    std::optional<QStringView> rawRemark;
    if (const qsizetype hash = LinkCodec::indexOf(rest, u'#'); hash >= 0) {
        rawRemark = rest.mid(hash + 1);
        rest = rest.left(hash);
    }
    if (scheme_ == LinkScheme::vmess && !LinkCodec::contains(rest, u'@'))
        return readVmessJson(rest, rawRemark);

    QStringView query;
    if (const qsizetype question = LinkCodec::indexOf(rest, u'?'); question >= 0) {
        query = rest.mid(question + 1);
        rest = rest.left(question);
    }
    if (!splitQuery(query))
        return false;
    // The last "@" divides, so "a@b@host:443" has the user info "a@b". A missing "@" (-1) and an
    // empty user info (0) are both refused.
    const qsizetype at = LinkCodec::lastIndexOf(rest, u'@');
    if (at <= 0)
        return false;
    const QStringView userInfo = rest.left(at);

    QStringView hostPort = rest.mid(at + 1);
    QStringView host;
    QStringView portText;
    // "[2001:db8::1]:443" gives the host "2001:db8::1" and the port text "443". Anything after the
    // port, even "/", makes readInteger() fail here, while the form without brackets drops
    // everything from the first "/".
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = LinkCodec::indexOf(hostPort, u']');
        if (close <= 0)
            return false;
        host = hostPort.mid(1, close - 1);
        const QStringView after = hostPort.mid(close + 1);
        if (host.isEmpty() || !after.startsWith(u':'))
            return false;
        portText = after.mid(1);
    } else {
        if (const qsizetype slash = LinkCodec::indexOf(hostPort, u'/'); slash >= 0)
            hostPort = hostPort.left(slash);
        // The last colon divides, so an unbracketed "::1:443" reads as host "::1" and port 443. A
        // colon at 0 would leave no host.
        const qsizetype colon = LinkCodec::lastIndexOf(hostPort, u':');
        if (colon <= 0)
            return false;
        host = hostPort.left(colon);
        portText = hostPort.mid(colon + 1);
    }
    if (!readInteger(portText, port_) || LinkCodec::contains(host, u'[') || LinkCodec::contains(host, u']') || LinkCodec::contains(host, u'/'))
        return false;
    if (scheme_ == LinkScheme::vmess) {
        host = LinkCodec::trimmed(host);
        if (host.isEmpty())
            return false;
    }
    host_ = host;

    // A remark that does not decode, such as "%zz", is kept as it stands.
    if (rawRemark && !rawRemark->isEmpty())
        remark_ = LinkCodec::appendComponentDecoded(*rawRemark, remarkText_) ? LinkCodec::view(remarkText_) : *rawRemark;

    if (scheme_ == LinkScheme::vmess) {
        hasUserInfo_ = !LinkCodec::trimmed(userInfo).isEmpty();
        writeVmessCanonical(rawRemark.value_or(QStringView()), userInfo);
        return true;
    }

    // The scheme's numeric value is the index here, so it has to agree with the order of prefixes.
    append(canonical_, QStringView(prefixes[size_t(scheme_)]));
    if (scheme_ == LinkScheme::shadowsocks) {
        if (!readShadowsocksUserInfo(userInfo, values_))
            return false;
        // This view into values_ stays valid because nothing more is appended there in this
        // branch.
        const QStringView credentials = LinkCodec::view(values_);
        hasUserInfo_ = !LinkCodec::trimmed(credentials).isEmpty();
        // These credentials are written percent-encoded, ":" included: "2022-x:y" becomes
        // "2022-x%3Ay". Others go out as URL-safe base64, whichever form they came in.
        if (credentials.startsWith(u"2022-")) {
            LinkCodec::appendPercentEncoded(credentials, canonical_);
        } else if (LinkCodec::isAscii(credentials)) {
            // ASCII is its own UTF-8, so no temporary is needed. bytes_ is empty at this point:
            // readShadowsocksUserInfo() clears what it decoded, and a failed decoding adds
            // nothing.
            for (const QChar c : credentials)
                bytes_.append(char(c.unicode()));
            LinkCodec::appendBase64(QByteArrayView(bytes_.constData(), bytes_.size()), true, canonical_);
        } else {
            LinkCodec::appendBase64(credentials.toUtf8(), true, canonical_);
        }
    } else {
        hasUserInfo_ = !LinkCodec::trimmed(userInfo).isEmpty();
        append(canonical_, userInfo);
    }
    canonical_.append(u'@');
    // host_ is held without brackets, so a colon in it is the sign that they must be put back.
    const bool bracketed = LinkCodec::contains(host_, u':');
    if (bracketed)
        canonical_.append(u'[');
    append(canonical_, host_);
    if (bracketed)
        canonical_.append(u']');
    canonical_.append(u':');
    // Written from the number, so "+0443" comes out as "443".
    LinkCodec::appendNumber(canonical_, port_);
    if (!query.isEmpty()) {
        canonical_.append(u'?');
        append(canonical_, query);
    }
    if (rawRemark && !rawRemark->isEmpty()) {
        canonical_.append(u'#');
        append(canonical_, *rawRemark);
    }
    // ConfigLink encodes white space at the very end; that rare case is left to it.
    return !canonical_.last().isSpace();
}

bool LinkScan::splitQuery(QStringView query)
{
    // Only a query that ConfigLink writes back as it stands: every item a key, "=" and a
    // value, and no key twice.
    queryCount_ = 0;
    if (query.isEmpty())
        return true;
    // The <= turns a trailing "&" into one more, empty item: in "a=1&" start reaches 4, the size,
    // and the item without "=" fails the query. In "a=1" start becomes 4, past the size 3, and the
    // loop ends.
    for (qsizetype start = 0; start <= query.size();) {
        qsizetype end = LinkCodec::indexOf(query, u'&', start);
        if (end < 0)
            end = query.size();
        const QStringView item = query.mid(start, end - start);
        start = end + 1;
        // The first "=" divides, so "a=b=c" has the value "b=c". A query with more than
        // maxQueryItems items is refused, not cut short.
        const qsizetype equals = LinkCodec::indexOf(item, u'=');
        if (equals <= 0 || queryCount_ == maxQueryItems)
            return false;
        const QStringView key = item.left(equals);
        for (int i = 0; i < queryCount_; ++i)
            if (queryKeys_[size_t(i)] == key)
                return false;
        queryKeys_[size_t(queryCount_)] = key;
        queryValues_[size_t(queryCount_)] = item.mid(equals + 1);
        ++queryCount_;
    }
    return true;
}

// Gives the value still encoded. An empty view means the key is there with nothing after "=", none
// that it is absent.
std::optional<QStringView> LinkScan::queryValue(QStringView key) const
{
    for (int i = 0; i < queryCount_; ++i)
        if (queryKeys_[size_t(i)] == key)
            return queryValues_[size_t(i)];
    return std::nullopt;
}

bool LinkScan::readShadowsocksUserInfo(QStringView userInfo, TextBuffer &out)
{
    const qsizetype start = out.size();
    // Base64 is tried first but counts only if it gives UTF-8 with a ":" after at least one
    // character, as "YWVzOnB3" gives "aes:pw". Plain text can be decodable base64 by chance, so
    // otherwise the result is dropped and the text is percent-decoded, under the same rule for
    // ":".
    if (LinkCodec::appendBase64Decoded(userInfo, bytes_)) {
        const bool decoded = LinkCodec::appendUtf8Strict(QByteArrayView(bytes_.constData(), bytes_.size()), out);
        bytes_.clear();
        if (decoded && LinkCodec::indexOf(QStringView(out.constData() + start, out.size() - start), u':') > 0)
            return true;
        out.resize(start);
    }
    if (!LinkCodec::appendComponentDecoded(userInfo, out, true))
        append(out, userInfo);
    return LinkCodec::indexOf(QStringView(out.constData() + start, out.size() - start), u':') > 0;
}

// Text that does not decode goes in unchanged, so there is no failure to report. The text must not
// point into values_, whose growth could move it away.
LinkScan::Piece LinkScan::appendPercentDecoded(QStringView text)
{
    const qsizetype start = values_.size();
    if (!LinkCodec::appendComponentDecoded(text, values_, true))
        append(values_, text);
    return { start, values_.size() - start };
}

LinkScan::Piece LinkScan::appendText(QStringView text)
{
    const qsizetype start = values_.size();
    append(values_, text);
    return { start, text.size() };
}

void LinkScan::writeVmessCanonical(QStringView rawRemark, QStringView userInfo)
{
    // Every value decoded and blanks taken for missing, as ConfigLink::toRawLink() does for the
    // "@" form. Pieces first, views once the buffer has stopped growing.
    struct Member
    {
        std::u16string_view key;
        std::u16string_view fallback;
        bool decodedOnly;
    };
    // The order is that of the slots from 4 on in VmessValues, the same that readVmessJson()
    // fills. The flag matters for values of nothing but white space: true keeps them, false puts
    // the fallback in their place.
    static constexpr std::array<Member, 10> members { {
        { u"aid", u"0", false },
        { u"scy", u"auto", false },
        { u"type", u"tcp", false },
        { u"headerType", u"none", false },
        { u"host", u"", true },
        { u"path", u"", true },
        { u"security", u"", false },
        { u"sni", u"", false },
        { u"alpn", u"", true },
        { u"fp", u"", false },
    } };
    const Piece remark = appendPercentDecoded(rawRemark);
    const qsizetype portStart = values_.size();
    LinkCodec::appendNumber(values_, port_);
    const Piece port { portStart, values_.size() - portStart };
    std::array<Piece, members.size()> pieces;
    for (size_t i = 0; i < members.size(); ++i) {
        const auto value = queryValue(QStringView(members[i].key));
        // A missing key becomes an empty piece and so ends up the same as an empty value.
        pieces[i] = value ? appendPercentDecoded(*value) : Piece { values_.size(), 0 };
    }

    ConfigLink::VmessValues values;
    values[0] = piece(remark);
    values[1] = host_;
    values[2] = piece(port);
    // The user info goes in as written, neither decoded nor trimmed.
    values[3] = userInfo;
    for (size_t i = 0; i < members.size(); ++i) {
        const QStringView value = piece(pieces[i]);
        values[4 + i] = members[i].decodedOnly || !LinkCodec::trimmed(value).isEmpty() ? value : QStringView(members[i].fallback);
    }
    ConfigLink::appendVmessLink(values, canonical_);
}

bool LinkScan::readVmessJson(QStringView body, std::optional<QStringView> rawRemark)
{
    if (!LinkCodec::appendBase64Decoded(body, bytes_))
        return false;
    VmessPayload::Views views;
    if (!VmessPayload::readFlat(QByteArrayView(bytes_.constData(), bytes_.size()), views, scratch_))
        return false;

    // The payload's text as VmessPayload gives it; readFlat() only hands out well-formed UTF-8.
    std::array<Piece, VmessPayload::keys.size()> pieces;
    for (size_t i = 0; i < views.size(); ++i) {
        const QByteArrayView bytes = views[i];
        const qsizetype start = values_.size();
        // UTF-16 never needs more units than UTF-8 has bytes, so the appends for this value cannot
        // move the buffer again.
        values_.reserve(start + bytes.size());
        const auto *p = reinterpret_cast<const uchar *>(bytes.data());
        const auto *end = p + bytes.size();
        while (p < end) {
            // The lead byte tells the length and the bytes after it are read without a bounds
            // check, which relies on whole sequences. E2 82 AC becomes (2 << 12) | (2 << 6) | 0x2C
            // = 0x20AC.
            char32_t code = *p;
            if (code < 0x80) {
                ++p;
            } else if (code < 0xE0) {
                code = ((code & 0x1F) << 6) | (p[1] & 0x3F);
                p += 2;
            } else if (code < 0xF0) {
                code = ((code & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                p += 3;
            } else {
                code = ((code & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6)
                    | (p[3] & 0x3F);
                p += 4;
            }
            // Codes beyond 16 bits take two units: 0x1F600 becomes D83D DE00.
            if (code >= 0x10000) {
                values_.append(QChar::highSurrogate(code));
                values_.append(QChar::lowSurrogate(code));
            } else {
                values_.append(QChar(char16_t(code)));
            }
        }
        pieces[i] = { start, values_.size() - start };
    }
    // Each call makes a new view from the offsets, so it works before and after values_ grows; a
    // view it returned must not be kept across an append.
    const auto value = [&](size_t index) { return LinkCodec::trimmed(piece(pieces[index])); };
    if (value(1).isEmpty() || !readInteger(value(2), port_))
        return false;
    const qsizetype portStart = values_.size();
    LinkCodec::appendNumber(values_, port_);
    const Piece port { portStart, values_.size() - portStart };
    // A fragment wins over the payload's own name in slot 0. This is the last append to values_,
    // so the views taken from here on stay valid.
    const Piece remark = rawRemark ? appendPercentDecoded(*rawRemark) : pieces[0];
    if (rawRemark && !rawRemark->isEmpty())
        remark_ = LinkCodec::appendComponentDecoded(*rawRemark, remarkText_) ? LinkCodec::view(remarkText_) : *rawRemark;

    host_ = value(1);
    hasUserInfo_ = !value(3).isEmpty();
    if (!rawRemark)
        remark_ = value(0);
    // Blank slots 4 to 7 get the same defaults as in writeVmessCanonical(); blank slots from 8 on
    // stay empty.
    const auto valueOr = [&](size_t index, QStringView fallback) {
        const QStringView text = value(index);
        return text.isEmpty() ? fallback : text;
    };
    ConfigLink::VmessValues values { piece(remark), host_, piece(port), value(3), valueOr(4, u"0"),
        valueOr(5, u"auto"), valueOr(6, u"tcp"), valueOr(7, u"none"), value(8), value(9), value(10), value(11),
        value(12), value(13) };
    ConfigLink::appendVmessLink(values, canonical_);
    return true;
}

} // namespace corvane
