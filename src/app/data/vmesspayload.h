#pragma once

#include <QByteArray>
#include <QString>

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

    // "" for a member that is missing or null, and for a key not in `keys`.
    QString value(std::string_view key) const;

private:
    std::array<QString, keys.size()> values_;

    friend class VmessPayloadReader;
};

} // namespace corvane
