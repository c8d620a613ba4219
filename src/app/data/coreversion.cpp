/*
 * Extracts a three-part version number from a source text and remembers it for the process. The
 * text and the result sit together in one static object, which get() fills on demand and the test
 * setter changes.
 */
#include "app/data/coreversion.h"

#include "base/logservice.h"

#include <QRegularExpression>

namespace corvane {

namespace {

struct Kept
{
    QString source = QString::fromLatin1(CoreVersion::builtIn);
    std::optional<QString> version;
};

Kept &kept()
{
    static Kept value;
    return value;
}

} // namespace

std::optional<QString> CoreVersion::get()
{
    Kept &state = kept();
    if (state.version)
        return state.version;
    try {
        // The pattern is not anchored, so surrounding text is ignored: "v1.2.3-beta" yields
        // "1.2.3".
        static const QRegularExpression pattern(QStringLiteral(R"(\d+\.\d+\.\d+)"));
        const QRegularExpressionMatch match = pattern.match(state.source);
        if (!match.hasMatch()) {
            logger().warning(lc::startupCore, QStringLiteral("unreadable core version \"%1\"").arg(state.source));
            return std::nullopt;
        }
        state.version = match.captured(0);
        return state.version;
    } catch (...) {
        logger().warning(lc::startupCore, QStringLiteral("core version unavailable"), ErrorInfo::fromCurrentException());
        return std::nullopt;
    }
}

void CoreVersion::setSourceForTests(const QString &text)
{
    kept().source = text.isEmpty() ? QString::fromLatin1(builtIn) : text;
    // Without this reset get() would go on returning the version found in the previous text.
    kept().version.reset();
}

} // namespace corvane
