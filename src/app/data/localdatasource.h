#pragma once

#include "app/data/credentialstore.h"
#include "app/data/keyvaluestore.h"
#include "app/data/vpnrepository.h"

#include <QObject>

#include <exception>
#include <memory>

namespace corvane {

// The one place that knows the preference keys, the type kept under each and what an absent key
// reads as. Keeps no cache: every call goes to the store. The administrator password lives in the
// secure credential store, never in the preference file.
class LocalDataSource : public QObject, public VpnRepository
{
    Q_OBJECT

public:
    // Preference keys.
    static constexpr auto kRoutingGeoCategories = "routing_geo_categories";
    static constexpr auto kSudoPassword = "sudo_password"; // item name in the credential store
    static constexpr auto kIpv6SupportStatus = "ipv6_support_status";
    static constexpr auto kIpv6ResetVersion = "ipv6_reset_version";
    static constexpr auto kSubscriptionJson = "subscription_json";
    static constexpr auto kSelectedServerHost = "selected_server_host";
    static constexpr auto kOnboardingCompleted = "onboarding_completed";
    static constexpr auto kConnectionHistoryJson = "connection_history_json";
    static constexpr auto kAllowedVpnApps = "allowed_vpn_apps";
    static constexpr auto kAppLanguage = "app_language";
    static constexpr auto kAppearanceTheme = "appearance_theme";
    static constexpr auto kAppearanceTextScale = "appearance_text_scale";
    static constexpr auto kAppearanceScrollIndicator = "appearance_scroll_indicator";

    // Over the user's stores (or those a test set with setDefaultForTests).
    LocalDataSource();
    // `appVersion` is the text the IPv6 reset compares with, "<version>+<build number>".
    LocalDataSource(std::shared_ptr<KeyValueStore> store, std::shared_ptr<CredentialStore> credentials,
                    QString appVersion = currentAppVersion());

    // This build's "<version>+<build number>", e.g. "2.3.1+57".
    static QString currentAppVersion();

    // Routing categories that bypass the tunnel; "russian", "banks" when never set.
    QCoro::Task<QStringList> getRoutingCategories() override;
    QCoro::Task<> setRoutingCategories(QStringList categories);

    // The administrator password, from the secure credential store. The empty text is a valid
    // stored value; callers treat it like none.
    QCoro::Task<std::optional<QString>> getSudoPassword() override;
    QCoro::Task<> setSudoPassword(QString password) override;

    // Both first wait for the once-per-process IPv6 reset.
    QCoro::Task<bool> getIpv6SupportStatus() override;
    QCoro::Task<> setIpv6SupportStatus(bool enabled);

    QCoro::Task<std::optional<QString>> getSubscriptionJson();
    QCoro::Task<> setSubscriptionJson(QString json);
    // Forgets the subscription together with the selected server (and the old onboarding flag).
    QCoro::Task<> removeSubscriptionJson();

    // None when absent or empty; none or the empty text removes the key.
    QCoro::Task<std::optional<QString>> getSelectedServerHost();
    QCoro::Task<> setSelectedServerHost(std::optional<QString> serverId);

    QCoro::Task<std::optional<QString>> getConnectionHistoryJson();
    QCoro::Task<> setConnectionHistoryJson(QString json);

    QCoro::Task<QStringList> getAllowedVpnApps();
    QCoro::Task<> setAllowedVpnApps(QStringList apps);

    // Stored texts as they are ("en", "aurora", "large", ...); interpretation is up to the readers.
    QCoro::Task<std::optional<QString>> getAppLanguage();
    QCoro::Task<> setAppLanguage(QString language);
    QCoro::Task<std::optional<QString>> getAppearanceTheme();
    QCoro::Task<> setAppearanceTheme(QString theme);
    QCoro::Task<std::optional<QString>> getAppearanceTextScale();
    QCoro::Task<> setAppearanceTextScale(QString scale);
    QCoro::Task<bool> getAppearanceScrollIndicator();
    QCoro::Task<> setAppearanceScrollIndicator(bool shown);

Q_SIGNALS:
    // Internal: the IPv6 reset has settled, for the calls that waited on it.
    void ipv6ResetSettled();

private:
    QCoro::Task<> resetIpv6OnNewVersion();
    QCoro::Task<> runIpv6Reset();

    std::shared_ptr<KeyValueStore> store_;
    std::shared_ptr<CredentialStore> credentials_;
    QString appVersion_;

    enum class ResetState { notStarted, running, settled };
    ResetState ipv6Reset_ = ResetState::notStarted;
    std::exception_ptr ipv6ResetError_;
};

} // namespace corvane
