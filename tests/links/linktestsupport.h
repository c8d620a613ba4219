#pragma once

#include "links/linklog.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::links::test {

// Collects linkLog warnings for the lifetime of the object, then puts the old hook back.
class LinkLogCapture
{
public:
    LinkLogCapture()
        : previous_(setLinkLog([this](const std::string &text) { lines.push_back(text); }))
    { }
    ~LinkLogCapture() { setLinkLog(previous_); }

    std::vector<std::string> lines;

private:
    LinkLogHook previous_;
};

// The value at a JSON pointer, or the text "<absent>" when there is none.
inline nlohmann::ordered_json valueAt(const nlohmann::ordered_json &document, const std::string &pointer)
{
    const nlohmann::ordered_json::json_pointer path(pointer);
    if (!document.contains(path))
        return "<absent>";
    return document.at(path);
}

// "vmess://" + standard base64 of the text, with padding.
inline std::string vmessLink(const std::string &payload)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "vmess://";
    for (std::size_t i = 0; i < payload.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(payload[i]) << 16;
        if (i + 1 < payload.size())
            v |= static_cast<unsigned char>(payload[i + 1]) << 8;
        if (i + 2 < payload.size())
            v |= static_cast<unsigned char>(payload[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < payload.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < payload.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads a fixture link: the file's text without its final line break.
inline std::string readLink(const std::string &path)
{
    std::string text = readFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace corvane::links::test
