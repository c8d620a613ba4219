#pragma once

#include "base/serviceregistry.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <memory>
#include <typeinfo>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// Tells the root screen whether every view found its service. A view reached before start-up
// registered what it needs still exists (inert), and the root shows a plain error page in place
// of a half-built screen.
class ViewHealth : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool broken READ broken NOTIFY brokenChanged)
    // Names of the services the views could not reach, for the error page and the log.
    Q_PROPERTY(QStringList missing READ missing NOTIFY brokenChanged)

public:
    static ViewHealth *instance();
    // The process-wide instance, owned by C++.
    static ViewHealth *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool broken() const { return !missing_.isEmpty(); }
    QStringList missing() const { return missing_; }

    void reportMissing(const QString &service, const QString &view);
    // Start from a healthy state again (each test does, before it builds its screens).
    void reset();

Q_SIGNALS:
    void brokenChanged();

private:
    ViewHealth() = default;

    QStringList missing_;
};

namespace viewbridge_detail {
// Logs the failure and records it in ViewHealth.
void reportMissing(const char *mangledService, const char *view);
} // namespace viewbridge_detail

// The one bridge from the service registry to QML views: the registry's service, or null after
// the failure has been recorded in ViewHealth (the view then stays inert and the root shows the
// error page). `create()` bodies of views call this; they never return null themselves.
template<class Service>
std::shared_ptr<Service> serviceForView(const char *view)
{
    try {
        return services().get<Service>();
    } catch (...) {
        viewbridge_detail::reportMissing(typeid(Service).name(), view);
        return nullptr;
    }
}

// The same bridge for a view that works without the service (it stays inert): null, nothing
// recorded, when the service is not registered.
template<class Service>
std::shared_ptr<Service> optionalServiceForView()
{
    if (!services().isRegistered<Service>())
        return nullptr;
    try {
        return services().get<Service>();
    } catch (...) {
        return nullptr;
    }
}

} // namespace corvane
