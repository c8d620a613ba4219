#pragma once

#include "base/errorinfo.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace corvane {

// Where "corvane" links come from on the desktop: the link the program was launched with, links
// that later launches hand over through a per-user local socket (the later launch then exits),
// and URL open events, which is how macOS delivers a link to a running program.
//
// Links that arrive before anyone has asked for them (startDelivering) are kept in arrival
// order and delivered on the next turn of the event loop after delivery starts.
class DeeplinkSource : public QObject
{
    Q_OBJECT

public:
    enum class Launch { primary, handedOver };

    // `serverName` is the local socket that later launches look for (a full path or a bare name).
    explicit DeeplinkSource(QString serverName, QObject *parent = nullptr);
    ~DeeplinkSource() override;

    // The program's own source, created on first use, named after the user's runtime directory
    // and home (so two users, or two test homes, never meet).
    static DeeplinkSource &instance();
    static QString defaultServerName();

    // The first argument after the program name that reads as a URL with a scheme.
    static std::optional<QString> linkFromArguments(const QStringList &arguments);

    // Called by the program before it opens its window. When another instance already listens,
    // the launch link (if any) is handed to it and the answer is `handedOver`: the caller should
    // exit. Otherwise this instance keeps the launch link, starts listening for later launches
    // and answers `primary`.
    Launch claim(const QStringList &arguments);

    // Hands `link` to the instance that listens on `serverName`; false when none answers.
    static bool handOver(const QString &serverName, const QString &link);

    bool isListening() const;

    // The link the program was launched with, none when there was none.
    virtual QCoro::Task<std::optional<QString>> initialLink();

    // From now on every later link is emitted as linkReceived.
    void startDelivering();

    // A link from outside (a hand-over, an open event, or a test).
    void receive(const QString &link);

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void linkReceived(const QString &link);
    // A later launch without a link: the user started the program again, most likely to see
    // its window.
    void startedAgain();
    // The listening socket broke; links from later launches no longer arrive.
    void streamFailed(const corvane::ErrorInfo &error);

private:
    void listen();
    void acceptConnections();
    void readFrom(QLocalSocket *socket);
    void flush();

    QString serverName_;
    QLocalServer *server_ = nullptr;
    std::optional<QString> launchLink_;
    QStringList queued_;
    std::optional<ErrorInfo> failure_;
    bool delivering_ = false;
    bool flushScheduled_ = false;
};

} // namespace corvane
