#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// A group of sites the user can send around the tunnel: its stored identifier, its name on the
// routing chips, and the sing-box rule sets that match it.
struct RoutingCategory
{
    QString id;
    QString (*label)();
    QStringList ruleSetTags;
};

// Every category, in the order the chips show them.
const QList<RoutingCategory> &routingCategories();

} // namespace corvane
