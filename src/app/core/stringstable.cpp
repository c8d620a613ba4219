/*
 * Supplies the interface texts in English and Russian, choosing between them at the moment of each
 * call. Plain texts pass both versions to pick, which asks appUseRu; texts with parameters join
 * the value to a picked part or branch on appUseRu themselves. Nothing is cached here, so a string
 * already handed out keeps its language until the caller asks again. plainTexts lists the texts
 * without parameters by name, and StringsQml walks that list to fill and refill its QML
 * properties. A new plain text therefore needs its function, a table row and a larger array size.
 */
#include "app/core/stringstable.h"

#include "app/core/applanguage.h"

#include <array>

namespace corvane {

namespace {
// Both versions are built before the call, whichever is returned; QStringLiteral keeps its
// characters in read-only data, so the unused one costs no allocation. English comes first, and
// since both parameters have the same type a swapped pair compiles and shows the wrong language.
QString pick(const QString &english, const QString &russian)
{
    return appUseRu() ? russian : english;
}
} // namespace

// Home screens, connection row, current server, routing, traffic and header.
QString S::pasteKeyToConnect()
{
    return pick(QStringLiteral("Paste a key to connect to the network"),
        QStringLiteral("Вставьте ключ, чтобы подключиться к сети"));
}

QString S::applyConfiguration()
{
    return pick(QStringLiteral("Apply configuration"), QStringLiteral("Применить конфигурацию"));
}

QString S::addKey()
{
    return pick(QStringLiteral("Add key"), QStringLiteral("Добавить ключ"));
}

QString S::disconnectedTitle()
{
    return pick(QStringLiteral("Disconnected"), QStringLiteral("Отключено"));
}

QString S::disconnectedSubtitle()
{
    return pick(QStringLiteral("Tap to connect"), QStringLiteral("Нажмите, чтобы подключиться"));
}

QString S::connectingTitle()
{
    return pick(QStringLiteral("Connecting"), QStringLiteral("Соединение"));
}

QString S::connectingSubtitle()
{
    return pick(QStringLiteral("Please wait"), QStringLiteral("Пожалуйста, ожидайте"));
}

QString S::protectedTitle()
{
    return pick(QStringLiteral("Protected"), QStringLiteral("Защищено"));
}

QString S::currentServer()
{
    return pick(QStringLiteral("Current server"), QStringLiteral("Текущий сервер"));
}

QString S::fastest()
{
    return pick(QStringLiteral("Fastest"), QStringLiteral("Самый быстрый"));
}

QString S::routing()
{
    return pick(QStringLiteral("Routing"), QStringLiteral("Маршрутизация"));
}

// Says that the picked categories go around the VPN, so the four category labels that follow name
// traffic left outside the tunnel, not traffic sent through it.
QString S::routingHintShort()
{
    return pick(QStringLiteral("Pick the categories that bypass the VPN"),
        QStringLiteral("Выберите блоки, которые пойдут в обход VPN"));
}

QString S::routingCategoryAds()
{
    return pick(QStringLiteral("Ads"), QStringLiteral("Реклама"));
}

QString S::routingCategoryRussian()
{
    return pick(QStringLiteral("Russian websites"), QStringLiteral("Российские сайты"));
}

QString S::routingCategoryBanks()
{
    return pick(QStringLiteral("Russian banks"), QStringLiteral("Российские банки"));
}

QString S::routingCategoryAdult()
{
    return pick(QStringLiteral("Adult content"), QStringLiteral("Взрослый контент"));
}

QString S::traffic()
{
    return pick(QStringLiteral("Traffic"), QStringLiteral("Трафик"));
}

QString S::trafficRefresh()
{
    return pick(QStringLiteral("Refresh traffic"), QStringLiteral("Обновить трафик"));
}

QString S::topUp()
{
    return pick(QStringLiteral("Top up"), QStringLiteral("Пополнить"));
}

QString S::getKeyAd()
{
    return pick(QStringLiteral("Get a key"), QStringLiteral("Получить ключ"));
}

QString S::settings()
{
    return pick(QStringLiteral("Settings"), QStringLiteral("Настройки"));
}

QString S::back()
{
    return pick(QStringLiteral("Back"), QStringLiteral("Назад"));
}

// Server list, server sheets and configuration messages.
QString S::serverSearch()
{
    return pick(QStringLiteral("Server search"), QStringLiteral("Поиск сервера"));
}

// An adjective on its own in both languages, plural in Russian to agree with servers;
// noRegularServersForFastest uses the same word, so a change here belongs there too.
QString S::regularServers()
{
    return pick(QStringLiteral("Regular"), QStringLiteral("Обычные"));
}

QString S::checkPing()
{
    return pick(QStringLiteral("Check ping"), QStringLiteral("Проверить пинг"));
}

QString S::pingNeedsVpnOff()
{
    return pick(
        QStringLiteral("Turn the VPN off to check ping"), QStringLiteral("Отключите VPN, чтобы проверить пинг"));
}

QString S::refreshServerList()
{
    return pick(QStringLiteral("Refresh server list"), QStringLiteral("Обновить список серверов"));
}

QString S::serverActions()
{
    return pick(QStringLiteral("Server actions"), QStringLiteral("Действия с сервером"));
}

QString S::editConfiguration()
{
    return pick(QStringLiteral("Edit configuration"), QStringLiteral("Редактировать конфигурацию"));
}

QString S::deleteServer()
{
    return pick(QStringLiteral("Delete server"), QStringLiteral("Удалить сервер"));
}

QString S::serverDeleted()
{
    return pick(QStringLiteral("Server deleted"), QStringLiteral("Сервер удалён"));
}

QString S::undo()
{
    return pick(QStringLiteral("Undo"), QStringLiteral("Отменить"));
}

QString S::serverConfiguration()
{
    return pick(QStringLiteral("Server configuration"), QStringLiteral("Конфигурация сервера"));
}

QString S::newServer()
{
    return pick(QStringLiteral("New server"), QStringLiteral("Новый сервер"));
}

// QML reads this as Strings.name, and that property name comes from the string in the table, not
// from the function's own name.
QString S::name()
{
    return pick(QStringLiteral("Name"), QStringLiteral("Название"));
}

QString S::key()
{
    return pick(QStringLiteral("Key"), QStringLiteral("Ключ"));
}

QString S::save()
{
    return pick(QStringLiteral("Save"), QStringLiteral("Сохранить"));
}

QString S::cancel()
{
    return pick(QStringLiteral("Cancel"), QStringLiteral("Отмена"));
}

// Three messages that must not be mixed up: this one speaks of storing, configApplied of taking
// effect, and restartVpnToApply of a change that waits for a VPN restart.
QString S::configurationSaved()
{
    return pick(QStringLiteral("Configuration saved"), QStringLiteral("Конфигурация сохранена"));
}

// Ends with a period in both languages, as do other error sentences such as keySaveFailed, while
// short notices such as serverAdded have none. The punctuation is part of the text, so a caller
// that adds its own would double it.
QString S::serverNotAddedInvalid()
{
    return pick(QStringLiteral("Server not added: invalid configuration."),
        QStringLiteral("Сервер не добавлен: некорректная конфигурация."));
}

QString S::configApplied()
{
    return pick(QStringLiteral("Configuration applied"), QStringLiteral("Конфигурация применена"));
}

QString S::restartVpnToApply()
{
    return pick(QStringLiteral("Restart the VPN to apply the configuration"),
        QStringLiteral("Перезапустите VPN, чтобы применить конфигурацию"));
}

// Adding keys, subscriptions and the subscription service.
QString S::serverAdded()
{
    return pick(QStringLiteral("Server added"), QStringLiteral("Сервер добавлен"));
}

// Singular and plural are separate texts because the Russian noun and participle both change:
// Сервер добавлен, Серверы добавлены. Neither carries a count, so no further number agreement is
// needed.
QString S::serversAdded()
{
    return pick(QStringLiteral("Servers added"), QStringLiteral("Серверы добавлены"));
}

QString S::configAlreadyAdded()
{
    return pick(
        QStringLiteral("This configuration is already added."), QStringLiteral("Такая конфигурация уже добавлена."));
}

QString S::keySaveFailed()
{
    return pick(QStringLiteral("Failed to save the key."), QStringLiteral("Не удалось сохранить ключ."));
}

// Gives no cause. networkErrorCheckInternet opens with the same sentence and adds advice about the
// connection, so the two should be reworded together; keySaveFailed concerns storing a key, not
// getting one.
QString S::keyFetchFailed()
{
    return pick(QStringLiteral("Failed to get a key."), QStringLiteral("Не удалось получить ключ."));
}

QString S::importingSubscription()
{
    return pick(QStringLiteral("Loading configuration…"), QStringLiteral("Загружаем конфигурацию…"));
}

QString S::invalidLink()
{
    return pick(QStringLiteral("Invalid link."), QStringLiteral("Некорректная ссылка."));
}

// Blames the data the service sent, whereas serviceUnavailable speaks of a service that cannot be
// used for now and invalidLink of the link itself.
QString S::invalidServerData()
{
    return pick(
        QStringLiteral("The service returned invalid data."), QStringLiteral("Сервис вернул некорректные данные."));
}

QString S::serviceUnavailable()
{
    return pick(
        QStringLiteral("The service is temporarily unavailable."), QStringLiteral("Сервис временно недоступен."));
}

QString S::keyNotFound()
{
    return pick(
        QStringLiteral("Key not found. Get a new key."), QStringLiteral("Ключ не найден. Получите новый ключ."));
}

QString S::networkErrorCheckInternet()
{
    return pick(QStringLiteral("Failed to get a key. Check your internet connection."),
        QStringLiteral("Не удалось получить ключ. Проверьте интернет."));
}

QString S::subscriptionUrlMissing()
{
    return pick(QStringLiteral("No subscription link saved — add one to refresh the list."),
        QStringLiteral("Ссылка на подписку не сохранена — добавьте её, чтобы обновлять список."));
}

// Connecting, the administrator password prompt and fastest-server resolution.
QString S::systemPasswordRequired()
{
    return pick(QStringLiteral("System password required"), QStringLiteral("Требуется системный пароль"));
}

QString S::adminPassword()
{
    return pick(QStringLiteral("Administrator password"), QStringLiteral("Пароль администратора"));
}

QString S::addKeyFirst()
{
    return pick(QStringLiteral("Add a key first"), QStringLiteral("Сначала надо добавить ключ"));
}

QString S::checkInternet()
{
    return pick(QStringLiteral("Check your internet connection"), QStringLiteral("Проверьте подключение к интернету"));
}

// Concerns only the saving of the password: the user is told to expect the prompt again, not that
// the connection failed.
QString S::passwordNotRemembered()
{
    return pick(QStringLiteral("The password could not be saved. You will be asked for it again next time."),
        QStringLiteral("Не удалось сохранить пароль. В следующий раз его спросят снова."));
}

// Both this and priorityNetworkIssue send the user to choose a server by hand; this one because
// there are no regular servers, the other because of network trouble.
QString S::noRegularServersForFastest()
{
    return pick(QStringLiteral("No regular servers. Choose a server from the list manually."),
        QStringLiteral("Нет обычных серверов. Выберите сервер в списке вручную."));
}

QString S::priorityNetworkIssue()
{
    return pick(QStringLiteral("Network problems. Try to choose a server manually."),
        QStringLiteral("Проблемы с интернетом. Попробуйте выбрать сервер вручную."));
}

// Three failures with three remedies: here antivirus and firewall, in vpnServiceStartFailed the
// logs, in vpnServiceMissing a reinstall. Swapping them would send the user to the wrong place.
QString S::vpnCoreFailed()
{
    return pick(QStringLiteral("The VPN core failed to start. Check your antivirus and firewall."),
        QStringLiteral("Ядро VPN не запустилось. Проверьте антивирус и брандмауэр."));
}

QString S::vpnServiceStartFailed()
{
    // Quotes the title returned by connectionLogs, typed out by hand, so renaming that title means
    // changing this text in both languages. The Russian has it in another grammatical case, Логах
    // instead of Логи, so the title cannot simply be inserted.
    return pick(QStringLiteral("Could not start the VPN service. See \"Connection logs\" for details."),
        QStringLiteral("Не удалось запустить службу VPN. Подробности — в «Логах подключения»."));
}

QString S::vpnServiceMissing()
{
    return pick(QStringLiteral("The VPN service is not installed. Please reinstall the app."),
        QStringLiteral("Служба VPN не установлена. Переустановите приложение."));
}

// Logs screen.
QString S::connectionLogs()
{
    return pick(QStringLiteral("Connection logs"), QStringLiteral("Логи подключения"));
}

QString S::logsEmpty()
{
    return pick(QStringLiteral("Nothing logged yet"), QStringLiteral("Записей пока нет"));
}

QString S::logsPauseStream()
{
    return pick(QStringLiteral("Pause stream"), QStringLiteral("Остановить поток"));
}

QString S::logsResumeStream()
{
    return pick(QStringLiteral("Resume stream"), QStringLiteral("Продолжить поток"));
}

// Promises that entries are still collected during a pause, so pausing may stop the display but
// not the recording, or the text becomes untrue.
QString S::logsStreamPaused()
{
    return pick(QStringLiteral("Stream paused — entries keep piling up"),
        QStringLiteral("Поток остановлен — записи продолжают собираться"));
}

QString S::logsScrollToBottom()
{
    return pick(QStringLiteral("Scroll to bottom"), QStringLiteral("В конец"));
}

QString S::logsCopyToClipboard()
{
    return pick(QStringLiteral("Copy to clipboard"), QStringLiteral("Скопировать в буфер"));
}

// A confirmation in the past tense, like logsBufferCleared; logsCopyToClipboard and
// logsClearBuffer are the matching action labels. In Russian буфер means the clipboard here and
// the log buffer there.
QString S::logsCopied()
{
    return pick(QStringLiteral("Logs copied to clipboard"), QStringLiteral("Логи скопированы в буфер"));
}

QString S::logsShare()
{
    return pick(QStringLiteral("Share"), QStringLiteral("Поделиться"));
}

QString S::logsClearBuffer()
{
    return pick(QStringLiteral("Clear buffer"), QStringLiteral("Очистить буфер"));
}

QString S::logsBufferCleared()
{
    return pick(QStringLiteral("Log buffer cleared"), QStringLiteral("Буфер логов очищен"));
}

// Settings and licenses.
QString S::settingsSectionVpn()
{
    // The same in both languages, yet it goes through pick and the table like the rest, so QML
    // reads it the same way as other titles.
    return pick(QStringLiteral("VPN"), QStringLiteral("VPN"));
}

QString S::ipv6Support()
{
    return pick(QStringLiteral("IPv6 support"), QStringLiteral("Поддержка IPv6"));
}

// Describes both positions of the setting, so the text does not depend on which one is chosen. It
// states that off means IPv4 only inside the VPN while IPv6 may go around it; a change in that
// behaviour has to be carried over here.
QString S::ipv6SupportSubtitle()
{
    // Adjacent literals are joined with nothing in between, so each piece but the last ends in a
    // space; without it two words would run together, as in supportsIPv6.
    return pick(
        QStringLiteral(
            "On — IPv6 traffic also goes through the VPN. Off — the VPN uses IPv4 only; if your provider supports "
            "IPv6, some apps may connect over IPv6 outside the VPN. Turn on if some websites do not load."),
        QStringLiteral("Включено — IPv6-трафик тоже идёт через VPN. Выключено — VPN работает только по IPv4; если ваш "
                       "провайдер даёт IPv6, отдельные программы могут обращаться по IPv6 в обход VPN. Включите, если "
                       "какие-то сайты не открываются."));
}

QString S::settingsSectionTools()
{
    return pick(QStringLiteral("Tools"), QStringLiteral("Инструменты"));
}

QString S::licenses()
{
    return pick(QStringLiteral("Licenses"), QStringLiteral("Лицензии"));
}

QString S::licensesIntro()
{
    return pick(QStringLiteral("This app uses the following open-source software. Tap to read the full license text."),
        QStringLiteral("Приложение использует следующее программное обеспечение с открытым исходным кодом. Нажмите, "
                       "чтобы прочитать полный текст лицензии."));
}

QString S::settingsSectionAbout()
{
    return pick(QStringLiteral("About the app"), QStringLiteral("О приложении"));
}

QString S::termsOfService()
{
    return pick(QStringLiteral("Terms of Service"), QStringLiteral("Условия использования"));
}

QString S::privacyPolicy()
{
    return pick(QStringLiteral("Privacy Policy"), QStringLiteral("Политика конфиденциальности"));
}

QString S::community()
{
    return pick(QStringLiteral("Community"), QStringLiteral("Коммьюнити"));
}

QString S::support()
{
    return pick(QStringLiteral("Support"), QStringLiteral("Поддержка"));
}

QString S::contribute()
{
    return pick(QStringLiteral("I want to contribute"), QStringLiteral("Хочу работать над проектом"));
}

// With parameters.
QString S::pingResult(int available, int total)
{
    // Russian opens with a word and English closes with one, so a single picked prefix cannot
    // serve both: 3 and 10 give "Доступно 3 из 10" or "3 of 10 available". The numbers are not
    // checked against each other, and QString::number adds no digit grouping.
    if (appUseRu())
        return QStringLiteral("Доступно ") + QString::number(available) + QStringLiteral(" из ")
            + QString::number(total);
    return QString::number(available) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" available");
}

