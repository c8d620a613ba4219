// corvane-link: compiles share links into the Xray-core configuration the application runs, for
// support staff and power users who want to see what a key turns into.

#include "links/coreadapter.h"
#include "links/corekind.h"
#include "links/linkformaterror.h"
#include "links/linklog.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using corvane::links::CoreInfo;
using corvane::links::CoreUnsupportedError;
using corvane::links::LinkFormatError;
using corvane::links::ShareLink;
using corvane::links::XrayProfile;

// Scripts can rely on these values. The help text below states them too, so the two have to change
// together.
constexpr int exitOk = 0;
constexpr int exitBadLink = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usageText = R"(Usage: corvane-link compile [--no-api] [--core CORE] LINK
       corvane-link compile [--no-api] [--core CORE] -
       corvane-link --help

Compiles a proxy share link (vless://, vmess://, trojan://, ss://, socks://) into the
Xray-core configuration that Corvane VPS runs for it.

Commands:
  compile LINK   Print the configuration for LINK as JSON indented by two spaces:
                 the text the application hands to Xray-core when the local ports
                 10808 and 10085 are free.
  compile -      Read one link per line from standard input and print one compact
                 JSON configuration per line. Blank lines are skipped; a link that
                 fails gives an empty output line, so output line N always belongs
                 to the N-th non-blank input line.

Options:
  --no-api       Leave out the statistics API (the API inbound on 10085, its routing
                 rule and the "stats", "api" and "policy" sections): the variant the
                 latency probes start from.
  --core CORE    Fit the configuration to the core that will run it, named with
                 its version: xray-1.8.4, v2ray-4.34. Xray-core takes it as is;
                 for v2ray, settings it names differently are renamed, and a
                 link it cannot run as protected as the link says fails.
  -h, --help     Show this text.

Diagnostics go to standard error: a link that cannot be compiled prints the error
message and the offending text; a link that compiles with an oddity (a dropped flow,
an ignored allowInsecure, an unknown xhttp mode) prints "warning: " and the text.
With --core, a link the core cannot run prints what it lacks ("REALITY is not
supported by v2ray 4.34"), and what was dropped for it is a warning as well.

Exit status: 0 when every link compiled, 1 when a link could not be compiled,
2 on wrong usage.
)";

// Returns the exit status so that a caller can report and leave in one statement. The text goes to
// standard error, which keeps standard output free for configurations.
int usageError(const std::string &problem)
{
    std::cerr << "corvane-link: " << problem << "\n"
              << "Try 'corvane-link --help'.\n";
    return exitUsage;
}

// "v2ray-4.34" and the like; the version line of a core has a blank where this has "-".
std::optional<CoreInfo> coreFromName(std::string_view name)
{
    // Only the first dash becomes a blank: "v2ray-4.34" is parsed as "v2ray 4.34". A name without
    // a dash carries no version and is refused before the parser sees it.
    std::string line(name);
    const std::size_t dash = line.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    line[dash] = ' ';
    return corvane::links::parseCoreVersion(line);
}

// Gives the configuration text, or none after printing the link's error to standard error.
std::optional<std::string> compile(
    std::string_view link, bool withApi, bool indented, const std::optional<CoreInfo> &core)
{
    // Parsing, building and adapting all sit inside the try, since a link can fail at more than
    // one of these steps. Only the two link errors turn into an empty result; other exceptions
    // pass on to the caller.
    try {
        const XrayProfile profile(ShareLink::parse(link), withApi);
        // Without a named core the profile is printed unadapted, and the indented form is the
        // profile's own encoding. With a core, both forms are written from the adapted JSON
        // instead.
        if (!core)
            return indented ? profile.encode() : profile.toJson().dump();
        corvane::links::AdaptResult adapted = corvane::links::adaptForCore(profile.toJson(), *core);
        // Warnings go out before the caller prints the configuration, and on the other stream, so
        // they cannot mix with the JSON.
        for (const std::string &warning : adapted.warnings)
            std::cerr << "warning: " << warning << "\n";
        return indented ? adapted.config.dump(2) : adapted.config.dump();
    } catch (const LinkFormatError &error) {
        std::cerr << error.toString() << "\n";
        return std::nullopt;
    } catch (const CoreUnsupportedError &error) {
        std::cerr << error.what() << "\n";
        return std::nullopt;
    }
}

// Keeps going after a bad link. One failure makes the final status 1, and later successes do not
// reset it.
int compileStdin(bool withApi, const std::optional<CoreInfo> &core)
{
    int status = exitOk;
    std::string line;
    while (std::getline(std::cin, line)) {
        // getline leaves the carriage return of a CRLF line in place. Removing it keeps it out of
        // the link, and it also makes an otherwise blank CRLF line count as blank.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only a truly empty line is skipped; a line of spaces is treated as a link and gets an
        // output line.
        if (line.empty())
            continue;
        const std::optional<std::string> config = compile(line, withApi, false, core);
        if (!config)
            status = exitBadLink;
        // A failed link still prints its empty line, or later output would shift. A good link, a
        // blank line, a bad link and another good link give three lines, the second of them empty.
        // Flushing each line lets a program on the other end of a pipe read a result before
        // sending the next link.
        std::cout << config.value_or("") << std::endl;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    // The views point into argv, which lasts as long as main does, so link can be kept as a view
    // too.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return usageError("missing command");
    // The bare word "help" counts only in this first position; after "compile" it would be taken
    // as the link.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << usageText;
        return exitOk;
    }
    if (args[0] != "compile")
        return usageError("unknown command '" + std::string(args[0]) + "'");

    bool withApi = true;
    std::optional<CoreInfo> core;
    std::optional<std::string_view> link;
    // Options may stand before or after the link, and a repeated --core replaces the earlier one.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--no-api") {
            withApi = false;
        } else if (arg == "--core") {
            // Checked before the index moves on, since the next line reads the following argument.
            if (i + 1 == args.size())
                return usageError("--core needs a core such as v2ray-4.34");
            // The increment consumes the core's name so that the loop does not take it for the
            // link. The error below then quotes that name, not the option.
            core = coreFromName(args[++i]);
            if (!core)
                return usageError("unknown core '" + std::string(args[i]) + "'; name one such as v2ray-4.34");
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usageText;
            return exitOk;
        } else if (arg.size() > 1 && arg.starts_with("-")) {
            // A lone "-" is too short for this branch and falls through to become the link, which
            // is how standard input is chosen.
            return usageError("unknown option '" + std::string(arg) + "'");
        } else if (link) {
            // "-" counts as a link here, so it cannot be combined with a real one.
            return usageError("one link at a time; use '-' to read several from standard input");
        } else {
            link = arg;
        }
    }
    if (!link)
        return usageError("missing LINK");

    // Installed before either way of compiling, so that oddities noticed while a link is parsed
    // show up as warnings on standard error.
    corvane::links::setLinkLog([](const std::string &text) { std::cerr << "warning: " << text << "\n"; });

    // Standard input gives compact output, one configuration per line, because indented JSON would
    // break the match between input and output lines. A single link is printed indented.
    if (*link == "-")
        return compileStdin(withApi, core);
    const std::optional<std::string> config = compile(*link, withApi, true, core);
    if (!config)
        return exitBadLink;
    std::cout << *config << "\n";
    return exitOk;
}
