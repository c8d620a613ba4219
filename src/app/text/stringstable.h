/*
 * Keeps the texts shown to the user in two macro tables, one plain and one with arguments, and
 * turns each row into an id and an accessor by expanding the tables with different row macros. The
 * ids form TextId; the accessors are static functions of S. A plain accessor hands its id to
 * lookup. An accessor with arguments first converts each one with argumentText, then hands id and
 * list to fill. The accessors hold no text themselves, so the choice of language is left to those
 * two functions and can differ from one call to the next.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <span>

// Every text the user sees: its name, English, Russian. Each name becomes S::name() in C++ and
// Strings.name in QML. To add a text, append a row to its group; nothing else is needed.
#define CORVANE_TEXTS(X) \
    /* Home screens, connection row, current server, routing, traffic and header. */ \
    X(pasteKeyToConnect, "Paste a key to connect to the network", "Вставьте ключ, чтобы подключиться к сети") \
    X(applyConfiguration, "Apply configuration", "Применить конфигурацию") \
    X(addKey, "Add key", "Добавить ключ") \
    X(disconnectedTitle, "Disconnected", "Отключено") \
    X(disconnectedSubtitle, "Tap to connect", "Нажмите, чтобы подключиться") \
    X(connectingTitle, "Connecting", "Соединение") \
    X(connectingSubtitle, "Please wait", "Пожалуйста, ожидайте") \
    X(protectedTitle, "Protected", "Защищено") \
    X(currentServer, "Current server", "Текущий сервер") \
    X(fastest, "Fastest", "Самый быстрый") \
    X(routing, "Routing", "Маршрутизация") \
    X(routingHintShort, "Pick the categories that bypass the VPN", "Выберите блоки, которые пойдут в обход VPN") \
    X(routingCategoryAds, "Ads", "Реклама") \
    X(routingCategoryRussian, "Russian websites", "Российские сайты") \
    X(routingCategoryBanks, "Russian banks", "Российские банки") \
    X(routingCategoryAdult, "Adult content", "Взрослый контент") \
    X(routingUnavailable, \
      "Not available on this computer: its VPN core has no site lists for these categories.", \
      "Недоступно на этом компьютере: у ядра VPN нет списков сайтов для этих категорий.") \
    X(traffic, "Traffic", "Трафик") \
    X(trafficRefresh, "Refresh traffic", "Обновить трафик") \
    X(topUp, "Top up", "Пополнить") \
    X(getKeyAd, "Get a key", "Получить ключ") \
    X(settings, "Settings", "Настройки") \
    X(back, "Back", "Назад") \
    X(privacyFooterPolicyLink, "Privacy Policy", "Политику конфиденциальности") \
    X(startupFailedTitle, "Corvane VPS could not start", "Corvane VPS не удалось запустить") \
    X(startupFailedBody, \
      "Part of the application did not load. Restart it; if this happens again, reinstall it.", \
      "Часть приложения не загрузилась. Перезапустите его; если это повторится, переустановите приложение.") \
    /* Server list, server sheets and configuration messages. */ \
    X(serverSearch, "Server search", "Поиск сервера") \
    X(regularServers, "Regular", "Обычные") \
    X(checkPing, "Check ping", "Проверить пинг") \
    X(pingNeedsVpnOff, "Turn the VPN off to check ping", "Отключите VPN, чтобы проверить пинг") \
    X(refreshServerList, "Refresh server list", "Обновить список серверов") \
    X(serverActions, "Server actions", "Действия с сервером") \
    X(editConfiguration, "Edit configuration", "Редактировать конфигурацию") \
    X(deleteServer, "Delete server", "Удалить сервер") \
    X(serverDeleted, "Server deleted", "Сервер удалён") \
    X(undo, "Undo", "Отменить") \
    X(serverConfiguration, "Server configuration", "Конфигурация сервера") \
    X(newServer, "New server", "Новый сервер") \
    X(name, "Name", "Название") \
    X(key, "Key", "Ключ") \
    X(save, "Save", "Сохранить") \
    X(cancel, "Cancel", "Отмена") \
    X(configurationSaved, "Configuration saved", "Конфигурация сохранена") \
    X(serverNotAddedInvalid, \
      "Server not added: invalid configuration.", \
      "Сервер не добавлен: некорректная конфигурация.") \
    X(configApplied, "Configuration applied", "Конфигурация применена") \
    X(restartVpnToApply, \
      "Restart the VPN to apply the configuration", \
      "Перезапустите VPN, чтобы применить конфигурацию") \
    X(serverNotSavedInvalid, \
      "Server not saved: invalid configuration.", \
      "Сервер не сохранён: некорректная конфигурация.") \
    /* Adding keys, subscriptions and the subscription service. */ \
    X(serverAdded, "Server added", "Сервер добавлен") \
    X(serversAdded, "Servers added", "Серверы добавлены") \
    X(configAlreadyAdded, "This configuration is already added.", "Такая конфигурация уже добавлена.") \
    X(keySaveFailed, "Failed to save the key.", "Не удалось сохранить ключ.") \
    X(keyFetchFailed, "Failed to get a key.", "Не удалось получить ключ.") \
    X(importingSubscription, "Loading configuration…", "Загружаем конфигурацию…") \
    X(invalidLink, "Invalid link.", "Некорректная ссылка.") \
    X(invalidServerData, "The service returned invalid data.", "Сервис вернул некорректные данные.") \
    X(serviceUnavailable, "The service is temporarily unavailable.", "Сервис временно недоступен.") \
    X(keyNotFound, "Key not found. Get a new key.", "Ключ не найден. Получите новый ключ.") \
    X(networkErrorCheckInternet, \
      "Failed to get a key. Check your internet connection.", \
      "Не удалось получить ключ. Проверьте интернет.") \
    X(subscriptionUrlMissing, \
      "No subscription link saved — add one to refresh the list.", \
      "Ссылка на подписку не сохранена — добавьте её, чтобы обновлять список.") \
    /* Connecting, the administrator password prompt and fastest-server resolution. */ \
    X(systemPasswordRequired, "System password required", "Требуется системный пароль") \
    X(adminPassword, "Administrator password", "Пароль администратора") \
    X(addKeyFirst, "Add a key first", "Сначала надо добавить ключ") \
    X(checkInternet, "Check your internet connection", "Проверьте подключение к интернету") \
    X(passwordNotRemembered, "The password could not be saved. You will be asked for it again next time.", "Не удалось сохранить пароль. В следующий раз его спросят снова.") \
    X(noRegularServersForFastest, \
      "No regular servers. Choose a server from the list manually.", \
      "Нет обычных серверов. Выберите сервер в списке вручную.") \
    X(priorityNetworkIssue, \
      "Network problems. Try to choose a server manually.", \
      "Проблемы с интернетом. Попробуйте выбрать сервер вручную.") \
    X(vpnCoreFailed, \
      "The VPN core failed to start. Check your antivirus and firewall.", \
      "Ядро VPN не запустилось. Проверьте антивирус и брандмауэр.") \
    X(vpnServiceStartFailed, \
      "Could not start the VPN service. See \"Connection logs\" for details.", \
      "Не удалось запустить службу VPN. Подробности — в «Логах подключения».") \
    X(vpnServiceMissing, \
      "The VPN service is not installed. Please reinstall the app.", \
      "Служба VPN не установлена. Переустановите приложение.") \
    X(coreMissing, \
      "No proxy core is installed. Install one with \"sudo apt install v2ray\" and connect again.", \
      "Ядро прокси не установлено. Установите его командой «sudo apt install v2ray» и подключитесь снова.") \
    X(helperMissing, \
      "Connecting needs the Corvane VPS helper (corvane-vps-helper), which is not installed. Install Corvane VPS from its package and connect again.", \
      "Для подключения нужен помощник Corvane VPS (corvane-vps-helper), но он не установлен. Установите Corvane VPS из пакета и подключитесь снова.") \
    X(helperNotAuthorized, \
      "The system did not allow this connection. Nothing was changed.", \
      "Система не разрешила это подключение. Ничего не изменено.") \
    X(helperFailed, \
      "The VPN helper could not set up the connection. See \"Connection logs\" for details.", \
      "Помощнику VPN не удалось настроить подключение. Подробности — в «Логах подключения».") \
    X(helperStopped, "the VPN helper stopped", "помощник VPN остановился") \
    /* Logs screen. */ \
    X(connectionLogs, "Connection logs", "Логи подключения") \
    X(logsEmpty, "Nothing logged yet", "Записей пока нет") \
    X(logsPauseStream, "Pause stream", "Остановить поток") \
    X(logsResumeStream, "Resume stream", "Продолжить поток") \
    X(logsStreamPaused, "Stream paused — entries keep piling up", "Поток остановлен — записи продолжают собираться") \
    X(logsScrollToBottom, "Scroll to bottom", "В конец") \
    X(logsMoreActions, "More actions", "Ещё действия") \
    X(logsCopyToClipboard, "Copy to clipboard", "Скопировать в буфер") \
    X(logsCopied, "Logs copied to clipboard", "Логи скопированы в буфер") \
    X(logsShare, "Share", "Поделиться") \
    X(logsClearBuffer, "Clear buffer", "Очистить буфер") \
    X(logsBufferCleared, "Log buffer cleared", "Буфер логов очищен") \
    X(logsShareFailed, "Could not share the logs", "Не удалось поделиться логами") \
    /* Settings and licenses. */ \
    X(settingsSectionVpn, "VPN", "VPN") \
    X(ipv6Support, "IPv6 support", "Поддержка IPv6") \
    X(ipv6SupportSubtitle, \
      "On — IPv6 traffic also goes through the VPN. Off — the VPN uses IPv4 only; if your provider " \
      "supports IPv6, some apps may connect over IPv6 outside the VPN. Turn on if some websites do not " \
      "load.", \
      "Включено — IPv6-трафик тоже идёт через VPN. Выключено — VPN работает только по IPv4; если ваш " \
      "провайдер даёт IPv6, отдельные программы могут обращаться по IPv6 в обход VPN. Включите, если " \
      "какие-то сайты не открываются.") \
    X(startAtLogin, "Start at login", "Запуск при входе в систему") \
    X(startAtLoginSubtitle, \
      "Opens in the tray when you log in", \
      "Открывается в трее при входе в систему") \
    X(settingsSectionTools, "Tools", "Инструменты") \
    X(licenses, "Licenses", "Лицензии") \
    X(licensesIntro, \
      "This app uses the following open-source software. Tap to read the full license text.", \
      "Приложение использует следующее программное обеспечение с открытым исходным кодом. Нажмите, чтобы " \
      "прочитать полный текст лицензии.") \
    X(settingsSectionAbout, "About the app", "О приложении") \
    X(termsOfService, "Terms of Service", "Условия использования") \
    X(privacyPolicy, "Privacy Policy", "Политика конфиденциальности") \
    X(community, "Community", "Коммьюнити") \
    X(support, "Support", "Поддержка") \
    X(contribute, "I want to contribute", "Хочу работать над проектом") \
    X(settingNotSaved, "The setting could not be saved", "Не удалось сохранить настройку") \
    /* Tray icon. */ \
    X(trayConnect, "Connect", "Подключить") \
    X(trayDisconnect, "Disconnect", "Отключить") \
    X(trayShowWindow, "Show window", "Показать окно") \
    X(trayQuit, "Quit", "Выйти") \
    X(trayStillRunning, \
      "Corvane VPS keeps running in the tray", \
      "Corvane VPS продолжает работать в трее") \
    /* Update dialog. */ \
    X(updateAddressUnusable, \
      "The update link cannot be opened. Please download the new version from the official website.", \
      "Не удалось открыть ссылку на обновление. Скачайте новую версию с официального сайта.") \
    /* end */

