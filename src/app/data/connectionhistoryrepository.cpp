/*
 * Keeps the finished connections as one JSON text in the local data source. Loading parses that
 * text and keeps the entries that make a session. Appending loads the whole list, puts the new
 * session in front, trims the tail and writes everything back. That cycle suspends several times,
 * so appends queue up through lastAppend_, each waiting for the event of the one before it.
 */
#include "app/data/connectionhistoryrepository.h"

#include "base/async.h"
#include "app/data/localdatasource.h"
#include "base/logservice.h"
#include "base/untrustedjson.h"

namespace corvane {

ConnectionHistoryRepository::ConnectionHistoryRepository(std::shared_ptr<LocalDataSource> local)
    : local_(std::move(local))
{ }

QCoro::Task<QList<ConnectionSession>> ConnectionHistoryRepository::load()
{
    const std::optional<QString> text = co_await local_->getConnectionHistoryJson();
    QList<ConnectionSession> sessions;
    if (!text || text->isEmpty())
        co_return sessions;
    const QByteArray bytes = text->toUtf8();
    // Checked on the raw bytes, before the parser builds a value from a deeply nested text.
    if (UntrustedJson::nestsDeeperThan(std::string_view(bytes.constData(), size_t(bytes.size()))))
        co_return sessions;
    ConnectionSession::Json json;
    try {
        json = ConnectionSession::Json::parse(bytes.begin(), bytes.end());
    } catch (const std::exception &) {
        co_return sessions;
    }
    if (!json.is_array())
        co_return sessions;
    // One bad entry costs that entry alone: the next append writes back what was read, so
    // dropping the whole list here would lose every other session for good.
    qsizetype skipped = 0;
    for (const auto &element : json) {
        // Counts sessions kept, not elements seen, so bad entries do not use up the limit.
        if (sessions.size() == maxSessions)
            break;
        if (!element.is_object())
            continue;
        try {
            if (auto session = ConnectionSession::fromJson(element))
                sessions.append(std::move(*session));
        } catch (const std::exception &) {
            ++skipped;
        }
    }
    if (skipped > 0)
        logger().warning(lc::history, QStringLiteral("Skipped %1 malformed connection history entries").arg(skipped));
    co_return sessions;
}

QCoro::Task<QList<ConnectionSession>> ConnectionHistoryRepository::append(ConnectionSession session)
{
    // Without the queue two appends could read the same stored list and the later write would
    // drop the earlier session.
    std::shared_ptr<OnceEvent> previous = lastAppend_;
    auto mine = std::make_shared<OnceEvent>();
    // There is no suspension between reading lastAppend_ and replacing it, so two appends cannot
    // both pick the same predecessor.
    lastAppend_ = mine;
    if (previous)
        co_await previous->wait();

    // The exception is held back until the event has fired; leaving earlier would keep the next
    // append waiting forever.
    std::exception_ptr failure;
    QList<ConnectionSession> sessions;
    try {
        sessions = co_await appendNow(std::move(session));
    } catch (...) {
        failure = std::current_exception();
    }
    mine->fire();
    // A later append may have put its own event here by now. Clearing that one would let a third
    // append start beside it.
    if (lastAppend_ == mine)
        lastAppend_.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return sessions;
}

QCoro::Task<QList<ConnectionSession>> ConnectionHistoryRepository::appendNow(ConnectionSession session)
{
    QList<ConnectionSession> sessions = co_await load();
    sessions.prepend(std::move(session));
    // With 100 stored sessions the list now has 101, and the one at index 100, the oldest, goes.
    if (sessions.size() > maxSessions)
        sessions.erase(sessions.begin() + maxSessions, sessions.end());
    co_await persist(sessions);
    co_return sessions;
}

QCoro::Task<> ConnectionHistoryRepository::persist(QList<ConnectionSession> sessions)
{
    ConnectionSession::Json array = ConnectionSession::Json::array();
    for (const ConnectionSession &session : sessions)
        array.push_back(session.toJson());
    co_await local_->setConnectionHistoryJson(QString::fromStdString(array.dump()));
}

} // namespace corvane
