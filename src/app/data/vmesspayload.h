#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <array>
#include <optional>
#include <string_view>

namespace corvane {

// The members of a vmess link's JSON payload that the catalogue reads, each as text the way
// people write it in a link: strings as they are, other values as compact JSON.
class VmessPayload
{
public:
    static constexpr std::array<std::string_view, 14> keys { "ps", "add", "port", "id", "aid", "scy", "net", "type",
        "host", "path", "tls", "sni", "alpn", "fp" };

    // None unless the bytes are one JSON object (nesting bounded like all outside JSON). Of
    // repeated members the last counts.
    static std::optional<VmessPayload> read(const QByteArray &json);
    // read() through the general JSON reader alone, for checking the flat reading against it.
    static std::optional<VmessPayload> readGenerally(const QByteArray &json);

    // The members of the common payload (one flat object of strings, whole numbers, booleans and
    // nulls, nothing unusual in it) as UTF-8 views into `json` or into `scratch`, without the
    // general JSON reader; false for anything else, which read() then decides on. Where this
    // gives an answer, it is read()'s.
    using Views = std::array<QByteArrayView, keys.size()>;
    static bool readFlat(QByteArrayView json, Views &values, QVarLengthArray<char, 1024> &scratch);

    // "" for a member that is missing or null, and for a key not in `keys`.
    QString value(std::string_view key) const;

    bool operator==(const VmessPayload &) const = default;

private:
    std::array<QString, keys.size()> values_;

    friend class VmessPayloadReader;
};

} // namespace corvane
