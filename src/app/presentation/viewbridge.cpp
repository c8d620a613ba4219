#include "app/presentation/viewbridge.h"

#include "app/services/logging/logservice.h"

#include <QQmlEngine>

namespace corvane {

ViewHealth *ViewHealth::instance()
{
    static ViewHealth *health = new ViewHealth;
    return health;
}

ViewHealth *ViewHealth::create(QQmlEngine *, QJSEngine *)
{
    ViewHealth *health = instance();
    QQmlEngine::setObjectOwnership(health, QQmlEngine::CppOwnership);
    return health;
}

void ViewHealth::reportMissing(const QString &service, const QString &view)
{
    const QString entry = view + QLatin1String(": ") + service;
    if (missing_.contains(entry))
        return;
    missing_.append(entry);
    Q_EMIT brokenChanged();
}

void ViewHealth::reset()
{
    if (missing_.isEmpty())
        return;
    missing_.clear();
    Q_EMIT brokenChanged();
}

void viewbridge_detail::logMissing(const QString &service, const QString &view)
{
    logger().error(lc::ui, QStringLiteral("%1 cannot reach %2: start-up did not register it").arg(view, service));
}

} // namespace corvane
