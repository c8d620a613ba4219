/*
 * Replaces the DNS servers of each active network service with a fixed list and later puts the
 * earlier ones back, by running networksetup, through sudo for changes. apply reads a service's
 * current servers, stores them in a process-wide map and in a JSON file, and only then changes
 * that service. restore works from the map, or from the file when the map is empty, and keeps the
 * entries that failed. The map has no lock and both coroutines rewrite it around suspension
 * points, so one has to finish before the other starts.
 */
#include "engine/macosdnsoverride.h"

#include "base/errorinfo.h"
#include "engine/commandrunner.h"
#include "engine/runtimedirs.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace corvane {

namespace {

using json = nlohmann::ordered_json;


// Only log text is quoted this way; command arguments are passed without added quotes.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString describe(const QStringList &servers)
{
    return servers.isEmpty() ? QStringLiteral("DHCP") : servers.join(QLatin1Char(','));
}

// Null means the service has no entry, which differs from an entry with an empty list (servers
// assigned by the network). The pointer leads into `backup` and holds only while that list is
// unchanged.
const QStringList *find(const MacosDnsOverride::Backup &backup, const QString &service)
{
    for (const auto &entry : backup) {
        if (entry.first == service)
            return &entry.second;
    }
    return nullptr;
}

QByteArray passwordLine(const QString &password)
{
    return CommandRunner::passwordLine(password);
}

std::string timedOut(const char *command, std::chrono::milliseconds limit)
{
    return std::string(command) + " timed out after " + std::to_string(limit.count()) + " ms";
}

QString errorText(std::exception_ptr error)
{
    return ErrorInfo::fromException(error).text;
}

} // namespace

const QStringList &MacosDnsOverride::overrideServers()
{
    static const QStringList servers { QStringLiteral("1.1.1.1"), QStringLiteral("1.0.0.1"),
        QStringLiteral("8.8.8.8") };
    return servers;
}

MacosDnsOverride::Backup &MacosDnsOverride::backupMap()
{
    // Created on first use and kept until the process ends, so what apply stores is still there
    // when restore runs.
    static Backup map;
    return map;
}

const MacosDnsOverride::Backup &MacosDnsOverride::backup()
{
    return backupMap();
}

QString MacosDnsOverride::backupFile()
{
    const QString dir = macosWritableDir();
    // An empty path tells readPersistedBackup, persist and restore to leave the file alone; the
    // override then relies on the map only.
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/dns_backup.json");
}

QCoro::Task<QStringList> MacosDnsOverride::activeServices(Limit limit)
{
    const QStringList arguments { QStringLiteral("-listallnetworkservices") };
    const CommandResult listing
        = co_await CommandRunner::run(QStringLiteral("networksetup"), arguments, std::nullopt, true, limit);
    if (!listing.started)
        throw std::runtime_error("networksetup -listallnetworkservices: " + listing.error.toStdString());
    if (!listing.finished)
        throw std::runtime_error(timedOut("networksetup -listallnetworkservices", limit));
    QStringList lines = QString::fromUtf8(listing.output).split(QLatin1Char('\n'));
    if (!lines.isEmpty())
        lines.removeFirst(); // the tool's note on the asterisk
    QStringList services;
    for (const QString &line : std::as_const(lines)) {
        const QString name = line.trimmed();
        // networksetup marks a disabled service with a leading asterisk. The lines "Wi-Fi",
        // "*Thunderbolt Bridge" and "" therefore give just "Wi-Fi".
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('*')))
            services << name;
    }
    co_return services;
}

QCoro::Task<QStringList> MacosDnsOverride::getDns(QString service, Limit limit)
{
    const QStringList arguments { QStringLiteral("-getdnsservers"), service };
    const CommandResult read
        = co_await CommandRunner::run(QStringLiteral("networksetup"), arguments, std::nullopt, true, limit);
    if (!read.started)
        throw std::runtime_error("networksetup -getdnsservers: " + read.error.toStdString());
    if (!read.finished)
        throw std::runtime_error(timedOut("networksetup -getdnsservers", limit));
    const QString text = QString::fromUtf8(read.output).trimmed();
    // With no servers set by hand, networksetup answers with a sentence instead of addresses.
    // Without this check its words would be saved as a server and later passed to setDns.
    if (text.isEmpty() || text.startsWith(QLatin1String("There aren't")))
        co_return QStringList {};
    QStringList servers;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString server = line.trimmed();
        if (!server.isEmpty())
            servers << server;
    }
    co_return servers;
}

