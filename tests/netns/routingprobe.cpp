// corvane_routing_probe: a small program the routing tests run inside their network namespaces,
// so that the process holding the routing (and the core) can be killed like the real helper.
//
//   route --port P --core-uid U [--core-mark M] [--server ADDR]... [--ipv6]
//         [--core PATH --core-gid G --config FILE --runtime-dir DIR [--env NAME=VALUE]...
//          [--wait-for TEXT]]
//       Applies the routing (and starts the core), prints "applied <ms>", "core-pid <pid> <path>"
//       and, once the core printed TEXT, "core-ready";
//       then obeys lines on standard input: "servers ADDR...", "remove", "lines", "quit".
//       End of input quits too.
//   leftovers                      removeLeftovers(), then "done <ms>"
//   udp-echo ADDR PORT             echoes datagrams; prints "listening"
//   udp-ask ADDR PORT TEXT ROUNDS [WAIT_MS]
//                                  one datagram per round on one socket, each must come back
#include "privileged/coreprocess.h"
#include "privileged/linuxrouting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <unistd.h>

#include <cstdio>

using namespace corvane;

namespace {

// Flushed after each line, because stdout is block-buffered when it is a pipe and a test waiting
// for an answer would otherwise not see it.
void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Returns the argument after the first occurrence of the name, or an empty string when the name is
// absent or comes last. Numeric options then convert to 0.
QString option(const QStringList &args, const QString &name)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
}

// Collects the value after each occurrence, in order: "--server A --server B" gives A and B. The
// loop stops one short of the end, so a trailing name without a value is skipped.
QStringList options(const QStringList &args, const QString &name)
{
    QStringList values;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == name)
            values << args.at(i + 1);
    }
    return values;
}

// Text that does not parse stays in the list as a null address instead of being dropped, which
// leaves the decision about it to LinuxRouting.
QList<QHostAddress> addresses(const QStringList &texts)
{
    QList<QHostAddress> list;
    for (const QString &text : texts)
        list << QHostAddress(text);
    return list;
}

// Routing is applied before the core starts, and failures up to that point or while waiting for
// the core return 1. After that the function stays in the event loop until "quit" or end of input.
// Because routing is declared before core, the core object is destroyed first on every return.
int route(const QStringList &args)
{
    RoutingPlan plan;
    // A missing, malformed or too large number becomes 0 (70000 does not fit a port), and the plan
    // check refuses port 0. In the same way a missing --core-uid becomes 0, which is refused as
    // root.
    plan.tproxyPort = option(args, QStringLiteral("--port")).toUShort();
    plan.coreUid = option(args, QStringLiteral("--core-uid")).toUInt();
    // Without the option the plan keeps its own default mark. Base 0 accepts both notations: 0x1c1
    // and 449 give the same mark.
    if (args.contains(QStringLiteral("--core-mark")))
        plan.coreMark = option(args, QStringLiteral("--core-mark")).toUInt(nullptr, 0);
    plan.ipv6Enabled = args.contains(QStringLiteral("--ipv6"));
    plan.serverAddresses = addresses(options(args, QStringLiteral("--server")));

    LinuxRouting routing;
    QElapsedTimer timer;
    timer.start();
    if (!routing.apply(plan)) {
        say(QStringLiteral("apply-failed ") + routing.lastError());
        return 1;
    }
    // Nanoseconds divided by 1e6 give milliseconds with one decimal: 12345678 ns prints "applied
    // 12.3".
    say(QStringLiteral("applied %1").arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1));

    CoreProcess core;
    const QString corePath = option(args, QStringLiteral("--core"));
    if (!corePath.isEmpty()) {
        QFile configFile(option(args, QStringLiteral("--config")));
        if (!configFile.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("core-failed cannot read the configuration"));
            return 1;
        }
        CoreLaunch launch;
        launch.corePath = corePath;
        launch.uid = plan.coreUid;
        launch.gid = option(args, QStringLiteral("--core-gid")).toUInt();
        launch.config = configFile.readAll();
        launch.extraEnvironment = options(args, QStringLiteral("--env"));
        core.setRuntimeDirectory(option(args, QStringLiteral("--runtime-dir")));
        // Connected before start(), so that an exit right after the launch is reported too. The
        // prefix on each line keeps the core's output apart from the probe's own answers.
        QObject::connect(&core, &CoreProcess::exited, [](int code, const QString &lines) {
            say(QStringLiteral("core-exited %1").arg(code));
            for (const QString &line : lines.split(QLatin1Char('\n')))
                say(QStringLiteral("core| ") + line);
        });
        if (!core.start(launch)) {
            say(QStringLiteral("core-failed ") + core.lastError());
            return 1;
        }
        say(QStringLiteral("core-pid %1 %2").arg(core.pid()).arg(core.executedPath()));
        // The core listens only some time after it started; wait for the line that says so.
        const QString readyText = option(args, QStringLiteral("--wait-for"));
        if (!readyText.isEmpty()) {
            QElapsedTimer waited;
            waited.start();
            // Ends when the text appears, the core stops, or 15 seconds have passed. Events have
            // to be processed here because the main event loop starts only at the end of this
            // function.
            while (!core.lastLines().contains(readyText) && core.isRunning() && waited.elapsed() < 15000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // Looks for the text again instead of asking why the loop ended: a core that printed
            // it and then exited still counts as ready.
            if (!core.lastLines().contains(readyText)) {
                say(QStringLiteral("core-not-ready"));
                for (const QString &kept : core.lastLines().split(QLatin1Char('\n')))
                    say(QStringLiteral("core| ") + kept);
                return 1;
            }
            say(QStringLiteral("core-ready"));
        }
    }

    // Bytes read but not yet ended by a newline. The notifier's handler keeps a reference to it,
    // which is valid because exec() runs inside this function.
    QByteArray pending;
    // Created after the wait for the core, so commands sent earlier stay in the pipe until exec()
    // runs.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    // Blank lines and unknown words match no branch and get no answer. "servers" without addresses
    // passes on an empty list.
    const auto obey = [&](const QString &line) {
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("servers")) {
            const bool ok = routing.setServerAddresses(addresses(words.mid(1)));
            say(ok ? QStringLiteral("servers-set") : QStringLiteral("servers-failed ") + routing.lastError());
        } else if (command == QLatin1String("remove")) {
            QElapsedTimer removal;
            removal.start();
            routing.remove();
            say(QStringLiteral("removed %1").arg(removal.nsecsElapsed() / 1e6, 0, 'f', 1));
        } else if (command == QLatin1String("lines")) {
            for (const QString &kept : core.lastLines().split(QLatin1Char('\n')))
                say(QStringLiteral("core| ") + kept);
            // The number of kept lines varies, so the reader needs a marker to know when to stop.
            say(QStringLiteral("lines-end"));
        } else if (command == QLatin1String("quit")) {
            // Takes effect once control is back in the event loop; complete lines that came in the
            // same read are still obeyed.
            QCoreApplication::quit();
        }
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        // One read per activation, straight from the descriptor: it takes what is there and does
        // not wait for the buffer to fill. Buffered input could hold lines back without the
        // notifier firing again.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so an enabled notifier would keep
            // firing.
            notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        // A read may hold part of a line or several lines. With "rem" and then "ove\nlin",
        // "remove" is obeyed and "lin" waits for the rest.
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            obey(QString::fromUtf8(pending.left(nl)));
            pending.remove(0, nl + 1);
        }
    });
    return QCoreApplication::exec();
}

