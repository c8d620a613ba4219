/*
 * Drives the process-wide log buffer with repeatable records. Constructing a Feed empties the
 * buffer and makes it read the Feed's clock, which moves one second before each record; destroying
 * it resets the buffer again. Two Feeds at once would therefore disturb each other.
 */
#include "logstestsupport.h"

#include <QDateTime>

using namespace corvane;

namespace logstest {

Feed::Feed()
    : clockUs(QDateTime(QDate(2026, 3, 14), QTime(14, 3, 7)).toMSecsSinceEpoch() * 1000)
{
    AppLogBuffer::instance().resetForTests();
    // The buffer reads the member through this pointer, so a Feed must stay where it is while in
    // use.
    AppLogBuffer::instance().setClockForTests([this] { return clockUs; });
}

Feed::~Feed()
{
    AppLogBuffer::instance().resetForTests();
}

void Feed::entry(AppLogLevel level, AppLogSource source, const QString &message)
{
    clockUs += 1'000'000;
    AppLogBuffer::instance().add(AppLogEntry { clockUs, level, source, message, false });
}

void Feed::divider(const QString &label)
{
    clockUs += 1'000'000;
    AppLogBuffer::instance().session(label);
}

void Feed::mixed(int count)
{
    static const AppLogLevel levels[]
        = { AppLogLevel::info, AppLogLevel::warning, AppLogLevel::info, AppLogLevel::error, AppLogLevel::info };
    static const char *const messages[] = {
        "Initializing TunnelService",
        "Port 10808 busy, picked 10811 instead",
        "xray started with the compiled profile",
        "sing-box did not bring the TUN device up within 30 seconds",
        "DNS of Wi-Fi set to 1.1.1.1, 8.8.8.8 while connected; the previous servers are kept for restore",
    };
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0)
            divider(i == 0 ? QStringLiteral("app start") : QStringLiteral("connect Amsterdam #%1").arg(i / 10));
        // The cycles of 5 and 3 share no factor, so the pairing of message and source repeats
        // after 15 entries.
        entry(levels[i % 5], i % 3 == 0 ? AppLogSource::app : AppLogSource::connection,
            QString::fromLatin1(messages[i % 5]));
    }
}

} // namespace logstest