// Gives false when the command ran but exited with a code other than 0, and raises when it could
// not start or ran out of time. Callers have to handle both outcomes.
QCoro::Task<bool> MacosDnsOverride::setDns(QString service, QStringList servers, QString password, Limit limit)
{
    // Every value is its own argument: no shell ever sees a service name or a server.
    QStringList arguments { QStringLiteral("-S"), QStringLiteral("networksetup"), QStringLiteral("-setdnsservers"),
        service };
    // The word "empty" makes networksetup clear the manual list. It is the counterpart of getDns
    // returning an empty list, so a service that used DHCP before goes back to DHCP.
    if (servers.isEmpty())
        arguments << QStringLiteral("empty");
    else
        arguments << servers;
    // sudo -S reads the password from standard input, which keeps it out of the argument list that
    // other processes can see.
    const QByteArray input = passwordLine(password);
    const CommandResult set = co_await CommandRunner::run(QStringLiteral("sudo"), arguments, input, false, limit);
    if (!set.started)
        throw std::runtime_error("sudo networksetup -setdnsservers: " + set.error.toStdString());
    if (!set.finished)
        throw std::runtime_error(timedOut("sudo networksetup -setdnsservers", limit));
    co_return set.exitCode == 0;
}

QCoro::Task<> MacosDnsOverride::flushResolverCache(QString password, LogCallback log, Limit limit)
{
    // A fixed command line: nothing from outside reaches the shell.
    const QStringList arguments { QStringLiteral("-S"), QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("dscacheutil -flushcache; killall -HUP mDNSResponder") };
    const QByteArray input = passwordLine(password);
    const CommandResult flush = co_await CommandRunner::run(QStringLiteral("sudo"), arguments, input, false, limit);
    // Failures here are logged and not raised: the servers have already been changed by now, and a
    // stale cache does not undo that.
    if (!flush.started) {
        log(lc::engineDns, QStringLiteral("resolver cache flush failed: ") + flush.error);
        co_return;
    }
    if (!flush.finished) {
        log(lc::engineDns, QStringLiteral("resolver cache flush timed out after %1 ms").arg(limit.count()));
        co_return;
    }
    // The shell returns the status of its last command, so this exit code is killall's.
    log(lc::engineDns, QStringLiteral("resolver cache flush ")
        + (flush.exitCode == 0 ? QStringLiteral("ok") : QStringLiteral("exit=%1").arg(flush.exitCode)));
}

// All or nothing: a missing file, broken JSON or a single value of the wrong type gives an empty
// backup, never a partial one. Callers cannot tell these cases from a file without entries.
MacosDnsOverride::Backup MacosDnsOverride::readPersistedBackup()
{
    const QString path = backupFile();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Backup backup;
    try {
        const json data = json::parse(file.readAll().toStdString());
        if (!data.is_object())
            return {};
        for (const auto &[service, servers] : data.items()) {
            if (!servers.is_array())
                return {};
            QStringList list;
            for (const auto &server : servers) {
                if (!server.is_string())
                    return {};
                list << QString::fromStdString(server.get<std::string>());
            }
            backup.append({ QString::fromStdString(service), list });
        }
    } catch (const std::exception &) {
        return {};
    }
    return backup;
}

void MacosDnsOverride::persist(const Backup &entries)
{
    try {
        json data = json::object();
        for (const auto &[service, servers] : entries) {
            json list = json::array();
            for (const QString &server : servers)
                list.push_back(server.toStdString());
            data[service.toStdString()] = list;
        }
        const QString path = backupFile();
        if (path.isEmpty())
            return;
        writePrivateFile(path, QByteArray::fromStdString(data.dump()));
    } catch (const std::exception &) {
        // Best effort: the override goes on without its safety copy.
    }
}

