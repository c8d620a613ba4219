#include "helper/backendfactory.h"
#include "helper/helperdaemon.h"
#include "privileged/realbackend.h"

#include <QCoreApplication>

#ifdef CORVANE_TEST_HOOKS
#include <QLibrary>
#include <cstdio>
#endif

namespace {

#ifdef CORVANE_TEST_HOOKS
// Tests run this very program on a private bus with a stand-in backend from a library they name
// (CORVANE_HELPER_TEST_BACKEND) and a short idle time (CORVANE_HELPER_IDLE_MS).
void applyTestOverrides(corvane::HelperDaemon &daemon)
{
    bool ok = false;
    const int idleMs = qEnvironmentVariableIntValue("CORVANE_HELPER_IDLE_MS", &ok);
    // A missing or non-numeric value leaves `ok` false; then, as with zero or less, the daemon
    // keeps its default.
    if (ok && idleMs > 0)
        daemon.setIdleTimeout(idleMs);
}

// The real backend with the core as another unprivileged user (CORVANE_HELPER_TEST_CORE_USER),
// copies of cores in a folder of the test's (CORVANE_HELPER_TEST_RUNTIME_DIR), and entries for the
// core's environment, one a line (CORVANE_HELPER_TEST_CORE_ENV: the test CA, say).
void applyTestBackendOptions(corvane::RealBackendOptions &options)
{
    if (qEnvironmentVariableIsSet("CORVANE_HELPER_TEST_CORE_USER"))
        options.coreUser = qEnvironmentVariable("CORVANE_HELPER_TEST_CORE_USER");
    if (qEnvironmentVariableIsSet("CORVANE_HELPER_TEST_RUNTIME_DIR"))
        options.runtimeDirectory = qEnvironmentVariable("CORVANE_HELPER_TEST_RUNTIME_DIR");
    if (qEnvironmentVariableIsSet("CORVANE_HELPER_TEST_CORE_ENV"))
        options.coreEnvironment = qEnvironmentVariable("CORVANE_HELPER_TEST_CORE_ENV").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool installTestBackend()
{
    const QString path = qEnvironmentVariable("CORVANE_HELPER_TEST_BACKEND");
    if (path.isEmpty())
        return true;
    auto *library = new QLibrary(path);
    using Create = corvane::PrivilegedBackend *(*)();
    const auto create = reinterpret_cast<Create>(library->resolve("corvane_create_test_backend"));
    if (!create) {
        std::fprintf(stderr, "cannot load the test backend %s: %s\n", qPrintable(path), qPrintable(library->errorString()));
        return false;
    }
    corvane::setBackendFactory([create] { return std::unique_ptr<corvane::PrivilegedBackend>(create()); });
    return true;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-vps-helper"));

    corvane::RealBackendOptions options;
#ifdef CORVANE_TEST_HOOKS
    applyTestBackendOptions(options);
#endif
    corvane::setBackendFactory([options] { return corvane::makeRealBackend(options); });
#ifdef CORVANE_TEST_HOOKS
    if (!installTestBackend())
        return 1;
#endif

    corvane::HelperDaemon daemon(corvane::createBackend());
#ifdef CORVANE_TEST_HOOKS
    applyTestOverrides(daemon);
#endif
    QObject::connect(&daemon, &corvane::HelperDaemon::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    if (!daemon.start())
        return 1;
    return app.exec();
}