// The detail is appended unchanged and untranslated, so an English detail may follow a Russian
// opening; an empty one leaves the text ending in a colon and a space.
QString S::connectFailed(const QString &detail)
{
    return pick(QStringLiteral("Could not connect: "), QStringLiteral("Не удалось подключиться: ")) + detail;
}

// For 503 the English result is "The service returned HTTP 503." with the period added after the
// number. The code is not range-checked, so zero or a negative value is printed as it is.
QString S::serverReturnedHttp(int code)
{
    return pick(QStringLiteral("The service returned HTTP "), QStringLiteral("Сервис вернул HTTP "))
        + QString::number(code) + u'.';
}

QString S::trafficRemaining(const QString &amount)
{
    // The amount goes last in Russian and first in English, hence the branch. It is used as given:
    // "5 GB" becomes "Осталось 5 GB" or "5 GB left", so translating the unit is up to the caller.
    if (appUseRu())
        return QStringLiteral("Осталось ") + amount;
    return amount + QStringLiteral(" left");
}

QString S::logsFilteredOut(int count)
{
    // The Russian puts the count after a colon, so no noun has to agree with it: 12 gives "Скрыто
    // фильтрами: 12", and in English "12 entries hidden by filters".
    if (appUseRu())
        return QStringLiteral("Скрыто фильтрами: ") + QString::number(count);
    return QString::number(count) + QStringLiteral(" entries hidden by filters");
}

