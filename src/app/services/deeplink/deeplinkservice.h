#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <optional>

namespace corvane {

class DeeplinkSource;

// Turns "corvane" links into two streams: subscription addresses to import ("configure") and
// connection toggles ("toggle"). The streams are the signals below; whoever connects to one is
// its listener. While a stream has no listener the last event is kept as pending, for the
// listener that appears later (the launch link arrives before the home screen exists).
//
// Every emitted event carries a number, and a listener acts on it only after claiming it: while
// pages are rebuilt more than one listener can hear the same link, and one link must still give
// one action.
class DeeplinkService : public QObject
{
    Q_OBJECT

public:
    // Reads links from the program's own source.
    DeeplinkService();
    // Reads links from `source`, which must outlive the service.
    explicit DeeplinkService(DeeplinkSource *source, QObject *parent = nullptr);

    // Handles the launch link, then every later one. Only the first call has an effect.
    QCoro::Task<> start();
    bool isStarted() const { return started_; }

    // "corvane://toggle" (scheme and host in any case).
    static bool isToggleUri(const QString &link);
    // The decoded, trimmed "url" parameter of "corvane://configure?url=…"; none when absent or blank.
    static std::optional<QString> extractConfigureUrl(const QString &link);
    // The link as it may be written to the log: links can carry keys, so user info, query and
    // fragment are left out, and of a link of another scheme only the scheme is shown.
    static QString redactedForLog(const QString &link);

    // Handles one link: emits it, keeps it as pending, or logs it as ignored.
    void handleLink(const QString &link);

    bool hasConfigureListener() const;
    bool hasToggleListener() const;

    const std::optional<QString> &pendingConfigureUrl() const { return pendingConfigureUrl_; }
    bool pendingToggle() const { return pendingToggle_; }
    std::optional<QString> takeLatestConfigureUrl();
    bool takePendingToggle();

    // True for the first claim of an emitted event, false for every later one (and for numbers
    // that were never emitted or are long forgotten).
    bool claim(quint64 event);
    // An emitted event that nobody has claimed yet.
    bool isUnclaimed(quint64 event) const;

Q_SIGNALS:
    // The configure stream.
    void configureUrlReceived(const QString &url, quint64 event);
    // The toggle stream.
    void toggleRequested(quint64 event);

private:
    QPointer<DeeplinkSource> source_;
    bool started_ = false;
    std::optional<QString> pendingConfigureUrl_;
    bool pendingToggle_ = false;
    quint64 lastEvent_ = 0;
    // Emitted events nobody has claimed, oldest first; a few are plenty.
    std::deque<quint64> unclaimed_;

    quint64 openEvent();
};

} // namespace corvane
