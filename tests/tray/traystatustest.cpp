// The tray's view of the connection: its state follows the VPN state as the connect card reads
// it, Connect is offered only when off with a key, Disconnect only when up, and the tunnel is
// asked for only when the user's choice is allowed.
#include "serverlisttestsupport.h"

#include "app/blocs/vpnbloc.h"
#include "app/presentation/tray/traystatus.h"
#include "app/text/applanguagescope.h"
#include "support/eventloop.h"

#include <QSignalSpy>

#include <cctype>
#include <vector>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// One row of the table: whether a key is stored, the events to play, then the state and offers the
// tray must show. Rows are built by position, so the order of the fields matters.
struct Case
{
    // Also becomes the last part of the test's name, so rows must still differ once spaces turn
    // into underscores.
    const char *what;
    bool withKey;
    std::vector<VpnEvent> events;
    TrayStatus::State state;
    bool canConnect;
    bool canDisconnect;
};

VpnEvent status(const char *text)
{
    return TunnelStatusReceived { TunnelStatus { QString::fromLatin1(text) } };
}

// The catalogue is a member and the tray a local of the test body, so the tray is destroyed before
// the blocs it was given.
class Tray : public ::testing::TestWithParam<Case>
{
protected:
    serverlisttest::Catalogue c;
    int asked = 0;
};

} // namespace

TEST_P(Tray, FollowsTheConnectionAndOffersOnlyWhatCanBeDone)
{
    const Case &one = GetParam();
    if (one.withKey)
        c.store({ serverlisttest::link(QStringLiteral("a.example")) });
    // The getter counts each request and hands out null, so a choice can be checked without any
    // tunnel behind it.
    TrayStatus tray(c.vpn, c.selection, [this]() -> std::shared_ptr<TunnelService> {
        ++asked;
        return nullptr;
    });
    for (const VpnEvent &event : one.events)
        c.vpn->add(event);
    test::spinFor(20);

    EXPECT_EQ(tray.state(), one.state);
    EXPECT_EQ(tray.canConnect(), one.canConnect);
    EXPECT_EQ(tray.canDisconnect(), one.canDisconnect);

    // Both choices are made in every row, allowed or not, and the second check is on the running
    // total: "off with a key" gives 1 then 1, "up" gives 0 then 1, "connecting" stays at 0.
    tray.connectNow();
    EXPECT_EQ(asked, one.canConnect ? 1 : 0) << "connect asked the tunnel when it should not";
    tray.disconnectNow();
    EXPECT_EQ(asked, (one.canConnect ? 1 : 0) + (one.canDisconnect ? 1 : 0)) << "disconnect";
}

INSTANTIATE_TEST_SUITE_P(States, Tray,
    ::testing::Values(Case { "no key yet", false, {}, TrayStatus::State::off, false, false },
        Case { "off with a key", true, {}, TrayStatus::State::off, true, false },
        Case { "connecting", true, { ConnectingStarted {} }, TrayStatus::State::connecting, false, false },
        Case { "up", true, { status("CONNECTED") }, TrayStatus::State::on, false, true },
        Case { "going down", true, { status("CONNECTED"), DisconnectingStarted {} }, TrayStatus::State::connecting,
            false, false },
        Case { "down again", true, { status("CONNECTED"), status("DISCONNECTED") }, TrayStatus::State::off, true,
            false },
        Case { "up without a key left", false, { status("CONNECTED") }, TrayStatus::State::on, false, true }),
    [](const ::testing::TestParamInfo<Case> &info) {
        // GoogleTest takes only letters, digits and underscores here: "off with a key" becomes
        // "off_with_a_key".
        std::string name = info.param.what;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(TrayTexts, TheTooltipAndTheChangeSignalFollowTheLanguage)
{
    serverlisttest::Catalogue c;
    TrayStatus tray(c.vpn, c.selection, [] { return std::shared_ptr<TunnelService>(); });
    QSignalSpy changed(&tray, &TrayStatus::changed);
    // The language is shared by the whole process: it is set explicitly before the first text is
    // read, and handed back to the system's at the end for later tests.
    AppLanguageScope::instance().setCurrent(AppLanguage::english);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Corvane VPS — Disconnected"));
    AppLanguageScope::instance().setCurrent(AppLanguage::russian);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Corvane VPS — Отключено"));
    c.vpn->add(status("CONNECTED"));
    test::spinFor(20);
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Corvane VPS — Защищено"));
    AppLanguageScope::instance().setCurrent(AppLanguage::system);
}
