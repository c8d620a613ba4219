#include "links/linkformaterror.h"

namespace corvane::links {

namespace {

// Counts characters as UTF-8 code points so that a cut never splits one.
std::string shortened(const std::string &source)
{
    constexpr std::size_t limit = 78;
    constexpr std::size_t kept = 75;
    std::size_t characters = 0;
    std::size_t cut = source.size();
    for (std::size_t i = 0; i < source.size(); ++i) {
        if ((static_cast<unsigned char>(source[i]) & 0xC0) == 0x80)
            continue;
        if (characters == kept)
            cut = i;
        ++characters;
    }
    if (characters <= limit)
        return source;
    return source.substr(0, cut) + "...";
}

} // namespace

LinkFormatError::LinkFormatError(std::string message, std::string source)
    : message_(std::move(message))
    , source_(std::move(source))
    , text_(message_ + "\n" + shortened(source_))
{ }

} // namespace corvane::links
