#pragma once

#include "app/data/localdatasource.h"

#include <memory>

namespace corvane {

// The settings the tunnel service and the screens use, passed through to LocalDataSource
// unchanged.
class VpnRepository
{
public:
    explicit VpnRepository(std::shared_ptr<LocalDataSource> local);

    QCoro::Task<QStringList> getRoutingCategories();
    QCoro::Task<> setRoutingCategories(QStringList categories);

    QCoro::Task<std::optional<QString>> getSudoPassword();
    QCoro::Task<> setSudoPassword(QString password);

    QCoro::Task<bool> getIpv6SupportStatus();
    QCoro::Task<> setIpv6SupportStatus(bool enabled);

    QCoro::Task<std::optional<QString>> getAppearanceTheme();
    QCoro::Task<> setAppearanceTheme(QString theme);
    QCoro::Task<std::optional<QString>> getAppearanceTextScale();
    QCoro::Task<> setAppearanceTextScale(QString scale);
    QCoro::Task<bool> getAppearanceScrollIndicator();
    QCoro::Task<> setAppearanceScrollIndicator(bool shown);

    QCoro::Task<std::optional<QString>> getAppLanguage();
    QCoro::Task<> setAppLanguage(QString language);

    QCoro::Task<QStringList> getAllowedVpnApps();

private:
    std::shared_ptr<LocalDataSource> local_;
};

} // namespace corvane
