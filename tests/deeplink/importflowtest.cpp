// A configure link from link source to stored catalogue, with the registry's services as
// start-up makes them, the listener and overlay screens, and a local subscription service.

#include "keystestsupport.h"
#include "support/eventloop.h"

#include "app/blocs/vpnbloc.h"
#include "base/serviceregistry.h"
#include "app/text/stringstable.h"
#include "app/platform/deeplink/deeplinksource.h"
#include "app/services/deeplink/deeplinkservice.h"
#include "app/services/navigation/appnavigator.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

using namespace corvane;

namespace {

// The listener is the root and the overlay its child, so creating this one component brings up
// both.
const QByteArray homeRoute = R"(
import QtQuick
import Corvane

DeeplinkConfigureListener {
    width: 480
    height: 820

    SubscriptionImportOverlay {
        objectName: "overlay"
        anchors.fill: parent
    }
}
)";

class ImportFlow : public keystest::Catalogue
{
protected:
    ImportFlow()
    {
        // The navigator is registered ready-made because the fixture listens to it as well. The
        // other two are built on first use, and the link service works on the fixture's own
        // source, into which the tests feed their links.
        services().registerSingleton<AppNavigator>(navigator);
        services().registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
        services().registerLazySingleton<DeeplinkService>(
            [this] { return std::make_shared<DeeplinkService>(&source); });
        QObject::connect(
            navigator.get(), &AppNavigator::messageRequested, [this](const QString &text) { messages.append(text); });
    }
    // setParentItem() sets only the visual parent, so the item is still the fixture's to delete.
    // This body runs before the members are destroyed, while the view and its engine still exist.
    ~ImportFlow() override { delete root; }

    // Also false before showHomeRoute(), when there is no root yet.
    bool layerShown() const
    {
        const QQuickItem *layer = root ? root->findChild<QQuickItem *>(QStringLiteral("importLayer")) : nullptr;
        return layer && layer->isVisible();
    }

    // Shows the home route; the listener appears with it.
    void showHomeRoute()
    {
        // Lets the engine find the Corvane module, which is built into the resources.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QFile file(dir.filePath(QStringLiteral("Home.qml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(homeRoute);
        file.close();
        QQmlComponent component(view.engine(), QUrl::fromLocalFile(file.fileName()));
        root = qobject_cast<QQuickItem *>(component.create());
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        root->setParentItem(view.contentItem());
    }

    QTemporaryDir dir;
    // Must stay below dir, because members are initialised in order of declaration and the path
    // comes from it.
    DeeplinkSource source { dir.path() + QStringLiteral("/links") };
    std::shared_ptr<AppNavigator> navigator = std::make_shared<AppNavigator>();
    QQuickView view;
    QQuickItem *root = nullptr;
    QStringList messages;
};

TEST_F(ImportFlow, ALaunchLinkImportsTheSubscriptionOnceTheHomeRouteIsShown)
{
    answer(QStringLiteral("sub/abc"),
        { 200,
            catalogtest::subscriptionBody(QStringLiteral("2099-01-01T00:00:00Z"),
                { catalogtest::vless(QStringLiteral("a.example")), catalogtest::vless(QStringLiteral("b.example")),
                    catalogtest::trojan(QStringLiteral("c.example")) }),
            // Long enough to see the overlay; nothing waits on it.
            200 });
    // The address is percent-encoded so that its own reserved characters stay inside the url
    // parameter: "://" becomes "%3A%2F%2F".
    const QString link = QStringLiteral("corvane://configure?url=")
        + QString::fromUtf8(QUrl::toPercentEncoding(address(QStringLiteral("sub/abc"))));
    // Claimed before the service starts, so that the launch link is already in the source when the
    // service looks for it.
    ASSERT_EQ(source.claim({ QStringLiteral("corvane-vps"), link }), DeeplinkSource::Launch::primary);
    test::await(services().get<DeeplinkService>()->start());
    // Nothing is fetched yet: with no listener on screen, the link has to wait.
    EXPECT_EQ(server.requestCount(), 0);

    // The listener appears with the route, and the waiting link is now imported. The overlay is
    // awaited before the message, as it shows only during the import.
    showHomeRoute();
    EXPECT_TRUE(test::spinUntil([this] { return layerShown(); }));
    ASSERT_TRUE(test::spinUntil([this] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList { S::serversAdded() });
    // The traffic refresh after an import asks the service again on its own.
    ASSERT_GE(server.requestCount(), 1);
    // Only the first request is checked, since a later one may belong to the refresh.
    EXPECT_EQ(server.received().first().url.path(), QStringLiteral("/sub/abc"));
    // One stored server for each of the three links in the answer.
    EXPECT_EQ(storedServers().size(), 3);
    EXPECT_FALSE(layerShown());
}

TEST_F(ImportFlow, AnUnknownKeyShowsTheServicesMessage)
{
    answer(QStringLiteral("sub/gone"), { 404 });
    showHomeRoute();
    // The reverse of the launch case: the listener is already on screen, and the link enters the
    // source before the service is started. It must not be lost in between.
    source.receive(QStringLiteral("corvane://configure?url=")
        + QString::fromUtf8(QUrl::toPercentEncoding(address(QStringLiteral("sub/gone")))));
    test::await(services().get<DeeplinkService>()->start());

    ASSERT_TRUE(test::spinUntil([this] { return !messages.isEmpty(); }));
    // Compared with the text of the notFound result itself, so the test holds whatever the
    // wording, as long as a 404 leads to that result. A list of one also rules out a second
    // message.
    EXPECT_EQ(messages, QStringList { *SubscriptionFetchResult::notFound().message() });
    EXPECT_TRUE(storedServers().isEmpty());
}

} // namespace