QCoro::Task<> MacosDnsOverride::apply(LogCallback log, QString password, Limit limit)
{
    const QString overrideText = overrideServers().join(QLatin1Char(','));
    std::exception_ptr failure;
    try {
        const QStringList services = co_await activeServices(limit);
        // Has to be read before the loop, because persist overwrites the same file for the first
        // service.
        const Backup persisted = readPersistedBackup();
        // Cleared only after the services were listed, so a failed listing leaves the earlier map
        // intact for restore.
        backupMap().clear();
        for (const QString &service : services) {
            const QStringList current = co_await getDns(service, limit);
            QStringList previous = current;
            bool recovered = false;
            if (current.join(QLatin1Char(',')) == overrideText) {
                // Still overridden by a run that never restored: its backup knows the real servers.
                const QStringList *saved = find(persisted, service);
                // Without a saved entry the service falls back to DHCP. Keeping `current` instead
                // would make restore put the override itself back.
                previous = saved ? *saved : QStringList {};
                recovered = true;
            }
            backupMap().append({ service, previous });
            // Write the backup before touching the service, so that a crash in the middle of
            // the loop still leaves every changed service recoverable. Entries of the old file
            // for services not reached yet are kept until then.
            Backup ahead = backupMap();
            // If the old file holds Wi-Fi and Ethernet and the loop is at Wi-Fi, `ahead` gets the
            // new Wi-Fi entry and the old Ethernet one. The find check is needed because persist
            // assigns by name: an old Wi-Fi entry appended later would replace the new one in the
            // file.
            for (const auto &entry : persisted) {
                if (!find(ahead, entry.first))
                    ahead.append(entry);
            }
            persist(ahead);
            std::exception_ptr setFailure;
            bool ok = false;
            // Caught inside the loop, since the outer handler would end the work for all remaining
            // services.
            try {
                ok = co_await setDns(service, overrideServers(), password, limit);
            } catch (...) {
                setFailure = std::current_exception();
            }
            if (setFailure) {
                // A hung or failed command: the entry stays in the backup, the next service goes on.
                log(lc::engineDns, QStringLiteral("override ") + quoted(service) + QStringLiteral(" failed: ")
                    + errorText(setFailure));
                continue;
            }
            // A result of FAIL leaves the entry in the map as well, so restore will set this
            // service too.
            log(lc::engineDns, QStringLiteral("override ") + quoted(service) + QStringLiteral(" -> ") + overrideText
                + QStringLiteral(" (prev: ") + describe(previous)
                + (recovered ? QStringLiteral(", recovered from backup") : QString()) + QStringLiteral(") ")
                + (ok ? QStringLiteral("ok") : QStringLiteral("FAIL")));
        }
        // The loop wrote old entries along with the new ones. This last write keeps the map alone,
        // which drops services that are no longer listed, such as a removed adapter.
        persist(backupMap());
        co_await flushResolverCache(password, log, limit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(lc::engineDns, QStringLiteral("apply failed: ") + errorText(failure));
}

QCoro::Task<> MacosDnsOverride::restore(LogCallback log, QString password, Limit limit)
{
    // In a new process the map starts empty, and the file left by an earlier run takes its place.
    if (backupMap().isEmpty())
        backupMap() = readPersistedBackup();
    // With nothing to put back, neither networksetup nor the cache flush is run.
    if (backupMap().isEmpty())
        co_return;
    // The loop runs over a copy, so its iterators do not depend on the shared map while a command
    // is awaited.
    const Backup entries = backupMap();
    Backup failed;
    for (const auto &[service, previous] : entries) {
        std::exception_ptr failure;
        bool ok = false;
        try {
            ok = co_await setDns(service, previous, password, limit);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log(lc::engineDns, QStringLiteral("restore ") + quoted(service) + QStringLiteral(" failed: ")
                + errorText(failure));
            failed.append({ service, previous });
            continue;
        }
        log(lc::engineDns, QStringLiteral("restore ") + quoted(service) + QStringLiteral(" -> ") + describe(previous)
            + QLatin1Char(' ') + (ok ? QStringLiteral("ok") : QStringLiteral("FAIL")));
        // A command that ran and reported an error is kept for another attempt, just like one that
        // raised.
        if (!ok)
            failed.append({ service, previous });
    }
    // What could not be put back is kept, so that the next start or connect tries again; the
    // user's own servers are never forgotten because one command failed.
    backupMap() = failed;
    // If Wi-Fi is restored and Ethernet fails, map and file both end up with Ethernet alone, and
    // the next call retries only that one. The file is deleted only when nothing failed.
    if (failed.isEmpty()) {
        const QString path = backupFile();
        if (!path.isEmpty())
            QFile::remove(path);
    } else {
        persist(failed);
        log(lc::engineDns, QStringLiteral("%1 service(s) not restored; kept for the next attempt").arg(failed.size()));
    }
    // Also runs after a partial restore, because the services that did change need fresh lookups.
    co_await flushResolverCache(password, log, limit);
}

} // namespace corvane
