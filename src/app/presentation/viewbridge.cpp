/*
 * Records which services the views failed to obtain. A failed serviceForView lookup ends in
 * viewbridge_detail::reportMissing, which logs it and adds an entry to ViewHealth. The broken flag
 * is derived from that list, so one signal serves both QML properties.
 */
#include "app/presentation/viewbridge.h"

#include "base/logservice.h"

#include <QQmlEngine>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace corvane {

ViewHealth *ViewHealth::instance()
{
    // Allocated once and not deleted, so it stays valid during static destruction.
    static ViewHealth *health = new ViewHealth;
    return health;
}

ViewHealth *ViewHealth::create(QQmlEngine *, QJSEngine *)
{
    ViewHealth *health = instance();
    // Otherwise the engine would own the singleton and delete it on shutdown, leaving instance()
    // with a dangling pointer.
    QQmlEngine::setObjectOwnership(health, QQmlEngine::CppOwnership);
    return health;
}

void ViewHealth::reportMissing(const QString &service, const QString &view)
{
    const QString entry = view + QLatin1String(": ") + service;
    // A view and service pair is listed once, as in "AdKey: corvane::AdConfigService"; a repeat
    // emits nothing.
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

namespace {
// "corvane::VpnBloc" rather than the compiler's mangled name, where the compiler can tell.
QString readableTypeName(const char *mangled)
{
#if __has_include(<cxxabi.h>)
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && plain != nullptr) {
        const QString name = QString::fromLatin1(plain);
        // The demangler allocates the buffer with malloc, so the caller must free it.
        std::free(plain);
        return name;
    }
    std::free(plain);
#endif
    return QString::fromLatin1(mangled);
}
} // namespace

// Must be called from inside a catch block, as serviceForView does, because the log entry takes
// its details from the exception being handled.
void viewbridge_detail::reportMissing(const char *mangledService, const char *view)
{
    const QString service = readableTypeName(mangledService);
    const QString viewName = QString::fromLatin1(view);
    logger().error(lc::ui, QStringLiteral("%1 cannot reach %2: start-up did not register it").arg(viewName, service),
        ErrorInfo::fromCurrentException());
    ViewHealth::instance()->reportMissing(service, viewName);
}

} // namespace corvane
