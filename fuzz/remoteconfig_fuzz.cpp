// Fuzzes the remote-configuration document and the JSON values it hands to the ad and update
// readers.

#include "base/untrustedjson.h"
#include "app/platform/cloud/clouderror.h"
#include "app/platform/cloud/remoteconfigdocument.h"

#include <cstddef>
#include <cstdint>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QHash<QString, QString> values = RemoteConfigDocument::parse(body);
        for (const QString &value : values) {
            const QByteArray bytes = value.toUtf8();
            if (const auto json = UntrustedJson::tryParse(std::string_view(bytes.constData(), size_t(bytes.size()))))
                (void)json->dump();
        }
    } catch (const CloudError &) {
    }
    return 0;
}
