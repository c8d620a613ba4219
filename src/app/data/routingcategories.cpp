/*
 * Builds the table of routing categories on the first call and hands out the same list by
 * reference from then on.
 */
#include "app/data/routingcategories.h"

#include "app/text/stringstable.h"

namespace corvane {

const QList<RoutingCategory> &routingCategories()
{
    // Labels are function pointers, so a name is fetched when it is shown and not fixed when the
    // list is built. The ids "russian" and "banks" are also the default in
    // LocalDataSource::getRoutingCategories() and must stay in step with it.
    static const QList<RoutingCategory> categories {
        { QStringLiteral("ads"), &S::routingCategoryAds, { QStringLiteral("geosite-category-ads-all") } },
        { QStringLiteral("russian"), &S::routingCategoryRussian,
            { QStringLiteral("geosite-tld-ru"), QStringLiteral("geosite-category-ru"),
                QStringLiteral("geosite-mailru"), QStringLiteral("geoip-ru") } },
        { QStringLiteral("banks"), &S::routingCategoryBanks, { QStringLiteral("geosite-category-bank-ru") } },
        { QStringLiteral("adult"), &S::routingCategoryAdult, { QStringLiteral("geosite-category-porn") } },
    };
    return categories;
}

} // namespace corvane
