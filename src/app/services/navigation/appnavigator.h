#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>

#include <memory>

namespace corvane {

class OnceEvent;

// The application navigator key: the handle through which services outside a screen reach the
// root navigator, to push pages, show message bars and open modal dialogs. The root screen binds
// to its signals (through NavigatorView); until it does, `attached` is false and requests only go
// to the log.
class AppNavigator : public QObject
{
    Q_OBJECT

public:
    explicit AppNavigator(QObject *parent = nullptr);

    bool attached() const { return attached_; }
    void setAttached(bool attached);

    // A short message bar. It waits until the one shown has gone; hide that one first to show
    // this one at once.
    void showMessage(const QString &text);
    // A message bar with an action button. It stays until the action is pressed, the user
    // dismisses it, or it is hidden; `onAction` runs when the action is pressed.
    void showMessageWithAction(const QString &text, const QString &action, std::function<void()> onAction);
    // From the root screen: the action of message `id` was pressed, or the message went away.
    void messageActionPressed(int id);
    void messageClosed(int id);
    void hideCurrentMessage();
    void push(const QUrl &page, const QVariantMap &properties = {});
    void pop();
    // Closes every dialog, sheet and menu above the current full page; the dialogs complete
    // as dismissed.
    void closeModals();

    // Opens the QML component `dialog` modally and completes with what the dialog passes to
    // completeModal (undefined when dismissed). Without a root it completes at once with nothing.
    QCoro::Task<QVariant> showModal(QUrl dialog, QVariantMap properties = {});
    void completeModal(int id, const QVariant &result);
    int openModalCount() const { return static_cast<int>(pending_.size()); }

Q_SIGNALS:
    void attachedChanged();
    void messageRequested(const QString &text);
    void actionMessageRequested(int id, const QString &text, const QString &action);
    void messageHidden();
    void pushRequested(const QUrl &page, const QVariantMap &properties);
    void popRequested();
    void closeModalsRequested();
    void modalRequested(int id, const QUrl &dialog, const QVariantMap &properties);
    void modalCompleted(int id);

private:
    bool attached_ = false;
    int nextId_ = 1;
    QHash<int, QVariant> results_;
    int nextMessageId_ = 1;
    QHash<int, std::function<void()>> messageActions_;
    // One event per open dialog, so each waiter wakes for its own answer only.
    QHash<int, std::shared_ptr<OnceEvent>> pending_;
};

} // namespace corvane
