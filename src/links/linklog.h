#pragma once

#include <functional>
#include <string>

namespace corvane::links {

using LinkLogHook = std::function<void(const std::string &)>;

// Reports a non-fatal oddity of a link (a dropped flow, an ignored insecure flag, an unknown
// xhttp mode) through the current hook. The initial hook does nothing.
void linkLog(const std::string &text);

// Replaces the process-wide hook and gives back the previous one. Install it once at start-up,
// before links are parsed; the hook is read without locking. An empty function silences it.
LinkLogHook setLinkLog(LinkLogHook hook);

} // namespace corvane::links
