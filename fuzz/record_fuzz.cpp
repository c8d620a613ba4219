// Fuzzes the reading of the stored catalogue record (the preferences file is outside our control
// too). A record that reads must be written back as text that reads as the same record, or the
// next save would spoil it.

#include "app/data/servercatalog.h"
#include "app/data/storedsubscription.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    StoredSubscription record;
    try {
        record = StoredSubscription::fromJsonText(text);
    } catch (const SubscriptionFormatError &) {
        return 0;
    }
    (void)ServerCatalog::fromSubscription(record);
    try {
        if (!(StoredSubscription::fromJsonText(QByteArray::fromStdString(record.toJson().dump())) == record))
            std::abort();
    } catch (const SubscriptionFormatError &) {
        std::abort();
    }
    return 0;
}
