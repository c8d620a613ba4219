// Fuzzes the reading of a subscription service's answer. A usable answer must survive what the
// application does next: map its catalogue, store the record as JSON text and read that text
// back as the same record (a record that cannot be read back is a catalogue lost at the next
// start).

#include "app/data/servercatalog.h"
#include "app/data/subscriptionresponse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool allowEmpty : { false, true }) {
        const SubscriptionResponse response
            = SubscriptionResponse::read(body, QStringLiteral("https://sub.example/key"), allowEmpty);
        if (response.record.has_value() != (response.problem == SubscriptionResponse::Problem::none))
            std::abort();
        if (!response.record)
            continue;
        (void)ServerCatalog::fromSubscription(*response.record);
        const QByteArray stored = QByteArray::fromStdString(response.record->toJson().dump());
        try {
            if (!(StoredSubscription::fromJsonText(stored) == *response.record))
                std::abort();
        } catch (const SubscriptionFormatError &) {
            std::abort();
        }
    }
    return 0;
}