// The version is passed through as given: "1.2.3" gives "Xray core 1.2.3", and an empty string
// leaves the prefix with its trailing space. appVersion works the same way.
QString S::coreVersion(const QString &version)
{
    return pick(QStringLiteral("Xray core "), QStringLiteral("Ядро Xray ")) + version;
}

QString S::appVersion(const QString &version)
{
    return pick(QStringLiteral("Version "), QStringLiteral("Версия ")) + version;
}

// The span owns nothing, but the table behind it is static and lives as long as the process, so
// callers may keep it. Texts with parameters are left out because their signatures do not fit a
// row; each has a forwarding method in StringsQml instead.
std::span<const S::PlainText> S::plainTexts()
{
    // A row pairs a name with a function pointer rather than a string, so walking the table again
    // after a language change yields the new texts. The name becomes the QML property name: the
    // compiler checks the pointer but not the spelling, and of two rows with one name the later
    // text would win. The size must equal the row count: more than 87 rows do not compile, while
    // fewer leave empty trailing entries with no function to call.
    static constexpr std::array<PlainText, 87> table { {
        { "pasteKeyToConnect", &S::pasteKeyToConnect },
        { "applyConfiguration", &S::applyConfiguration },
        { "addKey", &S::addKey },
        { "disconnectedTitle", &S::disconnectedTitle },
        { "disconnectedSubtitle", &S::disconnectedSubtitle },
        { "connectingTitle", &S::connectingTitle },
        { "connectingSubtitle", &S::connectingSubtitle },
        { "protectedTitle", &S::protectedTitle },
        { "currentServer", &S::currentServer },
        { "fastest", &S::fastest },
        { "routing", &S::routing },
        { "routingHintShort", &S::routingHintShort },
        { "routingCategoryAds", &S::routingCategoryAds },
        { "routingCategoryRussian", &S::routingCategoryRussian },
        { "routingCategoryBanks", &S::routingCategoryBanks },
        { "routingCategoryAdult", &S::routingCategoryAdult },
        { "traffic", &S::traffic },
        { "trafficRefresh", &S::trafficRefresh },
        { "topUp", &S::topUp },
        { "getKeyAd", &S::getKeyAd },
        { "settings", &S::settings },
        { "back", &S::back },
        { "serverSearch", &S::serverSearch },
        { "regularServers", &S::regularServers },
        { "checkPing", &S::checkPing },
        { "pingNeedsVpnOff", &S::pingNeedsVpnOff },
        { "refreshServerList", &S::refreshServerList },
        { "serverActions", &S::serverActions },
        { "editConfiguration", &S::editConfiguration },
        { "deleteServer", &S::deleteServer },
        { "serverDeleted", &S::serverDeleted },
        { "undo", &S::undo },
        { "serverConfiguration", &S::serverConfiguration },
        { "newServer", &S::newServer },
        { "name", &S::name },
        { "key", &S::key },
        { "save", &S::save },
        { "cancel", &S::cancel },
        { "configurationSaved", &S::configurationSaved },
        { "serverNotAddedInvalid", &S::serverNotAddedInvalid },
        { "configApplied", &S::configApplied },
        { "restartVpnToApply", &S::restartVpnToApply },
        { "serverAdded", &S::serverAdded },
        { "serversAdded", &S::serversAdded },
        { "configAlreadyAdded", &S::configAlreadyAdded },
        { "keySaveFailed", &S::keySaveFailed },
        { "keyFetchFailed", &S::keyFetchFailed },
        { "importingSubscription", &S::importingSubscription },
        { "invalidLink", &S::invalidLink },
        { "invalidServerData", &S::invalidServerData },
        { "serviceUnavailable", &S::serviceUnavailable },
        { "keyNotFound", &S::keyNotFound },
        { "networkErrorCheckInternet", &S::networkErrorCheckInternet },
        { "subscriptionUrlMissing", &S::subscriptionUrlMissing },
        { "systemPasswordRequired", &S::systemPasswordRequired },
        { "adminPassword", &S::adminPassword },
        { "addKeyFirst", &S::addKeyFirst },
        { "checkInternet", &S::checkInternet },
        { "passwordNotRemembered", &S::passwordNotRemembered },
        { "noRegularServersForFastest", &S::noRegularServersForFastest },
        { "priorityNetworkIssue", &S::priorityNetworkIssue },
        { "vpnCoreFailed", &S::vpnCoreFailed },
        { "vpnServiceStartFailed", &S::vpnServiceStartFailed },
        { "vpnServiceMissing", &S::vpnServiceMissing },
        { "connectionLogs", &S::connectionLogs },
        { "logsEmpty", &S::logsEmpty },
        { "logsPauseStream", &S::logsPauseStream },
        { "logsResumeStream", &S::logsResumeStream },
        { "logsStreamPaused", &S::logsStreamPaused },
        { "logsScrollToBottom", &S::logsScrollToBottom },
        { "logsCopyToClipboard", &S::logsCopyToClipboard },
        { "logsCopied", &S::logsCopied },
        { "logsShare", &S::logsShare },
        { "logsClearBuffer", &S::logsClearBuffer },
        { "logsBufferCleared", &S::logsBufferCleared },
        { "settingsSectionVpn", &S::settingsSectionVpn },
        { "ipv6Support", &S::ipv6Support },
        { "ipv6SupportSubtitle", &S::ipv6SupportSubtitle },
        { "settingsSectionTools", &S::settingsSectionTools },
        { "licenses", &S::licenses },
        { "licensesIntro", &S::licensesIntro },
        { "settingsSectionAbout", &S::settingsSectionAbout },
        { "termsOfService", &S::termsOfService },
        { "privacyPolicy", &S::privacyPolicy },
        { "community", &S::community },
        { "support", &S::support },
        { "contribute", &S::contribute },
    } };
    return table;
}

} // namespace corvane
