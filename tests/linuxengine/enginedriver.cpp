// Runs the Linux engine in a process of its own, so that a test can start it inside a network
// namespace, kill it, and time it. Commands on standard input, one a line:
//   connect <share link>     disconnect     recover     quit
// Answers on standard output:
//   status connected | status disconnected | status lost <part> <exit code>
//   failed <kind> <text>     done connect <ms> | done disconnect <ms>
//   earlier session yes|no, then done recover
// Options: --side helper|in-process, --resolv-conf FILE, --ipv6, and for in-process
// --core-user NAME --runtime-dir DIR --core-env NAME=value (repeatable).

#include "base/async.h"
#include "engine/linuxtunnel.h"
#include "engine/linuxtunnelerror.h"
#include "links/coreunsupportederror.h"
#include "links/linkformaterror.h"
#include "links/sharelink.h"
#include "privileged/realbackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <iostream>
#include <unistd.h>

using namespace corvane;

namespace {

// std::endl flushes as well as ending the line. Standard output is normally a pipe here and so
// block-buffered, and without the flush a waiting test would not see an answer, and a killed
// driver would take its last lines with it.
void say(const QString &line)
{
    std::cout << line.toStdString() << std::endl;
}

// Tests compare these spellings literally, as in "status lost proxyCore 137", so renaming one
// breaks them.
QString partName(TunnelPart part)
{
    switch (part) {
    case TunnelPart::proxyCore:
        return QStringLiteral("proxyCore");
    case TunnelPart::tunCore:
        return QStringLiteral("tunCore");
    case TunnelPart::privilegedHelper:
        return QStringLiteral("privilegedHelper");
    }
    return QStringLiteral("?");
}

// Rethrows the stored exception to get its type back. The std::exception handler has to stay last,
// because it would also catch the more specific types derived from it and their kind would be
// lost.
QString failureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LinuxTunnelError &e) {
        return linuxTunnelFailureName(e.failure()) + QLatin1Char(' ') + e.detail();
    } catch (const links::CoreUnsupportedError &e) {
        return QStringLiteral("coreUnsupported ") + QString::fromUtf8(e.what());
    } catch (const links::LinkFormatError &e) {
        return QStringLiteral("linkFormat ") + QString::fromStdString(e.message());
    } catch (const std::exception &e) {
        return QStringLiteral("other ") + QString::fromUtf8(e.what());
    }
}

struct Driver
{
    // Null until main has read the options; a command must not run before it is set.
    std::unique_ptr<LinuxTunnel> tunnel;
    bool ipv6 = false;

    // Takes the link by value so that the coroutine frame owns it: the caller passes a temporary,
    // which is gone by the time a suspended connect resumes.
    QCoro::Task<> connect(QString link)
    {
        QElapsedTimer clock;
        clock.start();
        std::exception_ptr failure;
        // The link is parsed inside the try as well, so a malformed one is answered with a
        // "failed" line like an engine error.
        try {
            co_await tunnel->connect(
                DesktopConnectOptions { .link = links::ShareLink::parse(link.toStdString()), .ipv6Enabled = ipv6 });
        } catch (...) {
            failure = std::current_exception();
        }
        // Nanoseconds divided by 1e6 give milliseconds, printed with one decimal: 12345678 ns
        // becomes "12.3".
        if (failure)
            say(QStringLiteral("failed ") + failureOf(failure));
        else
            say(QStringLiteral("done connect %1").arg(clock.nsecsElapsed() / 1e6, 0, 'f', 1));
    }

    QCoro::Task<> recover()
    {
        // Asked and printed before the recovery, which may remove the very traces the answer is
        // based on.
        say(QStringLiteral("earlier session ") + (tunnel->hasEarlierSession() ? QStringLiteral("yes") : QStringLiteral("no")));
        co_await tunnel->recoverEarlierSession(std::nullopt);
        say(QStringLiteral("done recover"));
    }

    QCoro::Task<> disconnect()
    {
        QElapsedTimer clock;
        clock.start();
        co_await tunnel->disconnect();
        say(QStringLiteral("done disconnect %1").arg(clock.nsecsElapsed() / 1e6, 0, 'f', 1));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    LinuxTunnelOptions options;
    options.resourcesDir = QString();
    RealBackendOptions backend;
    Driver driver;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        // The argument after this one, or an empty string at the end. Options that use it advance
        // i once more so that it is not read as an option itself; --ipv6 takes none and does not.
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (arg == QLatin1String("--side")) {
            // Anything other than "helper" selects in-process.
            options.side = value == QLatin1String("helper") ? LinuxTunnelOptions::Side::helper
                                                            : LinuxTunnelOptions::Side::inProcess;
            ++i;
        } else if (arg == QLatin1String("--resolv-conf")) {
            options.resolvConf = value;
            ++i;
        } else if (arg == QLatin1String("--core-user")) {
            backend.coreUser = value;
            ++i;
        } else if (arg == QLatin1String("--runtime-dir")) {
            backend.runtimeDirectory = value;
            ++i;
        } else if (arg == QLatin1String("--core-env")) {
            backend.coreEnvironment << value;
            ++i;
        } else if (arg == QLatin1String("--ipv6")) {
            driver.ipv6 = true;
        }
    }
    // Copies backend, so this has to follow the loop that fills it in.
    options.inProcessBackend = [backend] { return makeRealBackend(backend); };
    // Log messages go to standard error, which keeps standard output for answers alone.
    driver.tunnel = std::make_unique<LinuxTunnel>(
        [](const LogArea &, const QString &message) { std::cerr << message.toStdString() << std::endl; },
        [](const DesktopTunnelStatus &status) {
            // The loss is tested first because a lost tunnel also has the state disconnected and
            // would otherwise print as an ordinary disconnect.
            if (status.loss)
                say(QStringLiteral("status lost %1 %2").arg(partName(status.loss->part)).arg(status.loss->exitCode));
            else
                say(QStringLiteral("status ") + desktopConnectionStateName(status.state));
        },
        std::move(options));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Holds an unfinished line between reads.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // At end of input the descriptor stays readable, so the notifier would keep firing if
            // left enabled.
            input.setEnabled(false);
            driver.tunnel->abandon();
            app.quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        // One read may bring several commands or part of one: "recover\ndisc" runs recover and
        // keeps "disc" for the next read.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            // 8 is the length of "connect ". Commands are started, not queued, so a sender that
            // needs them in order waits for each "done" line. Unknown lines are ignored.
            if (line.startsWith(QLatin1String("connect ")))
                fireAndForget(driver.connect(line.mid(8)));
            else if (line == QLatin1String("recover"))
                fireAndForget(driver.recover());
            else if (line == QLatin1String("disconnect"))
                fireAndForget(driver.disconnect());
            else if (line == QLatin1String("quit")) {
                driver.tunnel->abandon();
                app.quit();
            }
        }
    });
    // Tests wait for this before they send anything; the tunnel and the input notifier exist by
    // now.
    say(QStringLiteral("ready"));
    const int code = app.exec();
    // Destroys the tunnel while the application object is still alive.
    driver.tunnel.reset();
    return code;
}
