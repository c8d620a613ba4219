#pragma once

#include "app/data/connectionsession.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace corvane {

class LocalDataSource;
class OnceEvent;

// The newest finished connections, newest first, kept as one JSON array under
// "connection_history_json".
class ConnectionHistoryRepository
{
public:
    static constexpr qsizetype maxSessions = 100;

    explicit ConnectionHistoryRepository(std::shared_ptr<LocalDataSource> local);

    // Entries that are no sessions (not an object, no start, a member of the wrong type) are
    // skipped and the rest is kept; a history that cannot be read at all (not JSON, not an
    // array) reads as empty. Gives the first `maxSessions` sessions at most.
    QCoro::Task<QList<ConnectionSession>> load();
    // Puts the session in front, keeps the newest `maxSessions`, stores and gives the list.
    // Appends run one after another, so sessions ending close together are all kept.
    QCoro::Task<QList<ConnectionSession>> append(ConnectionSession session);

private:
    QCoro::Task<QList<ConnectionSession>> appendNow(ConnectionSession session);
    QCoro::Task<> persist(QList<ConnectionSession> sessions);

    std::shared_ptr<LocalDataSource> local_;
    // Fired when the latest append has finished; the next one waits for it.
    std::shared_ptr<OnceEvent> lastAppend_;
};

} // namespace corvane
