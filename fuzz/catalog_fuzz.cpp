// Fuzzes the catalogue's reading of a share link: parse, canonical and readable forms, renaming,
// and the mapping to a catalogue entry. Nothing may crash, and the canonical form must be a fixed
// point: reading it back gives a link with the same canonical form and the same server id.

#include "app/data/configlink.h"
#include "app/data/servercatalog.h"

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
    if (text.startsWith(u'{'))
        text = QStringLiteral("vmess://") + QString::fromLatin1(text.toUtf8().toBase64());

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
    if (server) {
        const auto remapped = ServerCatalog::map(server->configUrl(), nodes);
        if (!remapped || remapped->id() != server->id() || remapped->configUrl() != server->configUrl())
            std::abort();
    } else if (outcome == ServerCatalog::Outcome::mapped) {
        std::abort();
    }
    return 0;
}
