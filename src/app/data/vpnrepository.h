#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The settings the tunnel service reads, and the administrator password it keeps. The one
// implementation is LocalDataSource, the one place that knows where each is stored; every
// other reader takes LocalDataSource itself.
class VpnRepository
{
public:
    virtual ~VpnRepository() = default;

    virtual QCoro::Task<QStringList> getRoutingCategories() = 0;
    virtual QCoro::Task<bool> getIpv6SupportStatus() = 0;
    virtual QCoro::Task<std::optional<QString>> getSudoPassword() = 0;
    virtual QCoro::Task<> setSudoPassword(QString password) = 0;
};

} // namespace corvane
