// The message bar's rules, as the navigator keeps them: which message is shown after each step
// of a sequence of requests, presses, page changes and lives running out.

#include "app/services/navigation/appnavigator.h"
#include "support/eventloop.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

enum class Do {
    show, // a plain message `text`
    offer, // a message `text` with an action that notes `text` when it runs
    hide, // hideCurrentMessage, as a view does before showing its own
    press, // the action of message `text`, shown or not
    dismiss, // the user closes the shown message
    leavePage, // another page is shown
    turn, // one short turn of the event loop
    outlive, // waits until the shown message goes by itself (the next one follows at once)
};

struct Step
{
    Do what;
    const char *text;
    const char *shown; // the message shown after the step; "" for none
};

struct Case
{
    const char *name;
    std::vector<Step> steps;
    QStringList actionsRun;
};

TEST(MessageBar, TheQueueRules)
{
    const Case cases[] = {
        { "a plain message waits behind the shown one",
            { { Do::show, "A", "A" }, { Do::show, "B", "A" }, { Do::turn, "", "A" }, { Do::outlive, "", "B" },
                { Do::outlive, "", "" } },
            {} },
        { "hide then show appears at once, ahead of those waiting",
            { { Do::show, "A", "A" }, { Do::show, "B", "A" }, { Do::hide, "", "" }, { Do::show, "C", "C" },
                { Do::turn, "", "C" }, { Do::outlive, "", "B" } },
            {} },
        { "a hide alone lets the next one in on the next turn",
            { { Do::show, "A", "A" }, { Do::show, "B", "A" }, { Do::hide, "", "" }, { Do::turn, "", "B" } }, {} },
        { "an action message goes after its life and lets the one behind it in",
            { { Do::offer, "Undo", "Undo" }, { Do::show, "Configuration applied", "Undo" },
                { Do::outlive, "", "Configuration applied" }, { Do::outlive, "", "" } },
            {} },
        { "the action runs once, however often it is pressed",
            { { Do::offer, "Undo", "Undo" }, { Do::show, "A", "Undo" }, { Do::press, "Undo", "A" },
                { Do::press, "Undo", "A" } },
            { "Undo" } },
        { "a dismissed action message never runs its action",
            { { Do::offer, "Undo", "Undo" }, { Do::dismiss, "", "" }, { Do::press, "Undo", "" } }, {} },
        { "a message gone by itself cannot run its action",
            { { Do::offer, "Undo", "Undo" }, { Do::outlive, "", "" }, { Do::press, "Undo", "" } }, {} },
        { "an action message stays with its page; a plain one follows the user",
            { { Do::offer, "Undo", "Undo" }, { Do::leavePage, "", "" }, { Do::press, "Undo", "" },
                { Do::show, "A", "A" }, { Do::leavePage, "", "A" } },
            {} },
        { "a waiting action message stays with its page too",
            { { Do::show, "A", "A" }, { Do::offer, "Undo", "A" }, { Do::leavePage, "", "A" },
                { Do::outlive, "", "" }, { Do::turn, "", "" }, { Do::press, "Undo", "" } },
            {} },
        { "a new offer in place of the shown one: only the new action can run",
            { { Do::offer, "Undo 1", "Undo 1" }, { Do::hide, "", "" }, { Do::offer, "Undo 2", "Undo 2" },
                { Do::press, "Undo 1", "Undo 2" }, { Do::press, "Undo 2", "" } },
            { "Undo 2" } },
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Short lives keep the table quick; the action's is the longer one, as in the program.
        AppNavigator navigator(AppNavigator::MessageLives { 300ms, 450ms });
        QHash<QString, int> ids;
        QObject::connect(&navigator, &AppNavigator::actionMessageRequested,
            [&](int id, const QString &text, const QString &) { ids.insert(text, id); });
        QStringList ran;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i + 1);
            const QString text = QString::fromUtf8(step.text);
            switch (step.what) {
            case Do::show:
                navigator.showMessage(text);
                break;
            case Do::offer:
                navigator.showMessageWithAction(text, QStringLiteral("Undo"), [&ran, text] { ran.append(text); });
                break;
            case Do::hide:
                navigator.hideCurrentMessage();
                break;
            case Do::press:
                navigator.messageActionPressed(ids.value(text));
                break;
            case Do::dismiss:
                navigator.dismissMessage(navigator.shownMessageId());
                break;
            case Do::leavePage:
                navigator.pageChanged();
                break;
            case Do::turn:
                test::spinFor(20);
                break;
            case Do::outlive: {
                const int id = navigator.shownMessageId();
                ASSERT_NE(id, 0);
                ASSERT_TRUE(test::spinUntil([&] { return navigator.shownMessageId() != id; }));
                break;
            }
            }
            EXPECT_EQ(navigator.shownMessageText(), QString::fromUtf8(step.shown));
            EXPECT_EQ(navigator.shownMessageId() != 0, *step.shown != '\0');
        }
        EXPECT_EQ(ran, c.actionsRun);
    }
}

} // namespace