// Texts with arguments: %1, %2 stand for them, in order; numbers are written in plain digits.
// In C++ S::pingResult(3, 10); in QML Strings.pingResult is the pattern: .arg(3).arg(10).
#define CORVANE_TEXTS_WITH_ARGUMENTS(X) \
    X(pingResult, "%1 of %2 available", "Доступно %1 из %2") \
    X(connectFailed, "Could not connect: %1", "Не удалось подключиться: %1") \
    X(connectionLost, "Connection lost: %1", "Соединение потеряно: %1") \
    X(proxyCoreStopped, "the proxy core stopped (exit code %1)", "прокси-ядро остановилось (код выхода %1)") \
    X(tunnelCoreStopped, "the tunnel core stopped (exit code %1)", "ядро туннеля остановилось (код выхода %1)") \
    X(coreUnsupported, \
      "This key needs %1, which %2 on this computer does not support. Install Xray-core to use this key.", \
      "Этому ключу нужно: %1, а %2 на этом компьютере это не поддерживает. Установите Xray-core, чтобы пользоваться ключом.") \
    X(serverReturnedHttp, "The service returned HTTP %1.", "Сервис вернул HTTP %1.") \
    X(trafficRemaining, "%1 left", "Осталось %1") \
    X(logsFilteredOut, "%1 entries hidden by filters", "Скрыто фильтрами: %1") \
    X(coreVersion, "Xray core %1", "Ядро Xray %1") \
    X(appVersion, "Version %1", "Версия %1") \
    X(privacyFooter, \
      "We don't store personal data; if a crash occurs, anonymized technical data is sent. By continuing, " \
      "you accept the %1 and %2.", \
      "Мы не храним личные данные, при сбое отправляются анонимные технические данные. Продолжая, вы " \
      "принимаете %1 и %2.") \
    /* end */

