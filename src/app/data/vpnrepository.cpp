/*
 * Passes each settings call straight on to one shared LocalDataSource, with no cache, check or
 * conversion in between. The functions are plain ones, not coroutines: they return the data
 * source's task without awaiting it, so the caller awaits the real work and meets its failures
 * there.
 */
#include "app/data/vpnrepository.h"

namespace corvane {

// The calls hand back LocalDataSource's own tasks; the data source outlives them because the
// registry keeps it for the life of the process.

VpnRepository::VpnRepository(std::shared_ptr<LocalDataSource> local)
    : local_(std::move(local))
{
}

QCoro::Task<QStringList> VpnRepository::getRoutingCategories()
{
    return local_->getRoutingCategories();
}

QCoro::Task<> VpnRepository::setRoutingCategories(QStringList categories)
{
    // This function returns before its caller can await the task, so the list is handed over by
    // move and nothing here reads it afterwards.
    return local_->setRoutingCategories(std::move(categories));
}

QCoro::Task<std::optional<QString>> VpnRepository::getSudoPassword()
{
    // None and an empty text pass through as different answers; callers must handle both.
    return local_->getSudoPassword();
}

QCoro::Task<> VpnRepository::setSudoPassword(QString password)
{
    // The password is not kept in this class.
    return local_->setSudoPassword(std::move(password));
}

QCoro::Task<bool> VpnRepository::getIpv6SupportStatus()
{
    return local_->getIpv6SupportStatus();
}

QCoro::Task<> VpnRepository::setIpv6SupportStatus(bool enabled)
{
    return local_->setIpv6SupportStatus(enabled);
}

QCoro::Task<std::optional<QString>> VpnRepository::getAppearanceTheme()
{
    return local_->getAppearanceTheme();
}

QCoro::Task<> VpnRepository::setAppearanceTheme(QString theme)
{
    // Any text goes through; a theme name is not checked against a list here.
    return local_->setAppearanceTheme(std::move(theme));
}

QCoro::Task<std::optional<QString>> VpnRepository::getAppearanceTextScale()
{
    return local_->getAppearanceTextScale();
}

QCoro::Task<> VpnRepository::setAppearanceTextScale(QString scale)
{
    // The scale stays text in both directions and is not parsed or limited to a range here.
    return local_->setAppearanceTextScale(std::move(scale));
}

QCoro::Task<bool> VpnRepository::getAppearanceScrollIndicator()
{
    return local_->getAppearanceScrollIndicator();
}

QCoro::Task<> VpnRepository::setAppearanceScrollIndicator(bool shown)
{
    return local_->setAppearanceScrollIndicator(shown);
}

QCoro::Task<std::optional<QString>> VpnRepository::getAppLanguage()
{
    return local_->getAppLanguage();
}

QCoro::Task<> VpnRepository::setAppLanguage(QString language)
{
    return local_->setAppLanguage(std::move(language));
}

QCoro::Task<QStringList> VpnRepository::getAllowedVpnApps()
{
    // Can be read through this class but has no setter here.
    return local_->getAllowedVpnApps();
}

} // namespace corvane
