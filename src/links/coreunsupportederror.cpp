#include "links/coreunsupportederror.h"

namespace corvane::links {

namespace {

// Details come from the configuration, which comes from a link; keep them short in messages.
std::string shortDetail(std::string detail)
{
    constexpr std::size_t limit = 64;
    if (detail.size() <= limit)
        return detail;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(detail[cut]) & 0xC0) == 0x80)
        --cut; // never split a UTF-8 sequence
    detail.resize(cut);
    return detail;
}

} // namespace

CoreUnsupportedError::CoreUnsupportedError(std::string_view feature, std::string core, std::string detail)
    : feature_(feature)
    , core_(std::move(core))
    , detail_(shortDetail(std::move(detail)))
    , text_(feature_ + (detail_.empty() ? "" : " \"" + detail_ + "\"") + " is not supported by " + core_)
{ }

} // namespace corvane::links
