/*
 * Drives the IPv6 and start-at-login switches of the settings page and opens its links. Both
 * constructors end in start(), which reads start at login directly and the IPv6 value through a
 * coroutine. An IPv6 toggle is shown at once and then stored by storeTask(), which on failure
 * reads the stored value again to correct the switch; start at login is written and corrected
 * within one call. Messages about the writes go to configMessages_, when it is set. The coroutines
 * may outlast the view, so they work on copies of the functions and check a QPointer before
 * touching it again.
 */
#include "app/presentation/settings/settingsview.h"

#include "app/text/applanguage.h"
#include "base/async.h"
#include "base/logservice.h"
#include "app/text/stringstable.h"
#include "app/data/localdatasource.h"
#include "app/platform/autostart/startatlogin.h"
#include "app/presentation/home/launchexternalurl.h"
#include "app/presentation/home/legalpages.h"
#include "app/presentation/serverlist/serverlistview.h"
#include "app/presentation/viewbridge.h"

#include <corvane/buildsettings.h>

namespace corvane {

SettingsView::SettingsView(QObject *parent)
    : QObject(parent)
{
    // The lambdas hold the data source by shared_ptr, so it lives as long as any copy of them,
    // including those the coroutines take.
    if (const std::shared_ptr<LocalDataSource> preferences = serviceForView<LocalDataSource>("SettingsView")) {
        load_ = [preferences]() { return preferences->getIpv6SupportStatus(); };
        store_ = [preferences](bool enabled) { return preferences->setIpv6SupportStatus(enabled); };
    }
    login_ = serviceForView<StartAtLogin>("SettingsView");
    start();
}

SettingsView::SettingsView(Load load, Store store, std::shared_ptr<StartAtLogin> startAtLogin, QObject *parent)
    : QObject(parent)
    , load_(std::move(load))
    , store_(std::move(store))
    , login_(std::move(startAtLogin))
{
    start();
}

void SettingsView::start()
{
    // Set without a signal: this runs only from the constructors, before anything can be
    // connected.
    if (login_ && login_->isAvailable())
        startAtLogin_ = login_->isEnabled();
    if (load_)
        fireAndForget(loadTask());
}

bool SettingsView::startAtLoginAvailable() const
{
    return login_ && login_->isAvailable();
}

void SettingsView::setStartAtLogin(bool enabled)
{
    if (!startAtLoginAvailable())
        return;
    const bool done = login_->setEnabled(enabled);
    // After a failure the entry itself is asked. Turning on from off, with the entry still absent,
    // gives now = false, so the switch goes true, then false, with a signal each time.
    const bool now = done ? enabled : login_->isEnabled();
    if (!done)
        logger().warning(lc::ui, QStringLiteral("Start at login could not be turned %1").arg(enabled ? "on" : "off"));
    // Shown as asked first, so that a failure visibly springs back.
    if (startAtLogin_ != enabled) {
        startAtLogin_ = enabled;
        Q_EMIT startAtLoginChanged();
    }
    if (startAtLogin_ != now) {
        startAtLogin_ = now;
        Q_EMIT startAtLoginChanged();
    }
    if (!done && configMessages_)
        configMessages_->replaceMessage(S::settingNotSaved());
}

QCoro::Task<> SettingsView::loadTask()
{
    QPointer<SettingsView> self(this);
    const Load load = load_;
    bool stored = false;
    try {
        stored = co_await load();
    } catch (...) {
        // A failed read leaves the switch as it is, without a message.
        co_return;
    }
    if (self && !self->touched_)
        self->show(stored);
}

void SettingsView::setConfigMessages(ServerListView *messages)
{
    if (configMessages_ == messages)
        return;
    configMessages_ = messages;
    Q_EMIT configMessagesChanged();
}

void SettingsView::show(bool enabled)
{
    if (ipv6Enabled_ == enabled)
        return;
    ipv6Enabled_ = enabled;
    Q_EMIT ipv6EnabledChanged();
}

void SettingsView::setIpv6Support(bool enabled)
{
    // Set even when the value stays the same, so that a slower loadTask() cannot overwrite the
    // user's choice.
    touched_ = true;
    // Must be read before show() replaces it; storeTask() falls back to it.
    const bool before = ipv6Enabled_;
    show(enabled);
    // Read before the store: the message is about the tunnel as it was when the user chose.
    const bool wasConnected = configMessages_ && configMessages_->vpnConnected();
    // Two quick toggles get generations 1 and 2. If the first store fails after the second toggle,
    // 1 no longer matches 2 and the switch is left alone.
    if (store_)
        fireAndForget(storeTask(enabled, before, wasConnected, ++storeGeneration_));
}

QCoro::Task<> SettingsView::storeTask(bool enabled, bool before, bool vpnWasConnected, quint64 generation)
{
    QPointer<SettingsView> self(this);
    const Store store = store_;
    const Load load = load_;
    bool stored = false;
    try {
        co_await store(enabled);
        stored = true;
    } catch (...) {
        logger().warning(lc::ui, QStringLiteral("The IPv6 setting could not be saved"), ErrorInfo::fromCurrentException());
    }
    if (!self)
        co_return;
    if (stored) {
        if (self->configMessages_)
            self->configMessages_->showConfigApplySnackBar(vpnWasConnected);
        co_return;
    }
    // A later toggle is on its way: its store decides what the switch shows.
    if (generation != self->storeGeneration_)
        co_return;
    // Back to what is stored, so that the switch never shows a value the next start would not.
    std::optional<bool> current;
    if (load) {
        try {
            // A named task: g++ 12 destroys temporaries of a co_await expression twice.
            QCoro::Task<bool> reading = load();
            current = co_await std::move(reading);
        } catch (...) {
            // Then the value from before the toggle is the best guess.
        }
    }
    // Checked again because the view may have gone, or another toggle come, during the read.
    if (!self || generation != self->storeGeneration_)
        co_return;
    // A stored false wins over `before`, since the optional then holds a value; only a missing or
    // failed read leaves it empty.
    self->show(current.value_or(before));
    if (self->configMessages_)
        self->configMessages_->replaceMessage(S::settingNotSaved());
}

void SettingsView::openUrl(const QString &address)
{
    fireAndForget(launchExternalUrl(address));
}

void SettingsView::openContribute()
{
    openUrl(QString::fromUtf8(build::contributeUrl));
}

void SettingsView::openSupport()
{
    openUrl(QString::fromUtf8(build::supportUrl));
}

void SettingsView::openCommunity()
{
    openUrl(QString::fromUtf8(build::communityUrl));
}

void SettingsView::openPrivacyPolicy()
{
    // The language is asked on each call, so a change made while the page is open counts.
    openUrl(LegalPages::privacyPolicyUrl(appUseRu()));
}

void SettingsView::openTermsOfService()
{
    openUrl(LegalPages::termsOfServiceUrl(appUseRu()));
}

} // namespace corvane
