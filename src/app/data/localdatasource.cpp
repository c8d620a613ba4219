/*
 * Maps typed getters and setters onto two stores: the password goes to the credential store, the
 * other values to the key-value store. Most calls are a single read or write under one key, with a
 * default where an absent key needs one. The IPv6 flag is the exception: its getter and setter
 * first wait for resetIpv6OnNewVersion(), which drops the flag when the stored version text is not
 * this one. The state, the kept exception and the signal let overlapping calls share one such run.
 */
#include "app/data/localdatasource.h"

#include "app/platform/packageinfo.h"

#include <corvane/buildsettings.h>

#include <QCoro/QCoroSignal>

namespace corvane {

namespace {
QString key(const char *name)
{
    return QString::fromLatin1(name);
}
} // namespace

LocalDataSource::LocalDataSource()
    : LocalDataSource(KeyValueStore::makeDefault(), CredentialStore::makeDefault())
{
}

LocalDataSource::LocalDataSource(std::shared_ptr<KeyValueStore> store, std::shared_ptr<CredentialStore> credentials,
                                 QString appVersion)
    : store_(std::move(store))
    , credentials_(std::move(credentials))
    , appVersion_(std::move(appVersion))
{
}

QString LocalDataSource::currentAppVersion()
{
    // The package's own version wins over the built-in constants. Both forms are joined alike
    // because the IPv6 reset compares the whole text, so a new build number alone counts as an
    // update.
    if (const auto info = PackageInfo::current())
        return info->version + u'+' + info->buildNumber;
    return QString::fromUtf8(build::version) + u'+' + QString::fromUtf8(build::buildNumber);
}

QCoro::Task<QStringList> LocalDataSource::getRoutingCategories()
{
    const auto stored = co_await store_->getStringList(key(kRoutingGeoCategories));
    // The default stands in only when the store returns no list; an empty list it returns is kept.
    // Both texts are ids from routingCategories().
    co_return stored.value_or(QStringList{QStringLiteral("russian"), QStringLiteral("banks")});
}

// The list is taken by value so that the coroutine owns it while suspended; a reference could
// outlive the caller's argument.
QCoro::Task<> LocalDataSource::setRoutingCategories(QStringList categories)
{
    co_await store_->setStringList(key(kRoutingGeoCategories), std::move(categories));
}

QCoro::Task<std::optional<QString>> LocalDataSource::getSudoPassword()
{
    co_return co_await credentials_->read(key(kSudoPassword));
}

QCoro::Task<> LocalDataSource::setSudoPassword(QString password)
{
    co_await credentials_->write(key(kSudoPassword), std::move(password));
}

QCoro::Task<bool> LocalDataSource::getIpv6SupportStatus()
{
    co_await resetIpv6OnNewVersion();
    // After a reset the key is gone, and absent reads as off.
    co_return (co_await store_->getBool(key(kIpv6SupportStatus))).value_or(false);
}

QCoro::Task<> LocalDataSource::setIpv6SupportStatus(bool enabled)
{
    // Without this wait a reset still under way could remove the value written below.
    co_await resetIpv6OnNewVersion();
    co_await store_->setBool(key(kIpv6SupportStatus), enabled);
}

// The first caller runs the reset; everyone after it waits for that one run and shares its
// outcome, failure included, for the life of this object.
QCoro::Task<> LocalDataSource::resetIpv6OnNewVersion()
{
    switch (ipv6Reset_) {
    case ResetState::notStarted:
        // Set before the first suspension, so that a call arriving while the reset is suspended
        // sees `running` and waits instead of starting a second one.
        ipv6Reset_ = ResetState::running;
        try {
            co_await runIpv6Reset();
        } catch (...) {
            // Kept rather than let out here, so that the signal below is still emitted; otherwise
            // the waiting calls would never resume.
            ipv6ResetError_ = std::current_exception();
        }
        // The state and the exception are both in place before the signal: a waiter resumed by it
        // goes on to read the exception, and a call made from then on must not wait for a signal
        // that has already passed.
        ipv6Reset_ = ResetState::settled;
        Q_EMIT ipv6ResetSettled();
        break;
    case ResetState::running:
        co_await qCoro(this, &LocalDataSource::ipv6ResetSettled);
        break;
    case ResetState::settled:
        break;
    }
    // Reached by the runner, the waiters and the later callers alike. The pointer is never
    // cleared, so a failed reset is thrown again at each call.
    if (ipv6ResetError_)
        std::rethrow_exception(ipv6ResetError_);
}

// After every update of the application IPv6 starts off again until the user turns it on.
QCoro::Task<> LocalDataSource::runIpv6Reset()
{
    const auto lastReset = co_await store_->getString(key(kIpv6ResetVersion));
    // An absent version is unequal too, so the first run also resets. With "2.3.0+56" stored and
    // "2.3.1+57" running the flag goes; with equal texts nothing is written.
    if (lastReset == appVersion_)
        co_return;
    // The flag goes before the version is recorded. If the second step fails, the old version
    // stays and a later process resets again; in the reverse order a failure could leave the old
    // flag in force under the new version.
    co_await store_->remove(key(kIpv6SupportStatus));
    co_await store_->setString(key(kIpv6ResetVersion), appVersion_);
}

QCoro::Task<std::optional<QString>> LocalDataSource::getSubscriptionJson()
{
    co_return co_await store_->getString(key(kSubscriptionJson));
}

QCoro::Task<> LocalDataSource::setSubscriptionJson(QString json)
{
    co_await store_->setString(key(kSubscriptionJson), std::move(json));
}

QCoro::Task<> LocalDataSource::removeSubscriptionJson()
{
    // The removals run in sequence, so an exception from one leaves the keys after it untouched.
    co_await store_->remove(key(kSubscriptionJson));
    co_await store_->remove(key(kSelectedServerHost));
    co_await store_->remove(key(kOnboardingCompleted));
}

QCoro::Task<std::optional<QString>> LocalDataSource::getSelectedServerHost()
{
    // An empty text found in the store also reads as none, so a caller that gets a value can rely
    // on it being non-empty.
    auto stored = co_await store_->getString(key(kSelectedServerHost));
    if (stored && stored->isEmpty())
        co_return std::nullopt;
    co_return stored;
}

QCoro::Task<> LocalDataSource::setSelectedServerHost(std::optional<QString> serverId)
{
    if (!serverId || serverId->isEmpty())
        co_await store_->remove(key(kSelectedServerHost));
    else
        co_await store_->setString(key(kSelectedServerHost), *serverId);
}

QCoro::Task<std::optional<QString>> LocalDataSource::getConnectionHistoryJson()
{
    co_return co_await store_->getString(key(kConnectionHistoryJson));
}

QCoro::Task<> LocalDataSource::setConnectionHistoryJson(QString json)
{
    co_await store_->setString(key(kConnectionHistoryJson), std::move(json));
}

QCoro::Task<QStringList> LocalDataSource::getAllowedVpnApps()
{
    co_return (co_await store_->getStringList(key(kAllowedVpnApps))).value_or(QStringList{});
}

QCoro::Task<> LocalDataSource::setAllowedVpnApps(QStringList apps)
{
    co_await store_->setStringList(key(kAllowedVpnApps), std::move(apps));
}

QCoro::Task<std::optional<QString>> LocalDataSource::getAppLanguage()
{
    co_return co_await store_->getString(key(kAppLanguage));
}

QCoro::Task<> LocalDataSource::setAppLanguage(QString language)
{
    co_await store_->setString(key(kAppLanguage), std::move(language));
}

QCoro::Task<std::optional<QString>> LocalDataSource::getAppearanceTheme()
{
    co_return co_await store_->getString(key(kAppearanceTheme));
}

QCoro::Task<> LocalDataSource::setAppearanceTheme(QString theme)
{
    co_await store_->setString(key(kAppearanceTheme), std::move(theme));
}

QCoro::Task<std::optional<QString>> LocalDataSource::getAppearanceTextScale()
{
    co_return co_await store_->getString(key(kAppearanceTextScale));
}

QCoro::Task<> LocalDataSource::setAppearanceTextScale(QString scale)
{
    co_await store_->setString(key(kAppearanceTextScale), std::move(scale));
}

QCoro::Task<bool> LocalDataSource::getAppearanceScrollIndicator()
{
    co_return (co_await store_->getBool(key(kAppearanceScrollIndicator))).value_or(false);
}

QCoro::Task<> LocalDataSource::setAppearanceScrollIndicator(bool shown)
{
    co_await store_->setBool(key(kAppearanceScrollIndicator), shown);
}

} // namespace corvane
