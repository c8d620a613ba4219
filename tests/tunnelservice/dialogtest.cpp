// The administrator password dialog as the root opens it: a popup in the window that finishes
// once with the typed text or with null.
#include "app/text/stringstable.h"
#include "app/presentation/dialogs/passworddialogprompt.h"

#include "support/eventloop.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Builds the password dialog in a real QML engine and window, works it through its named child
// objects and reads the result from a spy on its finished signal. SetUp() opens the first dialog;
// a test that needs another calls open() again, which points popup, content and finished at the
// new one. Each dialog is good for one answer, because answer() expects exactly one result since
// that dialog was opened.
class SudoPasswordDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog is built from pieces of the module, as in the application's engine.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(480, 820);
        open();
    }

    // A fresh dialog in the window, as the root opens one.
    void open()
    {
        QQmlComponent component(&engine, PasswordDialogPrompt::dialog);
        // Creation is split in two so that both parents are in place before the component
        // completes.
        popup = component.beginCreate(engine.rootContext());
        ASSERT_NE(popup, nullptr) << component.errorString().toStdString();
        // The QObject parent decides ownership, so the window deletes the popup; the "parent"
        // property set next is the item it is shown in.
        popup->setParent(&window);
        popup->setProperty("parent", QVariant::fromValue(window.contentItem()));
        component.completeCreate();
        // The signal is declared in QML and has no C++ member pointer, hence the string form. The
        // spy is attached before the dialog opens so that no result is missed.
        finished = std::make_unique<QSignalSpy>(popup, SIGNAL(finished(QVariant)));
        ASSERT_TRUE(QMetaObject::invokeMethod(popup, "open"));
        content = popup->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(content, nullptr);
    }

    QObject *child(const char *name) const
    {
        QObject *found = content->findChild<QObject *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Types `text`, presses `button`; the one result the dialog finished with.
    QVariant answer(const QString &text, const char *button)
    {
        child("sudoPasswordField")->setProperty("text", text);
        // Emits the button's signal directly, so no mouse event or position is needed.
        EXPECT_TRUE(QMetaObject::invokeMethod(child(button), "clicked"));
        // Closing may take some turns of the event loop; counting results afterwards also catches
        // a second one sent while closing.
        EXPECT_TRUE(test::spinUntil([&] { return !popup->property("visible").toBool(); }));
        EXPECT_EQ(finished->size(), 1);
        return finished->isEmpty() ? QVariant() : finished->at(0).at(0);
    }

    // Declared first and so destroyed last, after the window and the popups it owns.
    QQmlEngine engine;
    QQuickWindow window;
    QObject *popup = nullptr;
    QQuickItem *content = nullptr;
    std::unique_ptr<QSignalSpy> finished;
};

TEST_F(SudoPasswordDialogTest, ShowsAMaskedFieldUnderItsTitleAndIgnoresTapsOutside)
{
    EXPECT_EQ(child("sudoPasswordTitle")->property("text").toString(), S::systemPasswordRequired());
    QObject *field = child("sudoPasswordField");
    EXPECT_EQ(field->property("placeholderText").toString(), S::adminPassword());
    EXPECT_EQ(field->property("echoMode").toInt(), 2); // TextInput.Password
    EXPECT_EQ(field->property("passwordCharacter").toString(), QStringLiteral("•"));
    EXPECT_EQ(child("sudoPasswordCancel")->property("text").toString(), S::cancel());
    EXPECT_EQ(child("sudoPasswordOk")->property("text").toString(), QStringLiteral("OK"));
    EXPECT_TRUE(popup->property("modal").toBool());
    EXPECT_EQ(popup->property("closePolicy").toInt(), 0x10) << "Escape only, never a press outside";
}

TEST_F(SudoPasswordDialogTest, OkGivesTheTypedTextEvenEmptyAndCancelGivesNull)
{
    const QVariant typed = answer(QStringLiteral("s3cret pass"), "sudoPasswordOk");
    EXPECT_EQ(typed.typeId(), QMetaType::QString);
    EXPECT_EQ(typed.toString(), QStringLiteral("s3cret pass"));

    open();
    // An empty answer must still be a string: the type is what tells OK with nothing typed from
    // Cancel.
    const QVariant empty = answer(QString(), "sudoPasswordOk");
    EXPECT_EQ(empty.typeId(), QMetaType::QString);
    EXPECT_TRUE(empty.toString().isEmpty());

    open();
    const QVariant cancelled = answer(QStringLiteral("typed but cancelled"), "sudoPasswordCancel");
    // A QML null can arrive as an invalid variant or as a null one, so either is accepted. The
    // typed text must not come through.
    EXPECT_TRUE(!cancelled.isValid() || cancelled.isNull()) << cancelled.typeName();
}

} // namespace
