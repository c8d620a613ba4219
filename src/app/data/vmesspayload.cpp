/*
 * Reads the known members of a vmess payload as text, trying the cheapest way first. read() starts
 * with readFlat(), which scans plain flat objects by hand; what that refuses goes to
 * readGenerally(), which streams parser events into VmessPayloadReader and builds a whole document
 * only when it meets a nested value. The ways must agree on the text they give, so a change to how
 * one treats numbers, nulls or repeated members has to be matched in the others. keyIndex() ties
 * them together by giving each known key its slot.
 */
#include "app/data/vmesspayload.h"

#include "app/data/jsontext.h"
#include "base/untrustedjson.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane {

namespace {

using Json = nlohmann::json;

// The slot of a key in `values_` and in Views, which both follow the order of `keys`; -1 for a key
// the catalogue does not read.
int keyIndex(std::string_view key)
{
    const auto found = std::find(VmessPayload::keys.begin(), VmessPayload::keys.end(), key);
    return found == VmessPayload::keys.end() ? -1 : int(found - VmessPayload::keys.begin());
}

// UTF-8 as text, a leading byte-order mark kept: it belongs to the value, and a link written back
// without it would read differently (QString::fromUtf8 drops it).
QString textOf(QByteArrayView utf8)
{
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(utf8);
}

// A JSON value as text, the way people write it in a link.
QString textForm(const Json &value)
{
    // Strings go in without quotes, so "443" and 443 give the same text.
    if (value.is_string())
        return textOf(value.get_ref<const std::string &>());
    if (value.is_null())
        return {};
    // Compact form on one line: [1, 2] becomes "[1,2]". The replace handler substitutes malformed
    // UTF-8 where dump() would otherwise throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

// Reads a flat object straight into the members, without building a document: the common
// payload. A nested value stops it, and the document reader takes over.
class VmessPayloadReader
{
public:
    // `nested` means reading stopped halfway, so the payload may be partly filled and must be
    // discarded. `notAnObject` also stands for malformed text.
    enum class Result { read, notAnObject, nested };

    explicit VmessPayloadReader(VmessPayload &payload) : payload_(payload) { }

    Result result() const { return result_; }

    // Stores an empty text instead of skipping, so that in {"ps":"a","ps":null} the last member
    // counts. As in the other callbacks, returning false stops the parser.
    bool null() { return store(QString()); }
    bool boolean(bool value) { return store(value ? QStringLiteral("true") : QStringLiteral("false")); }
    bool number_integer(Json::number_integer_t value) { return store(QString::number(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return store(QString::number(value)); }
    // Goes through textForm() so a fraction reads the same here as from a full document: 1.50
    // gives "1.5".
    bool number_float(Json::number_float_t value, const std::string &) { return store(textForm(Json(value))); }
    bool string(std::string &value) { return store(textOf(value)); }
    bool binary(Json::binary_t &) { return nested(); }
    bool start_object(std::size_t)
    {
        if (depth_ > 0)
            return nested();
        depth_ = 1;
        return true;
    }
    bool key(std::string &name)
    {
        // Remembered for the value that follows. With -1 a plain value is dropped, but a nested
        // one still ends the flat reading.
        key_ = keyIndex(name);
        return true;
    }
    bool end_object()
    {
        depth_ = 0;
        // Not final yet: text after the closing brace makes the parser call parse_error(), which
        // turns this back into notAnObject.
        result_ = Result::read;
        return true;
    }
    bool start_array(std::size_t) { return depth_ > 0 ? nested() : notAnObject(); }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return notAnObject(); }

private:
    bool store(QString text)
    {
        // A value outside an object, such as a bare 5, is no payload.
        if (depth_ == 0)
            return notAnObject();
        if (key_ >= 0)
            payload_.values_[size_t(key_)] = std::move(text);
        return true;
    }
    bool nested()
    {
        result_ = Result::nested;
        return false;
    }
    bool notAnObject()
    {
        result_ = Result::notAnObject;
        return false;
    }

    // Only referred to, so the payload must outlive the reader.
    VmessPayload &payload_;
    // 0 outside the object and 1 inside; it goes no higher, as a second level stops the reading.
    int depth_ = 0;
    int key_ = -1;
    Result result_ = Result::notAnObject;
};

// Walks the text once with `p`, one key and value per round. False may leave `values` partly
// filled, so they count only when true is returned. The views last only as long as `json` and
// `scratch` do.
bool VmessPayload::readFlat(QByteArrayView json, Views &values, QVarLengthArray<char, 1024> &scratch)
{
    values.fill(QByteArrayView());
    // Unescaping never lengthens a string, so the views into scratch stay where they are.
    scratch.clear();
    scratch.reserve(json.size());
    const char *p = json.data();
    const char *const end = p + json.size();
    const auto skipSpace = [&] {
        while (p < end && JsonText::isSpace(*p))
            ++p;
    };
    // Moves `p` only on a match. It does not look at what follows: "truex" passes here and fails
    // later, where a comma or closing brace is due.
    const auto literal = [&](std::string_view word) {
        if (size_t(end - p) < word.size() || std::string_view(p, word.size()) != word)
            return false;
        p += word.size();
        return true;
    };
    skipSpace();
    if (p == end || *p != '{')
        return false;
    ++p;
    skipSpace();
    if (p < end && *p == '}') {
        ++p;
        skipSpace();
        return p == end;
    }
    for (;;) {
        // Keys in plain ASCII only: an escaped key is left to the general reader.
        if (p == end || *p != '"')
            return false;
        const char *keyStart = ++p;
        // Stops at a quote, backslash, control character or non-ASCII byte; the test below accepts
        // only the quote.
        while (p < end && *p != '"' && *p != '\\' && uchar(*p) >= 0x20 && uchar(*p) < 0x80)
            ++p;
        if (p == end || *p != '"')
            return false;
        const int index = keyIndex(std::string_view(keyStart, size_t(p - keyStart)));
        ++p;
        skipSpace();
        if (p == end || *p != ':')
            return false;
        ++p;
        skipSpace();
        if (p == end)
            return false;

        // Stays empty for null, and is still assigned below, so a later null clears an earlier
        // value of the same key.
        QByteArrayView value;
        if (*p == '"') {
            if (!JsonText::readString(p, end, scratch, value))
                return false;
        } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
            // Whole numbers as written; "-0", fractions, exponents and long numbers read
            // differently through the general reader's number types.
            const char *start = p;
            if (*p == '-')
                ++p;
            const char *digits = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            const qsizetype count = p - digits;
            // Up to 18 digits fit a signed 64-bit integer. "0" and "-5" pass; "007" fails for its
            // leading zero, "-0" because a sign precedes the zero, and "-" because no digit
            // follows.
            if (count == 0 || count > 18 || (*digits == '0' && (count > 1 || digits != start)))
                return false;
            if (p < end && (*p == '.' || *p == 'e' || *p == 'E'))
                return false;
            value = QByteArrayView(start, p - start);
        } else if (literal("true")) {
            value = QByteArrayView("true");
        } else if (literal("false")) {
            value = QByteArrayView("false");
        } else if (!literal("null")) {
            return false;
        }
        // Overwrites on repetition, so the last member counts. Values of unknown keys have been
        // checked for form all the same.
        if (index >= 0)
            values[size_t(index)] = value;

        skipSpace();
        if (p == end)
            return false;
        if (*p == ',') {
            ++p;
            skipSpace();
            // The next round demands a quote first, so a trailing comma as in {"id":1,} is
            // refused.
            continue;
        }
        if (*p != '}')
            return false;
        ++p;
        skipSpace();
        return p == end;
    }
}

std::optional<VmessPayload> VmessPayload::read(const QByteArray &json)
{
    {
        Views views;
        QVarLengthArray<char, 1024> scratch;
        if (readFlat(json, views, scratch)) {
            VmessPayload payload;
            // Copies the views into strings while `scratch` still exists; it ends with this block.
            for (size_t i = 0; i < keys.size(); ++i)
                payload.values_[i] = textOf(views[i]);
            return payload;
        }
    }
    return readGenerally(json);
}

std::optional<VmessPayload> VmessPayload::readGenerally(const QByteArray &json)
{
    VmessPayload payload;
    VmessPayloadReader reader(payload);
    bool complete = false;
    try {
        complete = Json::sax_parse(json.cbegin(), json.cend(), &reader);
    } catch (const Json::exception &) {
        return std::nullopt;
    }
    // The parser can finish without an object having been read, so completion alone is not enough.
    if (complete)
        return reader.result() == VmessPayloadReader::Result::read ? std::optional(std::move(payload)) : std::nullopt;
    if (reader.result() != VmessPayloadReader::Result::nested)
        return std::nullopt;

    // Starts over from the whole text: the event reader stopped at the first nested value, so
    // nothing after it has been checked, nor has the depth. {"ps":"a","x":[} gets this far and is
    // refused here.
    const std::optional<Json> parsed = UntrustedJson::tryParse(std::string_view(json.constData(), size_t(json.size())));
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    // A fresh payload, so nothing from the abandoned reading is mixed in.
    VmessPayload full;
    for (size_t i = 0; i < keys.size(); ++i)
        if (const auto it = parsed->find(keys[i]); it != parsed->end())
            full.values_[i] = textForm(*it);
    return full;
}

QString VmessPayload::value(std::string_view key) const
{
    const int index = keyIndex(key);
    return index < 0 ? QString() : values_[size_t(index)];
}

} // namespace corvane