namespace corvane {

// Plain texts are numbered from 0 in table order and the patterns follow: pasteKeyToConnect is 0,
// applyConfiguration is 1, and pingResult comes right after updateAddressUnusable. Adding or
// moving a row shifts the ids after it, so an id's number should not be stored or sent anywhere,
// and an array indexed by id must list both tables in this same order. A name may occur only once
// across the two tables, since a repeated enumerator does not compile.
enum class TextId {
// Takes all three columns because the rows pass three, but keeps only the name: the addKey row
// becomes "addKey,". Commas inside the quotes do not split a row, and neighbouring literals, as in
// ipv6SupportSubtitle, count as one column. A comma outside the quotes would make a fourth column
// and stop the build. The comma left after the last name is allowed in an enum.
#define CORVANE_TEXT_ID(id, english, russian) id,
    // Both tables go into one enum so that lookup, fill and nameOf can share a single id type.
    // Comments within the tables must be of the block kind: the backslashes join a table into one
    // logical line, so a line comment would swallow the rows after it. The closing end marker
    // carries no backslash, which lets each row above it, the last included, finish with one.
    CORVANE_TEXTS(CORVANE_TEXT_ID) CORVANE_TEXTS_WITH_ARGUMENTS(CORVANE_TEXT_ID)
#undef CORVANE_TEXT_ID
};

// The texts in the language of the moment (appUseRu): nothing is cached, so a change of
// language shows on the next read.
class S
{
public:
    // The text as it stands in the table, in the current language (patterns keep their %1).
    static QString lookup(TextId id);
    // The pattern with %1, %2... replaced by `arguments` in order, each exactly once.
    static QString fill(TextId id, const QStringList &arguments);

// Makes one function without parameters per row; for addKey it is "static QString addKey() {
// return lookup(TextId::addKey); }". The TextId:: qualifier is needed because within S the bare
// name means the accessor itself. A row name must be a valid C++ identifier, not a keyword, and
// must not clash with the other members: a plain row called plainTexts would differ from the
// function of that name only in its return type, which does not compile.
#define CORVANE_TEXT_ACCESSOR(id, english, russian) \
    static QString id() { return lookup(TextId::id); }
    // Expanded in the public part of the class, so a new row is callable from outside at once. The
    // accessors made here have the same signature, which lets PlainText point at them. The second
    // table needs its own macro below, because its accessors are templates that take the values to
    // fill in. Those may call argumentText although it is declared further down, as bodies written
    // inside a class see all its members.
    CORVANE_TEXTS(CORVANE_TEXT_ACCESSOR)
#undef CORVANE_TEXT_ACCESSOR

#define CORVANE_TEXT_WITH_ARGUMENTS_ACCESSOR(id, english, russian) \
    template<class... Arguments> static QString id(const Arguments &...arguments) \
    { \
        return fill(TextId::id, { argumentText(arguments)... }); \
    }
    CORVANE_TEXTS_WITH_ARGUMENTS(CORVANE_TEXT_WITH_ARGUMENTS_ACCESSOR)
#undef CORVANE_TEXT_WITH_ARGUMENTS_ACCESSOR

