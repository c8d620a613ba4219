#pragma once

// Which proxy core will run a configuration, read from what the core prints about itself.
//
//   // "xray version" or "v2ray -version" (v2ray 4.x has no "version" command: it reads a
//   // configuration from standard input after printing its version).
//   std::optional<CoreInfo> core = parseCoreVersion(output);
//   if (core && core->kind == CoreInfo::Kind::V2Ray && !core->atLeast(4, 36))
//       ...

#include <optional>
#include <string>
#include <string_view>

namespace corvane::links {

struct CoreInfo
{
    enum class Kind { Xray, V2Ray };

    Kind kind = Kind::Xray;
    int major = 0;
    int minor = 0;
    int patch = 0;

    bool atLeast(int wantedMajor, int wantedMinor, int wantedPatch = 0) const;

    // "xray 1.8.4", "v2ray 4.34": the patch number only when it is not zero.
    std::string name() const;

    friend bool operator==(const CoreInfo &, const CoreInfo &) = default;
};

// Reads the first non-blank line of a core's version output: the core's name ("Xray" or
// "V2Ray", any letter case), blanks, then "MAJOR.MINOR" or "MAJOR.MINOR.PATCH", optionally after
// a "v". Anything may follow the number after a non-digit. Gives nothing for any other text and
// for a line that is not within the first 4 KiB of the output.
std::optional<CoreInfo> parseCoreVersion(std::string_view versionOutput);

} // namespace corvane::links
