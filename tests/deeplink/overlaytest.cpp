// The import overlay over the key-entry screen: shown only while importing, and nothing
// beneath it gets pointer or keyboard input meanwhile.

#include "deeplinktestsupport.h"
#include "support/eventloop.h"

#include "app/text/stringstable.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The two items stand in for the screen beneath the overlay and count what reaches them. The field
// covers the top left 200 by 30, so a click at (10, 10) falls on it and one at (240, 400) on the
// mouse area alone.
const QByteArray screen = R"(
import QtQuick
import Corvane

SubscriptionImportOverlay {
    width: 480
    height: 820
    importing: false

    MouseArea {
        objectName: "keyEntry"
        anchors.fill: parent
        property int clicks: 0
        onClicked: clicks++
    }
    TextInput {
        objectName: "keyInput"
        width: 200
        height: 30
        property int submits: 0
        onAccepted: submits++
    }
}
)";

class ImportOverlay : public ::testing::Test
{
protected:
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow. A failed load therefore leaves root null, and each test checks it first.
    ImportOverlay()
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QFile file(dir.filePath(QStringLiteral("OverlayTest.qml")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(screen) == screen.size());
        file.close();
        QQmlComponent component(view.engine(), QUrl::fromLocalFile(file.fileName()));
        root = qobject_cast<QQuickItem *>(component.create());
        EXPECT_NE(root, nullptr) << component.errorString().toStdString();
        if (!root)
            return;
        root->setParentItem(view.contentItem());
        // The same size as the QML root, so window coordinates in the tests are also item
        // coordinates.
        view.resize(480, 820);
        view.show();
        // Input is sent only once the window is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The view does not own the item, which has only its visual parent there, so it is deleted
    // here, before the view goes.
    ~ImportOverlay() override { delete root; }

    // Needs a loaded root; the count lives in the QML property.
    int clicksBeneath() const
    {
        return root->findChild<QObject *>(QStringLiteral("keyEntry"))->property("clicks").toInt();
    }
    QQuickItem *layer() const { return root->findChild<QQuickItem *>(QStringLiteral("importLayer")); }

    QTemporaryDir dir;
    QQuickView view;
    QQuickItem *root = nullptr;
};

TEST_F(ImportOverlay, CoversTheScreenAndTakesItsInputOnlyWhileImporting)
{
    ASSERT_NE(root, nullptr);
    ASSERT_NE(layer(), nullptr);
    EXPECT_FALSE(layer()->isVisible());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(240, 400));
    // Shows that a click gets through while the layer is hidden. Otherwise the unchanged count
    // below would prove nothing.
    ASSERT_TRUE(corvane::test::spinUntil([this] { return clicksBeneath() == 1; }));

    root->setProperty("importing", true);
    EXPECT_TRUE(layer()->isVisible());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(240, 400));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    // A click that must not arrive cannot be waited for, so stray events get 50 ms before the
    // count is read.
    corvane::test::spinFor(50);
    EXPECT_EQ(clicksBeneath(), 1);

    bool textShown = false;
    // Searches all descendants, so the test does not depend on where the layer keeps its text.
    // Items without a text property give an empty string.
    for (const QQuickItem *item : layer()->findChildren<QQuickItem *>())
        textShown = textShown || item->property("text").toString() == corvane::S::importingSubscription();
    EXPECT_TRUE(textShown);

    root->setProperty("importing", false);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(240, 400));
    // One click before the import and one after it make 2; the two made during it must not turn up
    // late.
    EXPECT_TRUE(corvane::test::spinUntil([this] { return clicksBeneath() == 2; }));
}

TEST_F(ImportOverlay, EnterInTheKeyFieldAppliesNothingWhileImporting)
{
    ASSERT_NE(root, nullptr);
    auto *input = root->findChild<QQuickItem *>(QStringLiteral("keyInput"));
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Return);
    // The starting count: Return does submit when no import is running.
    ASSERT_EQ(input->property("submits").toInt(), 1);

    root->setProperty("importing", true);
    // Return and Enter would submit, A would type and Tab would move the focus. The last Return
    // checks that Tab has not opened a way past the overlay.
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_A, Qt::Key_Tab, Qt::Key_Return })
        QTest::keyClick(&view, key);
    corvane::test::spinFor(50);
    EXPECT_EQ(input->property("submits").toInt(), 1);
    EXPECT_EQ(input->property("text").toString(), QString());

    // Afterwards the field has the keyboard again, as before the import.
    root->setProperty("importing", false);
    // Checked without waiting, so the focus must be back as soon as importing is set to false.
    EXPECT_TRUE(input->hasActiveFocus());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(input->property("submits").toInt(), 2);
}

} // namespace
