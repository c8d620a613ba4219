// The home screens in the real program, in a real X window driven with xdotool, over the
// engine's stand-in executables and local fakes of the subscription and priority services.
// The test runs under a private keyring (the administrator password) and an Xvfb of its own.
#include "catalog/fakesubscriptionserver.h"
#include "support/programundertest.h"

#include <QGuiApplication>
#include <QImage>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// Places on the window, in window coordinates, of the fixed layout.
const QPoint keyField(200, 217);
const QPoint powerCard(300, 176);
const QRect powerIcon(40, 140, 72, 72);
const QRect durationText(130, 176, 120, 24);
// Without a traffic card the routing chips follow the current server row.
const QRect adsChip(22, 378, 48, 32);
// With a traffic card: its refresh button, bar and top-up button.
const QPoint trafficRefresh(110, 353);
const QRect trafficBar(40, 376, 380, 6);
const QRect topUpButton(330, 342, 110, 22);

using namespace corvane::test;

bool greenish(QColor c)
{
    return c.green() > 120 && c.red() < 110 && c.blue() < 150;
}
// The connecting icon pulses, so its yellow is seen at any strength over the card.
bool warm(QColor c)
{
    return c.red() - c.blue() > 30 && c.green() - c.blue() > 12;
}
// The primary gradient of the default palette, pink to violet.
bool primaryish(QColor c)
{
    return c.red() > 110 && c.blue() > 170 && c.green() < 90;
}
bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 110 && c.blue() < 110;
}

struct Look
{
    const char *language; // stored "app_language"
    const char *theme; // stored "appearance_theme"
    const char *invalid; // message of an empty key
    const char *added; // message of a key that was added
};

void PrintTo(const Look &look, std::ostream *os)
{
    *os << look.language << ' ' << look.theme;
}

class HomeFlow : public ::testing::TestWithParam<Look>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(services.port(), 0);
        services.answer(QStringLiteral("/v1/servers/priority"), { 200, "[\"a.example\"]" });
        profile.store(QStringLiteral("app_language"), QString::fromLatin1(GetParam().language));
        profile.store(QStringLiteral("appearance_theme"), QString::fromLatin1(GetParam().theme));
    }
    QString name(const char *what) const
    {
        return QStringLiteral("home-%1-%2-%3")
            .arg(QLatin1String(what), QLatin1String(GetParam().language), QLatin1String(GetParam().theme));
    }
    QMap<QString, QString> env() const
    {
        return { { QStringLiteral("CORVANE_PRIORITY_BASE_URL"), services.url(QString()) } };
    }

    catalogtest::FakeSubscriptionServer services;
    Profile profile;
};

// Key entry, an empty key, a pasted key, connect with the password, disconnect.
TEST_P(HomeFlow, FromAFreshStartToAConnectionAndBack)
{
    const Look &look = GetParam();
    Program app(profile, shotPath(name("first-frame")), env());
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("host: screenshot saved"))) << app.output.toStdString();
    app.settle(300);
    app.shoot(name("key-entry"));

    app.click(keyField);
    app.key("Return");
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("ui: message shown: ") + QString::fromUtf8(look.invalid)))
        << app.output.toStdString();

    app.shoot(name("key-entry-invalid"));
    app.type(QStringLiteral(
        "vless://11111111-2222-3333-4444-555555555555@a.example:443?type=tcp&security=none#de%3AFrankfurt"));
    app.shoot(name("key-entry-typed"));
    app.key("Return");
    // The catalogue now has a server: the connected screen replaces the key-entry screen, with
    // the connect card off (a red power sign).
    ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; }))
        << app.output.toStdString();
    // The outcome still reaches the user although the screen that asked has gone.
    EXPECT_TRUE(app.waitForOutput(QStringLiteral("ui: message shown: ") + QString::fromUtf8(look.added)))
        << app.output.toStdString();
    EXPECT_TRUE(profile.stored(QStringLiteral("subscription_json")).toString().contains(QStringLiteral("a.example")));
    app.settle(600);
    const QImage off = app.shoot(name("connected-off"));

    app.click(powerCard);
    // While "Fastest" is resolved the card says it is connecting; its icon pulses, so keep the
    // frame that shows it best.
    QImage connecting;
    int best = -1;
    app.waitUntil(
        [&] {
            const QImage frame = app.window();
            if (const int warmth = countPixels(frame, powerIcon, warm); warmth > best) {
                best = warmth;
                connecting = frame;
            }
            return false;
        },
        1500);
    connecting.save(shotPath(name("connected-connecting")));
    EXPECT_GT(best, 20) << "the connecting icon is yellow";
    EXPECT_LT(countPixels(connecting, powerIcon, reddish), 10);

    // Then the password is asked for.
    app.settle(1200);
    const QImage asking = app.shoot(name("password-dialog"));
    // A modal dialog dims the page behind it.
    const QRect page(20, 640, 120, 100);
    EXPECT_NE(asking.copy(page), off.copy(page)) << "no password dialog";
    app.type(QString::fromLatin1(Profile::sudoPassword));
    app.key("Return");
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Tunnel] tunnel started"))) << app.output.toStdString();
    ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, greenish) > 200; }))
        << app.output.toStdString();
    const QImage on = app.shoot(name("connected-on"));
    // The connection time runs.
    ASSERT_TRUE(app.waitUntil([&] { return app.window().copy(durationText) != on.copy(durationText); }));
    app.shoot(name("connected-on-later"));

    app.click(powerCard);
    ASSERT_TRUE(app.waitForOutput(QStringLiteral("[Tunnel] tunnel disconnected"))) << app.output.toStdString();
    ASSERT_TRUE(app.waitUntil([&] { return countPixels(app.window(), powerIcon, reddish) > 20; }));
    app.shoot(name("disconnected-again"));
}

