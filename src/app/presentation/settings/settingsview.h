#pragma once

#include "app/presentation/serverlist/serverlistview.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace corvane {

class StartAtLogin;

// The state of one settings page, made when the page opens: the IPv6 switch (off until the
// stored value has been read, then the stored value), the start-at-login switch (what the
// desktop's autostart folder says) and the page's links.
class SettingsView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ipv6Enabled READ ipv6Enabled NOTIFY ipv6EnabledChanged)
    // Only where the platform has a start at login the program knows how to set.
    Q_PROPERTY(bool startAtLoginAvailable READ startAtLoginAvailable CONSTANT)
    Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY startAtLoginChanged)
    // Where the "configuration applied" message goes and whether the VPN is on.
    Q_PROPERTY(corvane::ServerListView *configMessages READ configMessages WRITE setConfigMessages NOTIFY
            configMessagesChanged)

public:
    using Load = std::function<QCoro::Task<bool>()>;
    using Store = std::function<QCoro::Task<>(bool)>;

    // Over the registry's LocalDataSource; without one the switch stays off and stores nothing.
    explicit SettingsView(QObject *parent = nullptr);
    SettingsView(Load load, Store store, std::shared_ptr<StartAtLogin> startAtLogin = nullptr,
        QObject *parent = nullptr);

    bool ipv6Enabled() const { return ipv6Enabled_; }
    ServerListView *configMessages() const { return configMessages_; }
    void setConfigMessages(ServerListView *messages);

    // Shows the new value at once, stores it and then says whether a restart is needed. After a
    // failed store the switch shows the stored value again and a message says so.
    Q_INVOKABLE void setIpv6Support(bool enabled);

    bool startAtLoginAvailable() const;
    bool startAtLogin() const { return startAtLogin_; }
    // Writes or removes the autostart entry at once; when that fails the switch shows what is
    // there and a message says the setting was not saved.
    Q_INVOKABLE void setStartAtLogin(bool enabled);

    Q_INVOKABLE static void openContribute();
    Q_INVOKABLE static void openSupport();
    Q_INVOKABLE static void openCommunity();
    // In the language of the moment of the call.
    Q_INVOKABLE static void openPrivacyPolicy();
    Q_INVOKABLE static void openTermsOfService();
    Q_INVOKABLE static void openUrl(const QString &address);

Q_SIGNALS:
    void ipv6EnabledChanged();
    void startAtLoginChanged();
    void configMessagesChanged();

private:
    void start();
    QCoro::Task<> loadTask();
    QCoro::Task<> storeTask(bool enabled, bool before, bool vpnWasConnected, quint64 generation);
    void show(bool enabled);

    Load load_;
    Store store_;
    std::shared_ptr<StartAtLogin> login_;
    bool startAtLogin_ = false;
    QPointer<ServerListView> configMessages_;
    bool ipv6Enabled_ = false;
    // A toggle made before the stored value arrived wins over it.
    bool touched_ = false;
    // Counts toggles: only the latest one's store speaks.
    quint64 storeGeneration_ = 0;
};

} // namespace corvane
