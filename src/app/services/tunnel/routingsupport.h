#pragma once

namespace corvane {

// What the engine chosen at start-up does with the routing categories. The Linux engine runs
// the machine's core, and Debian's v2ray ships no site lists, so there the chips are shown as
// unavailable rather than taking a choice that changes nothing.
struct RoutingSupport
{
    bool categoriesAvailable = true;
};

} // namespace corvane
