#include "app/presentation/settings/settingsview.h"

#include "app/text/applanguage.h"
#include "base/async.h"
#include "app/data/vpnrepository.h"
#include "app/presentation/home/launchexternalurl.h"
#include "app/presentation/home/legalpages.h"
#include "app/presentation/serverlist/serverlistview.h"
#include "app/presentation/viewbridge.h"

#include <corvane/buildsettings.h>

namespace corvane {

SettingsView::SettingsView(QObject *parent)
    : QObject(parent)
{
    if (const std::shared_ptr<VpnRepository> repository = serviceForView<VpnRepository>("SettingsView")) {
        load_ = [repository]() { return repository->getIpv6SupportStatus(); };
        store_ = [repository](bool enabled) { return repository->setIpv6SupportStatus(enabled); };
    }
    start();
}

SettingsView::SettingsView(Load load, Store store, QObject *parent)
    : QObject(parent)
    , load_(std::move(load))
    , store_(std::move(store))
{
    start();
}

void SettingsView::start()
{
    if (load_)
        fireAndForget(loadTask());
}

QCoro::Task<> SettingsView::loadTask()
{
    QPointer<SettingsView> self(this);
    const Load load = load_;
    bool stored = false;
    try {
        stored = co_await load();
    } catch (...) {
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
    touched_ = true;
    show(enabled);
    // Read before the store: the message is about the tunnel as it was when the user chose.
    const bool wasConnected = configMessages_ && configMessages_->vpnConnected();
    if (store_)
        fireAndForget(storeTask(enabled, wasConnected));
}

QCoro::Task<> SettingsView::storeTask(bool enabled, bool vpnWasConnected)
{
    QPointer<SettingsView> self(this);
    const Store store = store_;
    try {
        co_await store(enabled);
    } catch (...) {
        co_return;
    }
    if (self && self->configMessages_)
        self->configMessages_->showConfigApplySnackBar(vpnWasConnected);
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
    openUrl(LegalPages::privacyPolicyUrl(appUseRu()));
}

void SettingsView::openTermsOfService()
{
    openUrl(LegalPages::termsOfServiceUrl(appUseRu()));
}

} // namespace corvane
