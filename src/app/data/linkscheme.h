#pragma once

#include <QString>

#include <array>

namespace corvane {

// What a pasted key is: one of the four share-link schemes the catalogue keeps, the address of
// a subscription service, or something else. socks:// links are `unknown` here, although the
// link compiler reads them.
class LinkScheme
{
public:
    // Declaration order is part of the meaning: the first four are the link schemes.
    enum Value { vless, vmess, trojan, shadowsocks, subscriptionUrl, unknown };

    // The link schemes, in the order in which a key is tested against them.
    static constexpr std::array<Value, 4> linkSchemes { vless, vmess, trojan, shadowsocks };

    constexpr LinkScheme(Value value)
        : value_(value)
    { }
    constexpr operator Value() const { return value_; }

    // Case-insensitive and blind to surrounding blanks: " VLESS://..." is vless, "HTTP://x" a
    // subscription address, "socks://..." and "ftp://..." unknown.
    static LinkScheme detect(const QString &text);

    // "vless://", "vmess://", "trojan://", "ss://"; empty for the other two.
    QString prefix() const;
    // The value's name as written in server ids: "vless", ..., "shadowsocks", "subscriptionUrl".
    QString name() const;
    bool isLink() const { return value_ <= shadowsocks; }

private:
    Value value_;
};

} // namespace corvane
