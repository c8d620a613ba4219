#pragma once

#include <QString>

#include <span>

namespace corvane {

// Every text the user sees, in English and in Russian. Each call decides the language at that
// moment (appUseRu), so nothing is cached and a change of language shows on the next read.
class S
{
public:
    // Home screens, connection row, current server, routing, traffic and header.
    static QString pasteKeyToConnect();
    static QString applyConfiguration();
    static QString addKey();
    static QString disconnectedTitle();
    static QString disconnectedSubtitle();
    static QString connectingTitle();
    static QString connectingSubtitle();
    static QString protectedTitle();
    static QString currentServer();
    static QString fastest();
    static QString routing();
    static QString routingHintShort();
    static QString routingCategoryAds();
    static QString routingCategoryRussian();
    static QString routingCategoryBanks();
    static QString routingCategoryAdult();
    static QString traffic();
    static QString trafficRefresh();
    static QString topUp();
    static QString getKeyAd();
    static QString settings();
    static QString back();

    // Server list, server sheets and configuration messages.
    static QString serverSearch();
    static QString regularServers();
    static QString checkPing();
    static QString pingNeedsVpnOff();
    static QString refreshServerList();
    static QString serverActions();
    static QString editConfiguration();
    static QString deleteServer();
    static QString serverDeleted();
    static QString undo();
    static QString serverConfiguration();
    static QString newServer();
    static QString name();
    static QString key();
    static QString save();
    static QString cancel();
    static QString configurationSaved();
    static QString serverNotAddedInvalid();
    static QString configApplied();
    static QString restartVpnToApply();

    // Adding keys, subscriptions and the subscription service.
    static QString serverAdded();
    static QString serversAdded();
    static QString configAlreadyAdded();
    static QString keySaveFailed();
    static QString keyFetchFailed();
    static QString importingSubscription();
    static QString invalidLink();
    static QString invalidServerData();
    static QString serviceUnavailable();
    static QString keyNotFound();
    static QString networkErrorCheckInternet();
    static QString subscriptionUrlMissing();

    // Connecting, the administrator password prompt and fastest-server resolution.
    static QString systemPasswordRequired();
    static QString adminPassword();
    static QString addKeyFirst();
    static QString checkInternet();
    static QString passwordNotRemembered();
    static QString noRegularServersForFastest();
    static QString priorityNetworkIssue();
    static QString vpnCoreFailed();
    static QString vpnServiceStartFailed();
    static QString vpnServiceMissing();

    // Logs screen.
    static QString connectionLogs();
    static QString logsEmpty();
    static QString logsPauseStream();
    static QString logsResumeStream();
    static QString logsStreamPaused();
    static QString logsScrollToBottom();
    static QString logsCopyToClipboard();
    static QString logsCopied();
    static QString logsShare();
    static QString logsClearBuffer();
    static QString logsBufferCleared();

    // Settings and licenses.
    static QString settingsSectionVpn();
    static QString ipv6Support();
    static QString ipv6SupportSubtitle();
    static QString settingsSectionTools();
    static QString licenses();
    static QString licensesIntro();
    static QString settingsSectionAbout();
    static QString termsOfService();
    static QString privacyPolicy();
    static QString community();
    static QString support();
    static QString contribute();
    // Texts with parameters; numbers are written in plain digits.
    static QString pingResult(int available, int total);
    static QString connectFailed(const QString &detail);
    static QString serverReturnedHttp(int code);
    static QString trafficRemaining(const QString &amount);
    static QString logsFilteredOut(int count);
    static QString coreVersion(const QString &version);
    static QString appVersion(const QString &version);

    // Every plain text by name, in table order. The QML strings object is filled from it.
    struct PlainText
    {
        const char *name;
        QString (*text)();
    };
    static std::span<const PlainText> plainTexts();
};

} // namespace corvane