int udpEcho(const QStringList &args)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(args.value(0)), args.value(1).toUShort())) {
        say(QStringLiteral("bind-failed ") + socket.errorString());
        return 1;
    }
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        // Drains everything that is queued, since readyRead() is not emitted again while an
        // earlier datagram remains unread.
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram(2048);
            socket.writeDatagram(datagram.makeReply(QByteArray("echo:") + datagram.data()));
        }
    });
    // Printed only after bind() succeeded, so a caller who waits for it can send at once.
    say(QStringLiteral("listening"));
    return QCoreApplication::exec();
}

// Returns 0 only if every round got the right answer; the first missing or wrong one ends the run
// with 1.
int udpAsk(const QStringList &args)
{
    const QHostAddress target(args.value(0));
    const quint16 port = args.value(1).toUShort();
    const QByteArray text = args.value(2).toUtf8();
    // Missing or unreadable rounds convert to 0 and are raised to 1, so at least one datagram is
    // sent.
    const int rounds = qMax(1, args.value(3).toInt());
    const int waitMs = args.size() > 4 ? args.value(4).toInt() : 5000;
    QUdpSocket socket;
    // Bound to the target's address family. Port 0 lets the system choose, and all rounds then
    // share that source port.
    socket.bind(target.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0);
    for (int round = 0; round < rounds; ++round) {
        // The round number tells a late answer from the current one: "hi" in round 1 is sent as
        // "hi#1" and must return as "echo:hi#1".
        const QByteArray message = text + '#' + QByteArray::number(round);
        socket.writeDatagram(message, target, port);
        if (!socket.waitForReadyRead(waitMs)) {
            say(QStringLiteral("no-reply %1").arg(round));
            return 1;
        }
        const QNetworkDatagram reply = socket.receiveDatagram(2048);
        // The reply must also come from the address that was asked; the right text from another
        // source fails.
        if (reply.data() != "echo:" + message || reply.senderAddress().toString() != target.toString()) {
            say(QStringLiteral("wrong-reply %1 from %2").arg(QString::fromUtf8(reply.data()), reply.senderAddress().toString()));
            return 1;
        }
        say(QStringLiteral("reply %1").arg(QString::fromUtf8(reply.data())));
    }
    return 0;
}

} // namespace

// Exit codes are 0 for success, 1 for a failed mode and 2 for an unknown or missing one. Each mode
// gets the arguments after its own name.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("route"))
        return route(args.mid(1));
    if (mode == QLatin1String("leftovers")) {
        QElapsedTimer timer;
        timer.start();
        // A static call that needs no plan and no earlier object, so a new process can clean up
        // after one that was killed.
        LinuxRouting::removeLeftovers();
        say(QStringLiteral("done %1").arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1));
        return 0;
    }
    if (mode == QLatin1String("udp-echo"))
        return udpEcho(args.mid(1));
    if (mode == QLatin1String("udp-ask"))
        return udpAsk(args.mid(1));
    say(QStringLiteral("unknown mode"));
    return 2;
}
