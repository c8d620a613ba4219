// Fuzzes the reading of the stored catalogue record (the preferences file is outside our control
// too). A record that reads must be written back as text that reads as the same record, or the
// next save would spoil it. The quick reading of the usual text is checked against the document
// reader.

#include "app/data/servercatalog.h"
#include "app/data/storedsubscription.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    // The quick reading of the usual text must give what the document reader gives, the same
    // record or the same error.
    std::optional<StoredSubscription> general;
    std::string generalError;
    try {
        general = StoredSubscription::fromJsonTextGenerally(text);
    } catch (const SubscriptionFormatError &e) {
        generalError = e.what();
    }
    StoredSubscription record;
    try {
        record = StoredSubscription::fromJsonText(text);
    } catch (const SubscriptionFormatError &e) {
        if (general || e.what() != generalError)
            std::abort();
        return 0;
    }
    if (!general || !(*general == record))
        std::abort();
    // The same text handed over as a QString, as the settings file does.
    const QString asText = QString::fromUtf8(text);
    std::optional<StoredSubscription> fromText;
    try {
        fromText = StoredSubscription::fromJsonText(asText);
    } catch (const SubscriptionFormatError &) {
    }
    std::optional<StoredSubscription> fromItsUtf8;
    try {
        fromItsUtf8 = StoredSubscription::fromJsonTextGenerally(asText.toUtf8());
    } catch (const SubscriptionFormatError &) {
    }
    if (fromText != fromItsUtf8)
        std::abort();
    (void)ServerCatalog::fromSubscription(record);
    try {
        if (!(StoredSubscription::fromJsonText(QByteArray::fromStdString(record.toJson().dump())) == record))
            std::abort();
    } catch (const SubscriptionFormatError &) {
        std::abort();
    }
    return 0;
}
