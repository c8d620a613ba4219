// The ping check of one category, probing each server through a local probe: a TCP exchange
// with a server on 127.0.0.1 that answers, hangs up, or holds the request until the test lets
// it answer.

#include "catalogtestsupport.h"
#include "fakesubscriptionserver.h"
#include "support/eventloop.h"

#include "base/async.h"
#include "app/data/configlink.h"
#include "app/data/servermapper.h"
#include "app/presentation/serverpingcubit.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace corvane;
using namespace catalogtest;

namespace {

// A server that answers "pong" (or hangs up) on every connection; when holding, only once
// released.
class LocalServer
{
public:
    // The two flags give the peers the tests need: (true, false) sends "pong" at once, (false,
    // false) hangs up without a word, and (true, true) keeps the connection open until release().
    LocalServer(bool answers, bool holds)
        : answers_(answers)
        , holds_(holds)
    {
        // Port 0 lets the system pick a free port, so several servers can run side by side; port()
        // reads the number back for the links.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // Drains the whole queue, since more than one connection may be pending by the time
            // the signal is handled. The sockets are children of server_ and go away with it.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                // Counted before the choice to hold, so connections() includes the held ones.
                ++connections_;
                if (holds_)
                    held_.append(socket);
                else
                    reply(socket);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    int connections() const { return connections_; }
    int held() const { return int(held_.size()); }
    // Answers what is held now. holds_ stays set, so a connection made later is held again; the
    // list is emptied so that a second call does not answer the same sockets twice.
    void release()
    {
        for (QTcpSocket *socket : std::as_const(held_))
            reply(socket);
        held_.clear();
    }

private:
    void reply(QTcpSocket *socket)
    {
        if (answers_)
            socket->write("pong");
        // Qt sends what is still waiting to be written before it closes, so "pong" goes out ahead
        // of the hang-up.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    bool answers_;
    bool holds_;
    int connections_ = 0;
    QList<QTcpSocket *> held_;
};

// The probe: 1 ms when the link's port on 127.0.0.1 answers "pong" and hangs up, -1 otherwise.
QCoro::Task<int> localProbe(QString configUrl)
{
    const std::optional<ConfigLink> link = ConfigLink::parse(configUrl);
    if (!link)
        co_return -1;
    QTcpSocket socket;
    QByteArray received;
    OnceEvent finished;
    // The lambdas refer to locals of the coroutine, which stay alive in its frame while it is
    // suspended at the wait.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { finished.fire(); });
    // A refused connection raises only errorOccurred, with no disconnected, so without this the
    // probe of a closed port would never end. A remote hang-up raises both.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&] { finished.fire(); });
    socket.connectToHost(QHostAddress::LocalHost, quint16(link->port()));
    co_await finished.wait();
    // Takes bytes that came in with the hang-up and were not yet read by the readyRead handler.
    received += socket.readAll();
    // The whole reply must match: a server that hangs up silently leaves it empty and gives -1, as
    // does a refused connection.
    co_return received == "pong" ? 1 : -1;
}

Server localServer(quint16 port, const QString &name)
{
    return *ServerMapper::fromConfigUrl(vless(QStringLiteral("127.0.0.1"), port, name));
}

class PingCheck : public ::testing::Test
{
protected:
    // Keeps each emitted state in order, so the tests can check the steps of a check as well as
    // where it ends.
    PingCheck()
    {
        QObject::connect(
            &cubit, &ServerPingCubit::stateChanged, [this](const ServerPingState &state) { emitted.append(state); });
    }

    ServerPingCubit cubit { localProbe };
    QList<ServerPingState> emitted;
};

using Statuses = QHash<QString, PingStatus>;

} // namespace

TEST_F(PingCheck, MeasuresTheServersTogetherAndTellsEachResultAsItArrives)
{
    LocalServer answering(true, false);
    LocalServer held(true, true);
    LocalServer hangsUp(false, false);
    const Server other = localServer(answering.port(), QStringLiteral("Other"));
    const Server first = localServer(held.port(), QStringLiteral("First"));
    const Server second = localServer(closedPort(), QStringLiteral("Second"));
    const Server third = localServer(hangsUp.port(), QStringLiteral("Third"));

    // A finished check of another category first: its ok result must still be there in each state
    // of the next check.
    test::await(cubit.checkCategory(QStringLiteral("Regular"), { other }));
    ASSERT_EQ(cubit.state(), ServerPingState(Statuses { { other.id(), PingStatus::ok } }, std::nullopt));
    // From here on emitted holds the second check alone, which the look at its first entry relies
    // on.
    emitted.clear();

    // The task is kept instead of awaited, because the check cannot finish before held.release()
    // and the test inspects it midway.
    QCoro::Task<> check = cubit.checkCategory(QStringLiteral("Premium"), { first, second, third });
    const QString premium = QStringLiteral("Premium");
    auto state = [&](PingStatus a, PingStatus b, PingStatus c, std::optional<QString> category) {
        return ServerPingState(
            Statuses { { other.id(), PingStatus::ok }, { first.id(), a }, { second.id(), b }, { third.id(), c } },
            category);
    };
    using enum PingStatus;
    // The later servers do not wait for the first one, which holds its answer back.
    ASSERT_TRUE(test::spinUntil([&] { return cubit.state() == state(checking, fail, fail, premium); }));
    EXPECT_EQ(held.held(), 1);
    ASSERT_FALSE(emitted.isEmpty());
    // The category is announced first, while its servers are still unknown; they turn to checking
    // only after that.
    EXPECT_EQ(emitted.first(), state(unknown, unknown, unknown, premium));
    // Results that come close together reach the list as one change; none is lost or told twice.
    for (const ServerPingState &step : emitted)
        EXPECT_NE(step.statusFor(first.id()), ok) << "the held server has no answer yet";

    // A second check, of any category, is refused at once and changes nothing.
    const ServerPingState before = cubit.state();
    QCoro::Task<> refused = cubit.checkCategory(QStringLiteral("Regular"), { other });
    // Ready without a turn of the event loop, so the refusal did not wait for the running check.
    EXPECT_TRUE(refused.isReady());
    EXPECT_EQ(cubit.state(), before);
    // The one connection is from the first check; the refused one never reached the server.
    EXPECT_EQ(answering.connections(), 1);

    held.release();
    test::await(std::move(check));
    EXPECT_EQ(emitted.last(), state(ok, fail, fail, std::nullopt));
    EXPECT_EQ(emitted[emitted.size() - 2], state(ok, fail, fail, premium)) << "the check ends after its last result";
    EXPECT_EQ(cubit.state().availableAmong({ first, second, third }), 1);
    EXPECT_EQ(cubit.state().statusFor(QStringLiteral("vless|never.checked|443")), PingStatus::unknown);
}

// Not even the category is announced, so no state with a running check flashes by.
TEST_F(PingCheck, AnEmptyListEmitsNothing)
{
    test::await(cubit.checkCategory(QStringLiteral("Regular"), {}));
    EXPECT_TRUE(emitted.isEmpty());
    EXPECT_EQ(cubit.state(), ServerPingState());
}

TEST_F(PingCheck, ForgottenServersGetTheirResultWhenItArrives)
{
    LocalServer held(true, true);
    const Server first = localServer(held.port(), QStringLiteral("First"));
    const Server second = localServer(held.port(), QStringLiteral("Second"));

    QCoro::Task<> check = cubit.checkCategory(QStringLiteral("Regular"), { first, second });
    // Both probes must be under way before the servers are forgotten, or there would be no late
    // result to record.
    ASSERT_TRUE(test::spinUntil([&] { return held.held() == 2; }));
    cubit.forget(first.id());
    cubit.forget(second.id());
    EXPECT_TRUE(cubit.state().byId().isEmpty());
    // Forgetting drops the servers' entries but leaves the check itself running.
    EXPECT_EQ(cubit.state().checkingCategory(), QStringLiteral("Regular"));

    held.release();
    test::await(std::move(check));
    EXPECT_EQ(cubit.state(),
        ServerPingState(Statuses { { first.id(), PingStatus::ok }, { second.id(), PingStatus::ok } }, std::nullopt));

    cubit.reset();
    EXPECT_EQ(cubit.state(), ServerPingState());
}

TEST_F(PingCheck, AStoppedCheckEndsAtOnceAndKeepsOnlyTheResultsItHad)
{
    LocalServer held(true, true);
    LocalServer answering(true, false);
    const Server first = localServer(held.port(), QStringLiteral("First"));
    const Server second = localServer(answering.port(), QStringLiteral("Second"));

    QCoro::Task<> check = cubit.checkCategory(QStringLiteral("Regular"), { first, second });
    // Waits for both conditions, so that the stop comes with one result recorded and one still
    // outstanding.
    ASSERT_TRUE(test::spinUntil([&] { return held.held() == 1 && cubit.state().statusFor(second.id()) == PingStatus::ok; }));
    cubit.stopCheck();
    // Over without the held server's answer.
    test::await(std::move(check));
    // The unanswered server goes back to unknown and not to fail, since nothing was learned about
    // it.
    EXPECT_EQ(cubit.state(), ServerPingState(Statuses { { first.id(), PingStatus::unknown }, { second.id(), PingStatus::ok } }, std::nullopt));

    // A late answer of the stopped check changes nothing, and the next check runs.
    held.release();
    // The condition is never true, so this just turns the event loop for 100 ms, giving the late
    // answer time to arrive.
    test::spinUntil([&] { return false; }, 100);
    EXPECT_EQ(cubit.state().statusFor(first.id()), PingStatus::unknown);
    test::await(cubit.checkCategory(QStringLiteral("Regular"), { second }));
    EXPECT_EQ(cubit.state().statusFor(second.id()), PingStatus::ok);
}

TEST_F(PingCheck, AClosedCubitRecordsNothingMore)
{
    LocalServer held(true, true);
    const Server first = localServer(held.port(), QStringLiteral("First"));

    QCoro::Task<> check = cubit.checkCategory(QStringLiteral("Regular"), { first });
    ASSERT_TRUE(test::spinUntil([&] { return held.held() == 1; }));
    const ServerPingState atClose = cubit.state();
    cubit.close();
    // Returns while the server still holds its answer, so closing has to end the wait by itself.
    test::await(std::move(check));
    held.release();

    EXPECT_EQ(cubit.state(), atClose);
}

TEST(PingCheckProbe, AProbeThatRaisesCountsAsNoAnswer)
{
    const Server first = *ServerMapper::fromConfigUrl(vless(QStringLiteral("a.example")));
    const Server second = *ServerMapper::fromConfigUrl(vless(QStringLiteral("b.example")));
    // The co_return makes the lambda a coroutine, so the exception surfaces where the probe is
    // awaited and not at the call. The first server becomes fail, and the second still gets its ok
    // from the 5.
    ServerPingCubit cubit([first](QString configUrl) -> QCoro::Task<int> {
        if (configUrl == first.configUrl())
            throw std::runtime_error("probe broke");
        co_return 5;
    });

    test::await(cubit.checkCategory(QStringLiteral("Regular"), { first, second }));
    EXPECT_EQ(cubit.state(),
        ServerPingState(
            QHash<QString, PingStatus> { { first.id(), PingStatus::fail }, { second.id(), PingStatus::ok } },
            std::nullopt));
}
