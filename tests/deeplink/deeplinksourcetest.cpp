// The link source: which launch argument is the link, and links of later program starts
// handed to the running one through the local socket.

#include "deeplinktestsupport.h"
#include "support/eventloop.h"

#include "app/platform/deeplink/deeplinksource.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace corvane;

namespace {

// A command line, with the program's path at index 0, and the link expected from it; `nullopt`
// means that no argument counts as one.
struct ArgumentCase
{
    QStringList arguments;
    std::optional<QString> link;
};

// Adds nothing of its own; it gives the table below a suite name and a parameter type.
class LaunchArguments : public ::testing::TestWithParam<ArgumentCase>
{
};

TEST_P(LaunchArguments, TheFirstUrlWithASchemeIsTheLink)
{
    // Both sides are optionals, so an empty string would not pass for "no link".
    EXPECT_EQ(DeeplinkSource::linkFromArguments(GetParam().arguments), GetParam().link);
}

const QString prog = QStringLiteral("/opt/corvane/bin/corvane-vps");

// Covers options, plain paths and a Windows path, whose "C:" must not be taken for a scheme. Of
// two links the earlier one wins.
INSTANTIATE_TEST_SUITE_P(Table, LaunchArguments,
    ::testing::Values(ArgumentCase { { prog }, std::nullopt },
        ArgumentCase { { prog, QStringLiteral("-platform"), QStringLiteral("xcb") }, std::nullopt },
        ArgumentCase { { prog, QStringLiteral("/home/user/notes.txt") }, std::nullopt },
        ArgumentCase { { prog, QStringLiteral("C:\\Users\\me") }, std::nullopt },
        ArgumentCase { { prog, QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("corvane://toggle") },
            QStringLiteral("corvane://toggle") },
        ArgumentCase { { prog, QStringLiteral("corvane://configure?url=a"), QStringLiteral("corvane://toggle") },
            QStringLiteral("corvane://configure?url=a") },
        // The program's own path never counts, even when it looks like a URL.
        ArgumentCase { { QStringLiteral("file:///bin/x") }, std::nullopt }));

// Runs the claim of a second program start in its own process; gives its exit code.
int claimFromAnotherProcess(const QString &server, const QStringList &arguments)
{
    // The helper program takes the server name out of its arguments before claiming. The claim
    // then sees the helper's own path, "ignored-program-path", which has no scheme and so is no
    // link, and after that `arguments`.
    QProcess process;
    process.start(QStringLiteral(DEEPLINK_CLAIM_BINARY),
        QStringList { server, QStringLiteral("ignored-program-path") } + arguments);
    // The running instance answers from this event loop, so keep it turning while waiting.
    test::spinUntil([&process] { return process.state() == QProcess::NotRunning; });
    // A crash gives -1, which differs from the helper's own codes: 0 for handed over, 3 for
    // primary and 2 for a missing server name.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Each test has its own folder and thus its own socket, so it cannot meet a running program or
// another test.
class LinkHandOver : public ::testing::Test
{
protected:
    // A full path, not a bare name, because one test creates the socket file itself and others
    // need to know where it lies.
    QString server() const { return dir.path() + QStringLiteral("/links"); }

    QTemporaryDir dir;
};

TEST_F(LinkHandOver, ASecondStartHandsItsLinkToTheFirstAndEnds)
{
    DeeplinkSource first(server());
    ASSERT_EQ(first.claim({ prog, QStringLiteral("corvane://toggle") }), DeeplinkSource::Launch::primary);
    ASSERT_TRUE(first.isListening());
    // The primary's own launch link comes from here and not through `linkReceived`, so it is not
    // among the two links counted below.
    EXPECT_EQ(test::await(first.initialLink()), QStringLiteral("corvane://toggle"));

    // Both spies are attached before delivery starts, so that no signal can slip past them.
    QSignalSpy received(&first, &DeeplinkSource::linkReceived);
    QSignalSpy again(&first, &DeeplinkSource::startedAgain);
    first.startDelivering();
    EXPECT_EQ(claimFromAnotherProcess(server(), { QStringLiteral("corvane://configure?url=x") }), 0);
    // A start without a link brings no link, only the news that the user started it again.
    EXPECT_EQ(claimFromAnotherProcess(server(), {}), 0);
    EXPECT_EQ(claimFromAnotherProcess(server(), { QStringLiteral("corvane://toggle") }), 0);

    // The other process may end before this one has emitted the signal, so its exit code alone
    // does not show that the link arrived.
    ASSERT_TRUE(test::spinUntil([&received] { return received.size() == 2; }));
    EXPECT_EQ(received[0][0].toString(), QStringLiteral("corvane://configure?url=x"));
    EXPECT_EQ(received[1][0].toString(), QStringLiteral("corvane://toggle"));
    EXPECT_EQ(again.size(), 1) << "only the start without a link";
}

TEST_F(LinkHandOver, LinksBeforeDeliveryStartsAreKeptInOrder)
{
    DeeplinkSource first(server());
    ASSERT_EQ(first.claim({ prog }), DeeplinkSource::Launch::primary);
    EXPECT_EQ(test::await(first.initialLink()), std::nullopt);
    // Delivery has not started, yet the hand-over already succeeds: the other program may end
    // while its link waits here.
    ASSERT_EQ(claimFromAnotherProcess(server(), { QStringLiteral("corvane://a") }), 0);
    ASSERT_EQ(claimFromAnotherProcess(server(), { QStringLiteral("corvane://b") }), 0);
    // Leaves the event loop time to read what the two processes sent.
    test::spinFor(100);

    QSignalSpy received(&first, &DeeplinkSource::linkReceived);
    EXPECT_EQ(received.size(), 0);
    first.startDelivering();
    // Called directly, with the two kept links barely released: it still has to come out behind
    // them, as a, b, c.
    first.receive(QStringLiteral("corvane://c"));
    ASSERT_TRUE(test::spinUntil([&received] { return received.size() == 3; }));
    EXPECT_EQ(received[0][0].toString(), QStringLiteral("corvane://a"));
    EXPECT_EQ(received[1][0].toString(), QStringLiteral("corvane://b"));
    EXPECT_EQ(received[2][0].toString(), QStringLiteral("corvane://c"));
}

TEST_F(LinkHandOver, WithNobodyListeningTheStartBecomesThePrimary)
{
    // No source exists in this process, so the helper finds nobody to hand its link to, claims the
    // name itself and exits with 3.
    EXPECT_EQ(claimFromAnotherProcess(server(), { QStringLiteral("corvane://toggle") }), 3);
}

TEST_F(LinkHandOver, ASocketLeftByACrashedProgramIsTakenOver)
{
    // A bound socket file without a listener, as a crashed program leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(server());
    // Guards the copy below and leaves room for the terminating zero, which the zero-initialised
    // address already holds.
    ASSERT_LT(path.size(), qsizetype(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, path.constData(), path.size());
    // Binding creates the file, and closing the descriptor does not remove it. Without a `listen`,
    // connecting to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(server()));

    DeeplinkSource source(server());
    EXPECT_EQ(source.claim({ prog }), DeeplinkSource::Launch::primary);
    EXPECT_TRUE(source.isListening());
    // Listening on the old path is not enough by itself; a later start must really reach the new
    // primary through it.
    EXPECT_EQ(claimFromAnotherProcess(server(), { QStringLiteral("corvane://toggle") }), 0);
}

TEST_F(LinkHandOver, ASourceThatCannotListenReportsItWhenDeliveryStarts)
{
    // The folder does not exist, so the socket cannot be created there. The claim still gives
    // `primary`: the program runs on, only without links from later starts.
    DeeplinkSource source(dir.path() + QStringLiteral("/missing/folder/links"));
    EXPECT_EQ(source.claim({ prog }), DeeplinkSource::Launch::primary);
    EXPECT_FALSE(source.isListening());
    // Attached after the claim, so it sees the failure only because that is reported when delivery
    // starts and not during `claim`.
    QSignalSpy failed(&source, &DeeplinkSource::streamFailed);
    source.startDelivering();
    EXPECT_TRUE(test::spinUntil([&failed] { return failed.size() == 1; }));
}

} // namespace
