#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class OnceEvent;

// The application navigator key: the handle through which services outside a screen reach the
// root navigator, to push pages, show message bars and open modal dialogs. The root screen binds
// to its signals (QML sees this object as the singleton `AppNavigator`); until it does,
// `attached` is false and requests only go to the log.
//
// The message bar shows one message at a time, and which one is decided here; the root only
// draws the shown message and reports presses, dismissals and page changes. The rules:
// - a message waits until the one shown has gone; every message goes by itself after its life,
//   so none waits for longer than the lives of those ahead of it;
// - while no message is shown, a new one is shown at once, ahead of any that wait; a hide leaves
//   the bar empty until the next turn of the event loop, so hide-then-show shows at once (when a
//   message goes any other way, the next waiting one follows at once);
// - a message with an action belongs to the page it was shown on: a change of page takes it
//   away (shown or waiting), plain messages stay;
// - the action runs at most once, and only while its message is shown.
class AppNavigator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)
    // The message the bar shows: its id (0 while none), text, and action (empty for none).
    Q_PROPERTY(int messageId READ shownMessageId NOTIFY shownMessageChanged)
    Q_PROPERTY(QString messageText READ shownMessageText NOTIFY shownMessageChanged)
    Q_PROPERTY(QString messageAction READ shownMessageAction NOTIFY shownMessageChanged)

public:
    struct MessageLives
    {
        std::chrono::milliseconds plain { 4000 };
        std::chrono::milliseconds withAction { 5000 };
    };

    explicit AppNavigator(QObject *parent = nullptr);
    explicit AppNavigator(MessageLives lives, QObject *parent = nullptr);

    bool attached() const { return attached_; }
    void setAttached(bool attached);

    Q_INVOKABLE void showMessage(const QString &text);
    // A message with an action button; `onAction` runs when the action is pressed while it is
    // shown.
    void showMessageWithAction(const QString &text, const QString &action, std::function<void()> onAction);
    // From the root screen: the action of the shown message `id` was pressed, or the user
    // dismissed it. Ignored for a message that is no longer shown.
    Q_INVOKABLE void messageActionPressed(int id);
    Q_INVOKABLE void dismissMessage(int id);
    Q_INVOKABLE void hideCurrentMessage();
    // From the root screen: another page is shown.
    Q_INVOKABLE void pageChanged();
    // Counts page changes, so that a caller that waited can tell whether the page it acted for
    // is still there.
    quint64 pageGeneration() const { return pageGeneration_; }

    // The message shown: its id (0 when none), text and action (empty for a plain message).
    int shownMessageId() const { return shown_ ? shown_->id : 0; }
    QString shownMessageText() const { return shown_ ? shown_->text : QString(); }
    QString shownMessageAction() const { return shown_ ? shown_->action : QString(); }

    Q_INVOKABLE void push(const QUrl &page, const QVariantMap &properties = {});
    Q_INVOKABLE void pop();
    // Closes every dialog, sheet and menu above the current full page; the dialogs complete
    // as dismissed.
    Q_INVOKABLE void closeModals();

    // Opens the QML component `dialog` modally and completes with what the dialog passes to
    // completeModal (undefined when dismissed). Without a root it completes at once with nothing.
    QCoro::Task<QVariant> showModal(QUrl dialog, QVariantMap properties = {});
    Q_INVOKABLE void completeModal(int id, const QVariant &result);
    int openModalCount() const { return static_cast<int>(pending_.size()); }

Q_SIGNALS:
    void attachedChanged();
    // Requests as they come (the bar may show them later, or never).
    void messageRequested(const QString &text);
    void actionMessageRequested(int id, const QString &text, const QString &action);
    void messageHidden();
    // Another message is shown, or none.
    void shownMessageChanged();
    void pushRequested(const QUrl &page, const QVariantMap &properties);
    void popRequested();
    void closeModalsRequested();
    void modalRequested(int id, const QUrl &dialog, const QVariantMap &properties);
    void modalCompleted(int id);

private:
    struct Message
    {
        int id = 0;
        QString text;
        QString action;
        std::function<void()> onAction;
    };

    enum class Next { now, nextTurn };

    void enqueue(Message message);
    void show(Message message);
    // The shown message goes; the next waiting one is shown `next`.
    void leave(Next next);
    void showNext();

    MessageLives lives_;
    bool attached_ = false;
    int nextId_ = 1;
    QHash<int, QVariant> results_;
    int nextMessageId_ = 1;
    std::optional<Message> shown_;
    QList<Message> waiting_;
    QTimer life_;
    bool nextScheduled_ = false;
    quint64 pageGeneration_ = 0;
    // One event per open dialog, so each waiter wakes for its own answer only.
    QHash<int, std::shared_ptr<OnceEvent>> pending_;
};

} // namespace corvane
