/*
 * Sorts each incoming link into a toggle, a configure address or an ignored log line, then emits
 * the result or parks it. start() handles the launch link first, and after that connects to the
 * source and lets it deliver, so later links take the same path through handleLink(). A parked
 * item waits in a pending field until it is taken or superseded. An emitted one gets a number from
 * openEvent(), which stays in unclaimed_ until claim() removes it or newer events push it out.
 */
#include "app/services/deeplink/deeplinkservice.h"

#include "app/platform/deeplink/deeplinksource.h"
#include "base/logservice.h"

#include <QMetaMethod>
#include <QUrl>

#include <algorithm>

namespace corvane {

namespace {

// Must be lower case, since it is compared with QUrl::scheme(), which is lower case.
const QString scheme = QStringLiteral("corvane");

// Events left unclaimed (nobody on screen could act) are forgotten after this many newer ones.
constexpr std::size_t unclaimedKept = 16;

// Query values are form-encoded: '+' stands for a space, escapes are decoded once.
QString decodeQueryValue(QString raw)
{
    // Plus signs go first, while a literal plus is still "%2B": "a+b%2Bc" becomes "a b+c".
    raw.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

// The raw value of the first parameter `name` of the link's query; none when it has none.
std::optional<QString> rawQueryValue(const QUrl &url, const QString &name)
{
    // The encoded form keeps an escaped '&' or '=' inside a value as "%26" or "%3D", so the splits
    // below cannot cut it.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first '=' separates: "url=x?a=b" has the value "x?a=b". A pair without '=' is a
        // name with an empty value.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = decodeQueryValue(eq < 0 ? pair : pair.left(eq));
        if (key == name)
            return eq < 0 ? QString() : pair.mid(eq + 1);
    }
    return std::nullopt;
}

} // namespace

DeeplinkService::DeeplinkService()
    : DeeplinkService(&DeeplinkSource::instance())
{ }

DeeplinkService::DeeplinkService(DeeplinkSource *source, QObject *parent)
    : QObject(parent)
    , source_(source)
{ }

bool DeeplinkService::isToggleUri(const QString &link)
{
    // QUrl lower-cases scheme and host.
    const QUrl url(link);
    return url.isValid() && url.scheme() == scheme && url.host() == QLatin1String("toggle");
}

std::optional<QString> DeeplinkService::extractConfigureUrl(const QString &link)
{
    const QUrl url(link);
    if (!url.isValid() || url.scheme() != scheme || url.host() != QLatin1String("configure"))
        return std::nullopt;
    const std::optional<QString> raw = rawQueryValue(url, QStringLiteral("url"));
    if (!raw)
        return std::nullopt;
    // Decoded exactly once: "%2520" must give "%20", not a space. Trimming comes after, so a value
    // of "+" or "%20" counts as blank.
    const QString address = decodeQueryValue(*raw).trimmed();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

QString DeeplinkService::redactedForLog(const QString &link)
{
    const QUrl url(link);
    if (url.scheme().isEmpty())
        return QStringLiteral("<not a link>");
    if (url.scheme() != scheme)
        return url.scheme() + QStringLiteral("://<hidden>");
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QCoro::Task<> DeeplinkService::start()
{
    if (started_)
        co_return;
    // Set before the first wait, so a second call made during that wait returns at once.
    started_ = true;
    if (!source_)
        co_return;

    // The service may be destroyed while the source is awaited. This local lives in the coroutine
    // and can still be checked then, which a member could not.
    QPointer<DeeplinkService> self(this);
    try {
        const std::optional<QString> initial = co_await source_->initialLink();
        if (!self)
            co_return;
        if (initial)
            handleLink(*initial);
    } catch (...) {
        // A failed read is only logged; the later links are still subscribed to below.
        logger().error(lc::deeplink, QStringLiteral("Failed to read initial deeplink"), ErrorInfo::fromCurrentException(),
            StackTrace::current());
    }
    if (!self || !source_)
        co_return;

    // Connected before delivery starts, or the first links delivered would find no receiver.
    connect(source_, &DeeplinkSource::linkReceived, this, &DeeplinkService::handleLink);
    connect(source_, &DeeplinkSource::streamFailed, this, [](const ErrorInfo &error) {
        logger().error(lc::deeplink, QStringLiteral("Deeplink stream failed"), error, StackTrace::current());
    });
    source_->startDelivering();
}

void DeeplinkService::handleLink(const QString &link)
{
    if (isToggleUri(link)) {
        logger().info(lc::deeplinkTagged, QStringLiteral("Toggle requested from widget"));
        if (!hasToggleListener()) {
            // A flag, not a count: three toggles with no listener leave one pending.
            pendingToggle_ = true;
            return;
        }
        // A toggle that is heard replaces an older pending one, which must not be replayed later.
        pendingToggle_ = false;
        // openEvent() runs before the signal goes out, so a listener can claim the number inside
        // its slot.
        Q_EMIT toggleRequested(openEvent());
        return;
    }
    if (const std::optional<QString> address = extractConfigureUrl(link)) {
        logger().info(lc::deeplinkTagged, QStringLiteral("Configure URL received"));
        if (!hasConfigureListener()) {
            // Only the newest address is kept.
            pendingConfigureUrl_ = address;
            return;
        }
        pendingConfigureUrl_.reset();
        Q_EMIT configureUrlReceived(*address, openEvent());
        return;
    }
    // A configure link without a usable "url" also ends here.
    logger().info(lc::deeplinkTagged, QStringLiteral("Ignored URI: ") + redactedForLog(link));
}

bool DeeplinkService::hasConfigureListener() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&DeeplinkService::configureUrlReceived));
}

bool DeeplinkService::hasToggleListener() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&DeeplinkService::toggleRequested));
}

std::optional<QString> DeeplinkService::takeLatestConfigureUrl()
{
    // Returns and clears in one step, so a second taker gets nothing.
    return std::exchange(pendingConfigureUrl_, std::nullopt);
}

bool DeeplinkService::takePendingToggle()
{
    return std::exchange(pendingToggle_, false);
}

quint64 DeeplinkService::openEvent()
{
    unclaimed_.push_back(++lastEvent_);
    // With 16 kept, event 17 drops event 1 if none was claimed, and claim(1) is false from then
    // on.
    while (unclaimed_.size() > unclaimedKept)
        unclaimed_.pop_front();
    return lastEvent_;
}

bool DeeplinkService::claim(quint64 event)
{
    const auto it = std::find(unclaimed_.begin(), unclaimed_.end(), event);
    if (it == unclaimed_.end())
        return false;
    unclaimed_.erase(it);
    return true;
}

bool DeeplinkService::isUnclaimed(quint64 event) const
{
    // Only looks and reserves nothing; a listener about to act still has to call claim().
    return std::find(unclaimed_.begin(), unclaimed_.end(), event) != unclaimed_.end();
}

} // namespace corvane
