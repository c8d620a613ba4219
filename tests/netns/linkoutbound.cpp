/*
 * Reads the installed v2ray's version, compiles the link into a full profile, adapts that profile
 * to the version, and takes the proxy outbound out of the result. Exceptions from compiling and
 * adapting end as an empty string with their text in *error.
 */
#include "netns/linkoutbound.h"

#include "netns/netnslab.h"

#include "links/coreadapter.h"
#include "links/corekind.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"

#include <exception>

namespace corvane::test {

QString linkOutbound(const QString &link, const QString &tag, unsigned mark, QString *error)
{
    const RunResult version = run(findProgram(QStringLiteral("v2ray")), {QStringLiteral("-version")});
    const std::optional<links::CoreInfo> core = links::parseCoreVersion(version.output.toStdString());
    if (!core) {
        *error = QStringLiteral("cannot read the core's version: ") + version.output;
        return {};
    }
    try {
        // The program's own path: the whole profile, then fitted to the core.
        nlohmann::ordered_json config = links::XrayProfile(links::ShareLink::parse(link.toStdString()), false).toJson();
        // The mark goes in before adapting, so the adapter sees the final socket options; indexing
        // creates streamSettings and sockopt where they are absent.
        for (auto &outbound : config.at("outbounds")) {
            if (outbound.value("tag", std::string()) == "proxy" && mark != 0)
                outbound["streamSettings"]["sockopt"]["mark"] = mark;
        }
        const links::AdaptResult adapted = links::adaptForCore(std::move(config), *core);
        for (nlohmann::ordered_json outbound : adapted.config.at("outbounds")) {
            if (outbound.value("tag", std::string()) == "proxy") {
                // Renamed last, because both loops find the outbound by the tag "proxy".
                outbound["tag"] = tag.toStdString();
                return QString::fromStdString(outbound.dump());
            }
        }
        *error = QStringLiteral("the profile has no proxy outbound");
        return {};
    } catch (const std::exception &e) {
        *error = QStringLiteral("the link compiler refused the link: ") + QString::fromUtf8(e.what());
        return {};
    }
}

} // namespace corvane::test
