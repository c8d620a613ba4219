#pragma once

#include "engine/enginelog.h"
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// Points the DNS of every enabled macOS network service at fixed public resolvers while the
// tunnel is up, and puts the previous servers back afterwards. The previous servers are also
// kept in "dns_backup.json" in the writable directory, so that a run that ends without
// restoring (a crash, a forced quit) does not lose the user's own settings.
//
// All changes go through "sudo -S networksetup ..." with the administrator password on
// standard input only. There are no instances: the backup map belongs to the process.
class MacosDnsOverride
{
public:
    using LogCallback = EngineLog;
    // Service name -> the servers it had before the override (empty: assigned by the network).
    using Backup = QList<QPair<QString, QStringList>>;

    // "1.1.1.1", "1.0.0.1", "8.8.8.8".
    static const QStringList &overrideServers();

    using Limit = std::chrono::milliseconds;
    static constexpr Limit defaultLimit { 10000 };

    // Never raises; a failure ends it with "[DNS] apply failed: ...". Each command gets `limit`;
    // a service whose command hangs is logged and the next one goes on.
    static QCoro::Task<> apply(LogCallback log, QString password, Limit limit = defaultLimit);
    // Never raises for a failing service; the others go on. Entries that could not be restored
    // stay in the backup (map and file) for the next attempt; the file goes only when every
    // service is back.
    static QCoro::Task<> restore(LogCallback log, QString password, Limit limit = defaultLimit);

    // The steps, public for tests. A command that outlives `limit` raises with "timed out".
    static QCoro::Task<QStringList> activeServices(Limit limit = defaultLimit);
    static QCoro::Task<QStringList> getDns(QString service, Limit limit = defaultLimit);
    static QCoro::Task<bool> setDns(QString service, QStringList servers, QString password, Limit limit = defaultLimit);
    static QCoro::Task<> flushResolverCache(QString password, LogCallback log, Limit limit = defaultLimit);
    // Empty when there is no private folder (HOME unset).
    static QString backupFile();
    static Backup readPersistedBackup();
    static const Backup &backup();

private:
    static Backup &backupMap();
    static void persist(const Backup &entries);
};

} // namespace corvane
