/*
 * Holds one hook in a function-local static, built on first use; linkLog skips the call while it
 * is empty.
 */
#include "links/linklog.h"

namespace corvane::links {

namespace {

LinkLogHook &currentHook()
{
    static LinkLogHook hook;
    return hook;
}

} // namespace

void linkLog(const std::string &text)
{
    if (const auto &hook = currentHook())
        hook(text);
}

LinkLogHook setLinkLog(LinkLogHook hook)
{
    std::swap(currentHook(), hook);
    return hook;
}

} // namespace corvane::links
