#include "app/presentation/keyentry.h"

#include "base/async.h"
#include "app/presentation/viewbridge.h"
#include "app/services/keys/keyapplication.h"
#include "app/services/navigation/appnavigator.h"

#include <QPointer>

namespace corvane {

KeyEntry::KeyEntry(std::shared_ptr<KeyApplication> keys, std::shared_ptr<AppNavigator> navigator, QObject *parent)
    : QObject(parent)
    , keys_(std::move(keys))
    , navigator_(std::move(navigator))
{ }

KeyEntry *KeyEntry::create(QQmlEngine *, QJSEngine *)
{
    return new KeyEntry(serviceForView<KeyApplication>("KeyEntry"), serviceForView<AppNavigator>("KeyEntry"));
}

void KeyEntry::apply(const QString &text)
{
    if (busy_ || !keys_)
        return;
    setBusy(true);
    fireAndForget(run(text));
}

QCoro::Task<> KeyEntry::run(QString text)
{
    QPointer<KeyEntry> self(this);
    // The answer always comes after apply() has returned, even when nothing has to wait.
    co_await delay(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    const std::shared_ptr<KeyApplication> keys = keys_;
    const ApplyKeyResult result = co_await keys->apply(text);
    if (!self)
        co_return;
    setBusy(false);
    // Shown from here, not by the screen: a key that was added switches the home page to the
    // connected screen before this answer arrives, and the user must still see it.
    if (navigator_) {
        navigator_->hideCurrentMessage();
        navigator_->showMessage(result.message());
    }
    Q_EMIT applied(result.success(), result.message());
}

void KeyEntry::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

} // namespace corvane
