// The server list in the real program, in a real X window driven with xdotool, over the
// engine's stand-in cores and local fakes of the subscription service and the connectivity
// check. Runs under a private keyring (the administrator password) and an Xvfb of its own.
#include "catalog/fakesubscriptionserver.h"
#include "support/programundertest.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

using namespace corvane::test;

// Places on the window, in window coordinates, of the fixed layout.
const QPoint powerCard(300, 176);
const QRect powerIcon(40, 140, 72, 72);
const QPoint currentServerRow(240, 278);
// The list: "Fastest", the Premium header and its three rows, the regular header, its row and
// the add-key row.
const QPoint fastestRow(150, 102);
const QPoint premiumPing(444, 170);
const int premiumRowY[] = { 228, 291, 354 };
const int menuX = 443;
const QPoint regularPing(444, 422);
const QPoint regularRow(150, 480);
const QPoint addKeyRow(150, 543);
const QPoint refreshControl(240, 795);
const QPoint undoButton(392, 794);

QString link(const char *host, const char *remark)
{
    return QStringLiteral("vless://11111111-2222-3333-4444-555555555555@%1:443?type=tcp&security=none#%2")
        .arg(QLatin1String(host), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(remark))));
}

QByteArray subscription()
{
    QJsonArray servers;
    for (const QString &l : { link("a.example", "nl:Amsterdam&Premium"), link("b.example", "de:Berlin&Premium"),
             link("c.example", "fr:Paris&Premium"), link("r.example", "fi:Helsinki") })
        servers.append(l);
    QJsonObject body { { QStringLiteral("expires_at"), QStringLiteral("2099-01-01T00:00:00Z") },
        { QStringLiteral("servers"), servers } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Hosts of the stored catalogue, in order.
QStringList storedHosts(const Profile &profile)
{
    const QJsonObject record = QJsonDocument::fromJson(
        profile.stored(QStringLiteral("subscription_json")).toString().toUtf8()).object();
    QStringList hosts;
    for (const QJsonValue &value : record.value(QStringLiteral("servers")).toArray())
        hosts.append(QUrl(value.toString()).host());
    return hosts;
}

bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 110 && c.blue() < 110;
}
bool pinkish(QColor c)
{
    return c.red() > 180 && c.blue() > 100 && c.green() < 110;
}
bool greenish(QColor c)
{
    return c.green() > 120 && c.red() < 110 && c.blue() < 150;
}

struct Look
{
    const char *language;
    const char *theme;
};

void PrintTo(const Look &look, std::ostream *os)
{
    *os << look.language << ' ' << look.theme;
}

// The subscription service, the priority hosts and the connectivity check, with the program
// started on the subscription and its page of servers open.
class ServerListBase
{
protected:
    void prepare(const char *language, const char *theme)
    {
        ASSERT_NE(services.port(), 0);
        services.answer(QStringLiteral("/v1/servers/priority"), { 200, "[\"a.example\"]" });
        services.answer(QStringLiteral("/sub/key"), { 200, subscription() });
        services.answer(QStringLiteral("/generate_204"), { 204, {} });
        profile.store(QStringLiteral("app_language"), QString::fromLatin1(language));
        profile.store(QStringLiteral("appearance_theme"), QString::fromLatin1(theme));
    }
    int connectivityChecks() const
    {
        int n = 0;
        for (const auto &r : services.received())
            if (r.url.path() == QStringLiteral("/generate_204"))
                ++n;
        return n;
    }
    int subscriptionRequests() const
    {
        int n = 0;
        for (const auto &r : services.received())
            if (r.url.path() == QStringLiteral("/sub/key"))
                ++n;
        return n;
    }
    QMap<QString, QString> env() const
    {
        return { { QStringLiteral("CORVANE_PRIORITY_BASE_URL"), services.url(QString()) },
            { QStringLiteral("CORVANE_CONNECTIVITY_URL"), services.url(QStringLiteral("/generate_204")) },
            { QStringLiteral("CORVANE_FAKE_XRAY_UNREACHABLE"), QStringLiteral("b.example") },
            { QStringLiteral("CORVANE_FAKE_XRAY_START_DELAY_MS"), QStringLiteral("500") } };
    }
    // Started on the subscription key; the connected screen is shown.
    void start(std::unique_ptr<Program> &app, const QString &shot)
    {
        app = std::make_unique<Program>(profile, shotPath(shot), env());
        ASSERT_TRUE(app->waitForOutput(QStringLiteral("host: screenshot saved"))) << app->output.toStdString();
        app->click(QPoint(200, 217));
        app->type(services.url(QStringLiteral("/sub/key")));
        app->key("Return");
        ASSERT_TRUE(app->waitUntil([&] { return countPixels(app->window(), powerIcon, reddish) > 20; }))
            << app->output.toStdString();
        app->settle(500);
    }
    void openPage(Program &app)
    {
        app.setMark();
        app.click(currentServerRow);
        ASSERT_TRUE(app.waitUntil([&] {
            return app.countSinceMark(QStringLiteral("ui: page shown: chooseServerPage")) > 0;
        })) << app.output.toStdString();
        app.settle(400);
    }

    catalogtest::FakeSubscriptionServer services;
    Profile profile;
};

class ServerListLooks : public ServerListBase, public ::testing::TestWithParam<Look>
{
protected:
    void SetUp() override { prepare(GetParam().language, GetParam().theme); }
    QString name(const char *what) const
    {
        return QStringLiteral("servers-%1-%2-%3")
            .arg(QLatin1String(what), QLatin1String(GetParam().language), QLatin1String(GetParam().theme));
    }
    bool ru() const { return QLatin1String(GetParam().language) == QLatin1String("ru"); }
};

// Every state of the page worth seeing, in one language and palette.
TEST_P(ServerListLooks, ThePageInEachOfItsStates)
{
    std::unique_ptr<Program> app;
    start(app, name("first"));
    openPage(*app);
    app->shoot(name("list"));

    // Check the Premium group: one of its three servers is down.
    app->setMark();
    app->click(premiumPing);
    app->settle(250);
    app->shoot(name("checking"));
    ASSERT_TRUE(
        app->waitForMessage(ru() ? QStringLiteral("Доступно 2 из 3") : QStringLiteral("2 of 3 available"), 60000))
        << app->output.toStdString();
    EXPECT_EQ(connectivityChecks(), 2);

    // Pick Paris; open the page again: Paris is ringed, the results are still coloured.
    app->setMark();
    app->click(QPoint(150, premiumRowY[2]));
    ASSERT_TRUE(
        app->waitForMessage(ru() ? QStringLiteral("Конфигурация применена") : QStringLiteral("Configuration applied")))
        << app->output.toStdString();
    app->settle(300);
    openPage(*app);
    app->settle(4200);
    const QImage ready = app->shoot(name("ready-selected-pinged"));
    EXPECT_GT(
        countPixels(ready, QRect(30, premiumRowY[1] - 25, 200, 50), [](QColor c) { return c.red() > c.blue() + 8; }),
        100)
        << "Berlin failed: a red tint";

    // The actions sheet, the edit sheet, the add-key dialog.
    app->click(QPoint(menuX, premiumRowY[0]));
    app->settle(400);
    app->shoot(name("actions-sheet"));
    app->key("Return");
    app->settle(400);
    app->shoot(name("edit-sheet"));
    app->key("Escape");
    app->settle(300);
    app->setMark();
    app->click(addKeyRow);
    ASSERT_TRUE(app->waitUntil([&] {
        return app->countSinceMark(QStringLiteral("ui: dialog shown: add_key_modal")) > 0;
    })) << app->output.toStdString();
    app->settle(300);
    app->shoot(name("add-key-dialog"));
    app->key("Escape");
    app->settle(300);

    // Delete Amsterdam: the undo message.
    app->click(QPoint(menuX, premiumRowY[0]));
    app->settle(300);
    app->key("Down");
    app->key("Return");
    ASSERT_TRUE(app->waitUntil([&] {
        return storedHosts(profile) == QStringList { "b.example", "c.example", "r.example" };
    })) << storedHosts(profile).join(u',').toStdString();
    app->settle(400);
    app->shoot(name("undo-message"));
    app->click(undoButton);
    ASSERT_TRUE(app->waitUntil([&] {
        return storedHosts(profile) == QStringList { "a.example", "b.example", "c.example", "r.example" };
    })) << storedHosts(profile).join(u',').toStdString();

    // A slow refresh: the placeholders.
    services.answer(QStringLiteral("/sub/key"), { 200, subscription(), 2500 });
    app->settle(300);
    app->click(refreshControl);
    app->settle(400);
    app->shoot(name("loading"));
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("ui: page shown"))); // still there
}

