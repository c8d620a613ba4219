// Fuzzes the catalogue's reading of a share link: parse, canonical and readable forms, renaming,
// and the mapping to a catalogue entry. Nothing may crash, and the canonical form must be a fixed
// point: reading it back gives a link with the same canonical form and the same server id. The
// in-place readings (LinkScan, the flat vmess payload) must agree with the general ones.

#include "app/data/configlink.h"
#include "app/data/servercatalog.h"
#include "app/data/vmesspayload.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Inputs that open with "{" are vmess payloads, so the JSON side is reached without base64.
    if (text.startsWith(u'{')) {
        const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
        if (VmessPayload::read(json) != VmessPayload::readGenerally(json))
            std::abort();
        text = QStringLiteral("vmess://") + QString::fromLatin1(json.toBase64());
    }

    const auto link = ConfigLink::parse(text);
    if (link) {
        const QString canonical = link->toRawLink();
        (void)link->format();
        (void)link->withRemark(QStringLiteral("de: Name &Premium")).toRawLink();
        const auto again = ConfigLink::parse(canonical);
        if (!again || again->toRawLink() != canonical)
            std::abort();
    }

    const ServerNodes nodes { { QStringLiteral("x"), QStringLiteral("node") } };
    ServerCatalog::Outcome outcome = ServerCatalog::Outcome::mapped;
    const auto server = ServerCatalog::map(text, nodes, &outcome);
    ServerCatalog::Outcome generalOutcome = ServerCatalog::Outcome::mapped;
    const auto general = ServerCatalog::mapThroughConfigLink(text, nodes, &generalOutcome);
    if (outcome != generalOutcome || server.has_value() != general.has_value())
        std::abort();
    if (server
        && (server->id() != general->id() || server->node() != general->node()
            || server->countryCode() != general->countryCode() || server->name() != general->name()
            || server->category() != general->category() || server->host() != general->host()
            || server->configUrl() != general->configUrl()))
        std::abort();
    if (server) {
        const auto remapped = ServerCatalog::map(server->configUrl(), nodes);
        if (!remapped || remapped->id() != server->id() || remapped->configUrl() != server->configUrl())
            std::abort();
    } else if (outcome == ServerCatalog::Outcome::mapped) {
        std::abort();
    }
    return 0;
}
