#pragma once

#include "app/data/storedsubscription.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace corvane {

// The body of a subscription service's 200 answer, read into the record it describes. Reading
// neither logs nor touches shared state, so a large answer can be read on a worker thread; the
// caller logs what `skippedEntries` and `problem` report.
class SubscriptionResponse
{
public:
    enum class Problem {
        none,
        // Not JSON, or nested too deep: worth an error in the log.
        unreadableJson,
        // JSON of the wrong shape: a missing or mistyped member, no servers where they are needed.
        wrongShape,
        // An expiry the stored record could not write back (years outside 1 to 9999).
        unstorableExpiry,
    };

    // The record, when the answer is usable.
    std::optional<StoredSubscription> record;
    Problem problem = Problem::none;
    // For the log; never quotes the body.
    std::string detail;
    // Entries of "servers" that are no share link of a catalogue scheme.
    qsizetype skippedEntries = 0;

    // `url` becomes the record's source address; an empty "servers" array is unusable unless
    // `allowEmpty`.
    static SubscriptionResponse read(const QByteArray &body, const QString &url, bool allowEmpty);
};

} // namespace corvane