INSTANTIATE_TEST_SUITE_P(Looks, ServerListLooks,
    ::testing::Values(Look { "en", "system" }, Look { "ru", "system" }, Look { "en", "aurora" },
        Look { "ru", "aurora" }, Look { "en", "terra" }, Look { "ru", "terra" }),
    [](const ::testing::TestParamInfo<Look> &info) {
        return std::string(info.param.language) + "_" + info.param.theme;
    });

class ServerList : public ServerListBase, public ::testing::Test
{
protected:
    void SetUp() override { prepare("en", "system"); }
};

TEST_F(ServerList, EditAddRefreshAndTheMessagesOfAConnectedVpn)
{
    std::unique_ptr<Program> app;
    start(app, QStringLiteral("servers-flow-first"));
    openPage(*app);

    // An invalid key leaves the server as it was.
    app->click(QPoint(menuX, premiumRowY[1]));
    app->settle(300);
    app->key("Return");
    app->settle(300);
    app->key("Tab");
    app->key("ctrl+a");
    app->type(QStringLiteral("vless://broken"));
    app->key("Tab");
    app->key("Tab");
    app->setMark();
    app->key("Return");
    ASSERT_TRUE(app->waitForMessage(QStringLiteral("Server not saved: invalid configuration.")))
        << app->output.toStdString();
    EXPECT_EQ(storedHosts(profile), (QStringList { "a.example", "b.example", "c.example", "r.example" }));

    // Refresh while the catalogue loads is ignored.
    services.answer(QStringLiteral("/sub/key"), { 200, subscription(), 2000 });
    const int before = subscriptionRequests();
    app->click(refreshControl);
    app->settle(300);
    app->click(refreshControl);
    app->click(refreshControl);
    ASSERT_TRUE(app->waitUntil([&] { return subscriptionRequests() > before; }));
    app->settle(2500);
    EXPECT_EQ(subscriptionRequests(), before + 1);

    // A key added in the dialog joins the regular group.
    app->setMark();
    app->click(addKeyRow);
    ASSERT_TRUE(
        app->waitUntil([&] { return app->countSinceMark(QStringLiteral("ui: dialog shown: add_key_modal")) > 0; }));
    app->settle(300);
    app->type(link("n.example", "se:Stockholm"));
    app->key("Tab");
    app->key("Return");
    ASSERT_TRUE(app->waitForMessage(QStringLiteral("Server added"))) << app->output.toStdString();
    EXPECT_TRUE(storedHosts(profile).contains(QStringLiteral("n.example")));
    app->settle(500);
    app->shoot(QStringLiteral("servers-flow-added"));

    // Connect, then pick and ping.
    app->key("Escape");
    app->settle(400);
    app->click(powerCard);
    app->settle(2500);
    app->type(QString::fromLatin1(Profile::sudoPassword));
    app->key("Return");
    ASSERT_TRUE(app->waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << app->output.toStdString();
    ASSERT_TRUE(app->waitUntil([&] { return countPixels(app->window(), powerIcon, greenish) > 200; }));
    app->settle(4500);

    openPage(*app);
    const int checks = connectivityChecks();
    app->setMark();
    app->click(premiumPing);
    ASSERT_TRUE(app->waitForMessage(QStringLiteral("Turn the VPN off to check ping"))) << app->output.toStdString();
    app->settle(1500);
    EXPECT_EQ(connectivityChecks(), checks) << "no probe while connected";
    app->shoot(QStringLiteral("servers-flow-ping-connected"));

    app->setMark();
    app->click(regularRow);
    ASSERT_TRUE(app->waitForMessage(QStringLiteral("Restart the VPN to apply the configuration"), 10000))
        << app->output.toStdString();
    app->settle(300);
    app->shoot(QStringLiteral("servers-flow-picked-connected"));
}

// The undo message after a delete goes by itself after its five seconds, freeing the refresh
// control under it, never follows the user to another page, and holds back no later message.
TEST_F(ServerList, TheUndoMessageGoesByItselfAndStaysOnItsPage)
{
    std::unique_ptr<Program> app;
    start(app, QStringLiteral("servers-undo-first"));
    openPage(*app);

    // Delete Amsterdam and leave the message alone.
    const QRect undoLabel(undoButton.x() - 25, undoButton.y() - 10, 50, 20);
    const auto undoShown = [&] { return countPixels(app->window(), undoLabel, pinkish) > 20; };
    app->setMark();
    app->click(QPoint(menuX, premiumRowY[0]));
    app->settle(300);
    app->key("Down");
    app->key("Return");
    ASSERT_TRUE(app->waitForMessage(QStringLiteral("Server deleted"))) << app->output.toStdString();
    app->setMark();
    app->settle(400);
    app->shoot(QStringLiteral("servers-undo-shown"));
    EXPECT_TRUE(undoShown());
    ASSERT_TRUE(app->waitUntil([&] { return app->countSinceMark(QStringLiteral("ui: message gone")) > 0; }, 10000))
        << app->output.toStdString();
    app->settle(400);
    app->shoot(QStringLiteral("servers-undo-gone"));
    EXPECT_FALSE(undoShown());
    EXPECT_EQ(storedHosts(profile), (QStringList { "b.example", "c.example", "r.example" })) << "not undone";

    // The refresh control is free again: it reloads the subscription, Amsterdam included.
    const int requests = subscriptionRequests();
    app->click(refreshControl);
    ASSERT_TRUE(app->waitUntil([&] { return subscriptionRequests() > requests; })) << app->output.toStdString();
    ASSERT_TRUE(app->waitUntil([&] {
        return storedHosts(profile) == QStringList { "a.example", "b.example", "c.example", "r.example" };
    })) << storedHosts(profile).join(u',').toStdString();
    app->settle(800);

    // Delete Berlin, then pick Amsterdam: the page closes, the undo goes with it and "Configuration
    // applied" is shown on the home page at once instead of waiting behind it.
    app->setMark();
    app->click(QPoint(menuX, premiumRowY[1]));
    app->settle(300);
    app->key("Down");
    app->key("Return");
    ASSERT_TRUE(app->waitForMessage(QStringLiteral("Server deleted"))) << app->output.toStdString();
    app->settle(300);
    app->setMark();
    app->click(QPoint(150, premiumRowY[0]));
    ASSERT_TRUE(app->waitForMessage(QStringLiteral("Configuration applied"), 3000)) << app->output.toStdString();
    EXPECT_GT(app->countSinceMark(QStringLiteral("ui: message gone")), 0);
    app->settle(500);
    app->shoot(QStringLiteral("servers-undo-left-page"));
    EXPECT_FALSE(undoShown());
    EXPECT_EQ(app->countSinceMark(QStringLiteral("ui: message shown: Server deleted")), 0);
    EXPECT_EQ(storedHosts(profile), (QStringList { "a.example", "c.example", "r.example" }));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
