#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The version of the bundled connection core, sent with every subscription request so the
// service can hand out links the core understands.
class CoreVersion
{
public:
    // The core version this build ships.
    static constexpr const char *builtIn = "26.10.29";

    // "major.minor.patch" taken from the built-in text on the first call and kept for the life
    // of the process. None (with a warning) when the text holds no such version; a none result
    // is not kept, so the next call tries again.
    static std::optional<QString> get();

    // Tests only: read `text` in place of the built-in version from now on, and forget the
    // kept result. An empty text restores the built-in one.
    static void setSourceForTests(const QString &text);
};

} // namespace corvane
