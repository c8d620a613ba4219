#pragma once

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace corvane {

class AppNavigator;

// The root screen's side of the navigator handle: the root binds to its requests and reports
// that it is there (`attached`) and how each dialog ended (`completeModal`). In QML: the
// singleton `AppNavigator`.
class NavigatorView : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppNavigator)
    QML_SINGLETON
    Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)
    // The message the bar shows: its id (0 while none), text, and action (empty for none).
    Q_PROPERTY(int messageId READ messageId NOTIFY messageChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString messageAction READ messageAction NOTIFY messageChanged)

public:
    explicit NavigatorView(std::shared_ptr<AppNavigator> navigator, QObject *parent = nullptr);
    static NavigatorView *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool attached() const;
    void setAttached(bool attached);
    int messageId() const;
    QString messageText() const;
    QString messageAction() const;

    Q_INVOKABLE void showMessage(const QString &text);
    Q_INVOKABLE void hideCurrentMessage();
    // The action of the shown message `id` was pressed, or the user dismissed it.
    Q_INVOKABLE void messageActionPressed(int id);
    Q_INVOKABLE void dismissMessage(int id);
    // Another page is on top of the navigator.
    Q_INVOKABLE void pageChanged();
    Q_INVOKABLE void push(const QUrl &page, const QVariantMap &properties = {});
    Q_INVOKABLE void pop();
    Q_INVOKABLE void closeModals();
    Q_INVOKABLE void completeModal(int id, const QVariant &result);

Q_SIGNALS:
    void attachedChanged();
    void messageChanged();
    void pushRequested(const QUrl &page, const QVariantMap &properties);
    void popRequested();
    void closeModalsRequested();
    void modalRequested(int id, const QUrl &dialog, const QVariantMap &properties);

private:
    std::shared_ptr<AppNavigator> navigator_;
};

} // namespace corvane
