/*
 * Relays between the root QML screen and the shared AppNavigator. Requests and change notices from
 * the navigator are emitted again as signals of this object, while property reads and calls from
 * QML go straight to the navigator. No navigator state is copied here, so there is nothing to keep
 * in step. With a null navigator nothing is connected, reads give false, 0 or an empty string, and
 * calls are dropped.
 */
#include "app/presentation/views/navigatorview.h"

#include "app/presentation/viewbridge.h"
#include "app/services/navigation/appnavigator.h"

namespace corvane {

NavigatorView::NavigatorView(std::shared_ptr<AppNavigator> navigator, QObject *parent)
    : QObject(parent)
    , navigator_(std::move(navigator))
{
    if (!navigator_)
        return;
    AppNavigator *source = navigator_.get();
    connect(source, &AppNavigator::attachedChanged, this, &NavigatorView::attachedChanged);
    // One notice covers id, text and action, so QML reads all three again together.
    connect(source, &AppNavigator::shownMessageChanged, this, &NavigatorView::messageChanged);
    connect(source, &AppNavigator::pushRequested, this, &NavigatorView::pushRequested);
    connect(source, &AppNavigator::popRequested, this, &NavigatorView::popRequested);
    connect(source, &AppNavigator::closeModalsRequested, this, &NavigatorView::closeModalsRequested);
    connect(source, &AppNavigator::modalRequested, this, &NavigatorView::modalRequested);
}

NavigatorView *NavigatorView::create(QQmlEngine *, QJSEngine *)
{
    // After a failed lookup the pointer is null and the failure is already recorded in ViewHealth;
    // the view is still created.
    return new NavigatorView(serviceForView<AppNavigator>("AppNavigator"));
}

bool NavigatorView::attached() const
{
    return navigator_ && navigator_->attached();
}

void NavigatorView::setAttached(bool attached)
{
    // No signal is emitted here: attachedChanged reaches QML only when the navigator itself raises
    // it.
    if (navigator_)
        navigator_->setAttached(attached);
}

int NavigatorView::messageId() const
{
    return navigator_ ? navigator_->shownMessageId() : 0;
}

QString NavigatorView::messageText() const
{
    return navigator_ ? navigator_->shownMessageText() : QString();
}

QString NavigatorView::messageAction() const
{
    return navigator_ ? navigator_->shownMessageAction() : QString();
}

void NavigatorView::showMessage(const QString &text)
{
    if (navigator_)
        navigator_->showMessage(text);
}

void NavigatorView::hideCurrentMessage()
{
    if (navigator_)
        navigator_->hideCurrentMessage();
}

void NavigatorView::messageActionPressed(int id)
{
    // The id is handed on as given, without comparing it to messageId.
    if (navigator_)
        navigator_->messageActionPressed(id);
}

void NavigatorView::dismissMessage(int id)
{
    if (navigator_)
        navigator_->dismissMessage(id);
}

void NavigatorView::pageChanged()
{
    if (navigator_)
        navigator_->pageChanged();
}

void NavigatorView::push(const QUrl &page, const QVariantMap &properties)
{
    if (navigator_)
        navigator_->push(page, properties);
}

void NavigatorView::pop()
{
    if (navigator_)
        navigator_->pop();
}

void NavigatorView::closeModals()
{
    if (navigator_)
        navigator_->closeModals();
}

void NavigatorView::completeModal(int id, const QVariant &result)
{
    // The id is the one that came with modalRequested; it tells the navigator which dialog the
    // result belongs to.
    if (navigator_)
        navigator_->completeModal(id, result);
}

} // namespace corvane
