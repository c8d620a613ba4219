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

public:
    explicit NavigatorView(std::shared_ptr<AppNavigator> navigator, QObject *parent = nullptr);
    static NavigatorView *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool attached() const;
    void setAttached(bool attached);

    Q_INVOKABLE void showMessage(const QString &text);
    Q_INVOKABLE void hideCurrentMessage();
    // The action of message `id` was pressed, or the message went away.
    Q_INVOKABLE void messageActionPressed(int id);
    Q_INVOKABLE void messageClosed(int id);
    Q_INVOKABLE void push(const QUrl &page, const QVariantMap &properties = {});
    Q_INVOKABLE void pop();
    Q_INVOKABLE void closeModals();
    Q_INVOKABLE void completeModal(int id, const QVariant &result);

Q_SIGNALS:
    void attachedChanged();
    void messageRequested(const QString &text);
    void actionMessageRequested(int id, const QString &text, const QString &action);
    void messageHidden();
    void pushRequested(const QUrl &page, const QVariantMap &properties);
    void popRequested();
    void closeModalsRequested();
    void modalRequested(int id, const QUrl &dialog, const QVariantMap &properties);

private:
    std::shared_ptr<AppNavigator> navigator_;
};

} // namespace corvane
