// Fuzzes the whole link compiler: parse, profile with and without the API, encode. The only
// exception allowed out of the compiler is LinkFormatError; anything else (a JSON writer
// error on bad UTF-8, an out-of-range access) escapes and aborts the run.
//
// An input that starts with "{" is taken as a VMess payload and wrapped into a vmess:// link,
// so that the fuzzer reaches the JSON side without having to invent base64 first.

#include "links/linklog.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16)
            | (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v
            = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
    }
    return out;
}

void compileBoth(std::string_view text)
{
    using namespace corvane::links;
    try {
        std::shared_ptr<const ShareLink> link = ShareLink::parse(text);
        const std::string host = link->serverHost();
        if (link->port() < -2147483647 - 1)
            std::abort();
        const std::string full = XrayProfile(link, true).encode();
        const std::string probe = XrayProfile(link, false).toJson().dump();
        if (full.empty() || probe.empty())
            std::abort();
    } catch (const LinkFormatError &error) {
        if (error.toString().empty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvane::links::setLinkLog([](const std::string &text) {
        if (text.empty())
            std::abort();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (text.starts_with("{"))
        compileBoth("vmess://" + base64(text));
    else
        compileBoth(text);
    return 0;
}