    // Every text without arguments by name, in table order.
    struct PlainText
    {
        // A bare pointer, so the characters must outlive the entry; a string literal does.
        const char *name;
        // Points at an accessor, such as &S::addKey, instead of holding a QString. The text is
        // then fetched on each call and follows a change of language, where a stored string would
        // stay in the language it was read in.
        QString (*text)();
    };
    // The span only views the entries and does not own them, so the array behind it has to outlive
    // each caller's use. Patterns do not fit here, since their accessors are templates and have no
    // single function to point at; the raw pattern can be had through lookup, for instance with
    // TextId::pingResult.
    static std::span<const PlainText> plainTexts();
    // The name of a text as QML knows it.
    static const char *nameOf(TextId id);

private:
    // The overloads from here on turn one accessor argument into text, chosen by its type at
    // compile time. S::pingResult(3, 10) builds the list "3", "10" in that order and fill makes "3
    // of 10 available" of it in English. The accessors accept any number of arguments, so the
    // compiler does not compare their count with the pattern: the caller must pass as many as
    // there are markers. To support another type, add an overload here.
    static QString argumentText(const QString &text) { return text; }
    // Reads the bytes as UTF-8, so text in another encoding must be converted by the caller first.
    // String literals land here too, since an array of char decays to this pointer. A null pointer
    // gives a null QString.
    static QString argumentText(const char *text) { return QString::fromUtf8(text); }
    // Writes base 10 without digit grouping, whatever the system locale: 1234 becomes "1234" and
    // -1 becomes "-1". Smaller integer types are promoted to int and end up here as well, so a
    // bool prints as 1 or 0 and a char as its numeric code, not as a letter.
    static QString argumentText(int number) { return QString::number(number); }
    // Keeps values beyond the range of int whole, for example a qint64 of 3000000000. Types that
    // are neither int nor qint64 and do not promote to int, such as unsigned int, long or double,
    // match both number overloads equally well and are refused as ambiguous. Cast such a value to
    // qint64, or format it as a QString first when fractions or units matter.
    static QString argumentText(qint64 number) { return QString::number(number); }
};

} // namespace corvane