class Home : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(services.port(), 0); }

    // Starts the program and pastes `key` on the key-entry screen; the connected screen follows.
    void startWithKey(std::unique_ptr<Program> &app, const QString &key, const char *shot)
    {
        app = std::make_unique<Program>(profile, shotPath(QString::fromLatin1(shot)), env());
        ASSERT_TRUE(app->waitForOutput(QStringLiteral("host: screenshot saved"))) << app->output.toStdString();
        app->click(keyField);
        app->type(key);
        app->key("Return");
        ASSERT_TRUE(app->waitUntil([&] { return countPixels(app->window(), powerIcon, reddish) > 20; }))
            << app->output.toStdString();
        app->settle(500);
    }
    QMap<QString, QString> env() const
    {
        return { { QStringLiteral("CORVANE_PRIORITY_BASE_URL"), services.url(QString()) } };
    }

    catalogtest::FakeSubscriptionServer services;
    Profile profile;
};

TEST_F(Home, AToggledRoutingChipIsStoredAndSurvivesARestart)
{
    std::unique_ptr<Program> app;
    startWithKey(app, QStringLiteral("vless://11111111-2222-3333-4444-555555555555@a.example:443#de%3AFrankfurt"),
        "home-routing-first");
    const QImage before = app->window().copy(adsChip);
    app->click(adsChip.center());
    const QStringList expected { QStringLiteral("russian"), QStringLiteral("banks"), QStringLiteral("ads") };
    ASSERT_TRUE(app->waitUntil([&] {
        return profile.stored(QStringLiteral("routing_geo_categories")).toStringList() == expected;
    })) << profile.stored(QStringLiteral("routing_geo_categories")).toStringList().join(u',').toStdString();
    app->settle(300);
    const QImage chosen = app->shoot(QStringLiteral("home-routing-ads-chosen")).copy(adsChip);
    EXPECT_NE(chosen, before);
    app.reset();

    Program again(profile, shotPath(QStringLiteral("home-routing-restarted-first-frame")), env());
    ASSERT_TRUE(again.waitForOutput(QStringLiteral("host: screenshot saved"))) << again.output.toStdString();
    ASSERT_TRUE(again.waitUntil([&] { return again.window().copy(adsChip) == chosen; }));
    again.shoot(QStringLiteral("home-routing-restarted"));
    EXPECT_EQ(profile.stored(QStringLiteral("routing_geo_categories")).toStringList(), expected);
}

QByteArray quotaBody(qint64 limit, qint64 used)
{
    return "{\"expires_at\":\"2099-01-01T00:00:00Z\",\"servers\":[\"vless://11111111-2222-3333-4444-555555555555"
           "@a.example:443?type=tcp&security=none#de%3AFrankfurt\"],\"traffic_limit_bytes\":"
        + QByteArray::number(limit) + ",\"traffic_used_bytes\":" + QByteArray::number(used) + "}";
}

TEST_F(Home, ALimitedQuotaShowsTheTrafficCardRedAndTheTopUpBelowTheLastBytes)
{
    const qint64 limit = 10737418240;
    services.answer(QStringLiteral("/sub/key"), { 200, quotaBody(limit, limit - 5368708) });
    std::unique_ptr<Program> app;
    startWithKey(app, services.url(QStringLiteral("/sub/key")), "home-traffic-first");
    ASSERT_TRUE(app->waitUntil([&] { return countPixels(app->window(), trafficBar, reddish) > 500; }))
        << app->output.toStdString();
    ASSERT_TRUE(app->waitUntil([&] { return countPixels(app->window(), topUpButton, primaryish) > 100; }));
    app->shoot(QStringLiteral("home-traffic-exhausted"));

    // One byte more left: neither.
    services.answer(QStringLiteral("/sub/key"), { 200, quotaBody(limit, limit - 5368709) });
    const int asked = services.requestCount();
    app->click(trafficRefresh);
    ASSERT_TRUE(app->waitUntil([&] { return services.requestCount() > asked; }));
    ASSERT_TRUE(app->waitUntil([&] { return countPixels(app->window(), trafficBar, reddish) == 0; }));
    app->settle(500);
    const QImage low = app->shoot(QStringLiteral("home-traffic-low"));
    EXPECT_GT(
        countPixels(low, trafficBar, [](QColor c) { return c.red() > 200 && c.green() > 160 && c.blue() < 140; }), 500)
        << "running low is yellow";
    EXPECT_LT(countPixels(low, topUpButton, primaryish), 10);
}

INSTANTIATE_TEST_SUITE_P(Looks, HomeFlow,
    ::testing::Values(Look { "en", "system", "Server not added: invalid configuration.", "Server added" },
        Look { "ru", "system", "Сервер не добавлен: некорректная конфигурация.", "Сервер добавлен" },
        Look { "en", "aurora", "Server not added: invalid configuration.", "Server added" },
        Look { "ru", "aurora", "Сервер не добавлен: некорректная конфигурация.", "Сервер добавлен" },
        Look { "en", "terra", "Server not added: invalid configuration.", "Server added" },
        Look { "ru", "terra", "Сервер не добавлен: некорректная конфигурация.", "Сервер добавлен" }),
    [](const ::testing::TestParamInfo<Look> &info) {
        return std::string(info.param.language) + "_" + info.param.theme;
    });

} // namespace

// The fakes need an event loop, the screen grabs a display.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
