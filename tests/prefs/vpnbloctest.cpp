/*
 * Checks the VPN state machine: events go in through add, and a state that differs from the last
 * one comes out through stateChanged. A table of single steps covers accepted and ignored events,
 * and longer paths then check the sequence of emitted states. Both record what a listener
 * receives, so a needless signal fails as surely as a wrong state. Further tests cover events
 * added from inside a listener, partial updates by copyWith and FieldUpdate, and a QML object that
 * follows the bloc held in the service registry.
 */
#include "prefstestsupport.h"

#include "app/blocs/fieldupdate.h"
#include "app/blocs/vpnbloc.h"
#include "base/serviceregistry.h"

#include <ostream>

using namespace corvane;
using namespace corvane::testing;

namespace corvane {
// Stands in the namespace of VpnState because GoogleTest finds PrintTo through the argument's own
// namespace.
void PrintTo(const VpnState &state, std::ostream *os)
{
    *os << '(' << (state.isConnected() ? "connected" : "disconnected") << ", connecting "
        << state.isConnecting() << ", disconnecting " << state.isDisconnecting() << ')';
}
} // namespace corvane

namespace {

// Short names that keep each row of the table below on one line.
constexpr auto off = VpnLinkState::disconnected;
constexpr auto on = VpnLinkState::connected;

// Wraps the raw status text in an event, so the rows also test how the bloc reads the text,
// including unknown words and wrong case.
VpnEvent status(const char *text)
{
    return TunnelStatusReceived{TunnelStatus{QString::fromLatin1(text)}};
}

// One step of the state machine. The states are written as link, connecting, disconnecting: {on,
// false, true} is a connected link that is being taken down.
struct Transition
{
    // Also becomes part of the test's name, so it must stay unique after the generator below has
    // replaced spaces and punctuation.
    const char *name;
    VpnState before;
    VpnEvent event;
    VpnState after; // equal to `before` when the event is ignored
};

// Every row of the transition table, with the ignore conditions and the status texts.
const Transition transitions[] = {
    {"connect starts", {off, false, false}, ConnectingStarted{}, {off, true, false}},
    {"second connect ignored", {off, true, false}, ConnectingStarted{}, {off, true, false}},
    {"connect while connected ignored", {on, false, false}, ConnectingStarted{}, {on, false, false}},
    {"connect during disconnect accepted", {on, false, true}, ConnectingStarted{}, {on, true, false}},
    {"connect finishes", {off, true, false}, ConnectingFinished{}, {off, false, false}},
    {"connect finished keeps the rest", {on, true, true}, ConnectingFinished{}, {on, false, true}},
    {"connect finished without connect ignored", {off, false, false}, ConnectingFinished{}, {off, false, false}},
    {"disconnect starts", {on, false, false}, DisconnectingStarted{}, {on, false, true}},
    {"disconnect starts during connect", {on, true, false}, DisconnectingStarted{}, {on, true, true}},
    {"disconnect while disconnected ignored", {off, false, false}, DisconnectingStarted{}, {off, false, false}},
    {"second disconnect ignored", {on, false, true}, DisconnectingStarted{}, {on, false, true}},
    {"disconnect finishes as disconnected", {on, false, true}, DisconnectingFinished{}, {off, false, false}},
    {"disconnect finished keeps connecting", {off, true, true}, DisconnectingFinished{}, {off, true, false}},
    {"disconnect finished without disconnect ignored", {on, false, false}, DisconnectingFinished{}, {on, false, false}},
    {"CONNECTED ends the connect", {off, true, false}, status("CONNECTED"), {on, false, false}},
    {"CONNECTED during disconnect ignored", {on, false, true}, status("CONNECTED"), {on, false, true}},
    {"CONNECTED during disconnect while off ignored", {off, true, true}, status("CONNECTED"), {off, true, true}},
    {"DISCONNECTED during connect keeps connecting", {off, true, false}, status("DISCONNECTED"), {off, true, false}},
    {"DISCONNECTED during disconnect keeps disconnecting", {on, false, true}, status("DISCONNECTED"), {off, false, true}},
    {"DISCONNECTED drops the link", {on, false, false}, status("DISCONNECTED"), {off, false, false}},
    {"INVALID ends the connect", {off, true, false}, status("INVALID"), {off, false, false}},
    {"INVALID during disconnect", {on, true, true}, status("INVALID"), {off, false, true}},
    {"CONNECTING keeps connecting", {off, true, false}, status("CONNECTING"), {off, true, false}},
    {"CONNECTING counts as disconnected", {on, false, false}, status("CONNECTING"), {off, false, false}},
    {"unknown text counts as disconnected", {on, false, false}, status("UP"), {off, false, false}},
    {"status text is case-sensitive", {off, true, false}, status("connected"), {off, true, false}},
};

// Holds nothing itself; each row builds its own bloc, so rows cannot affect each other.
class VpnTransitionTest : public ::testing::TestWithParam<Transition>
{
};

} // namespace

TEST_P(VpnTransitionTest, AppliesTheTableAndEmitsOnlyChanges)
{
    const Transition &t = GetParam();
    // Starts right in the row's first state, which spares the events that would lead there.
    VpnBloc bloc(t.before);
    std::vector<VpnState> emitted;
    // Connected before the event is added, since the signal is sent during add.
    QObject::connect(&bloc, &VpnBloc::stateChanged, [&](const VpnState &state) { emitted.push_back(state); });

    bloc.add(t.event);

    // Read straight after add with no event loop in between: the event has to be handled before
    // add returns.
    EXPECT_EQ(bloc.state(), t.after);
    // An unchanged state must be silent. "connect starts" expects exactly one emission, {off,
    // true, false}, while "second connect ignored" expects none.
    if (t.after == t.before)
        EXPECT_TRUE(emitted.empty());
    else
        EXPECT_EQ(emitted, std::vector<VpnState>{t.after});
}

INSTANTIATE_TEST_SUITE_P(Table, VpnTransitionTest, ::testing::ValuesIn(transitions),
                         [](const ::testing::TestParamInfo<Transition> &info) {
                             std::string name = info.param.name;
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "status text is case-sensitive" becomes
                             // "status_text_is_case_sensitive". The cast matters because isalnum
                             // is undefined for negative char values.
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The everyday paths, as the screens see them through the emitted states.
TEST(VpnBlocTest, TypicalPathsEmitTheExpectedStates)
{
    struct Path
    {
        const char *name;
        VpnState start;
        std::vector<VpnEvent> events;
        // May be shorter than `events`, as events that change nothing emit nothing. In "failed
        // connect" three events give two states: DISCONNECTED leaves {off, true, false} as it is,
        // and ConnectingFinished then clears the connecting flag.
        std::vector<VpnState> emitted;
    };
    const std::vector<Path> paths = {
        {"connect", {}, {ConnectingStarted{}, status("CONNECTED")}, {{off, true, false}, {on, false, false}}},
        {"failed connect",
         {},
         {ConnectingStarted{}, status("DISCONNECTED"), ConnectingFinished{}},
         {{off, true, false}, {off, false, false}}},
        {"disconnect",
         {on, false, false},
         {DisconnectingStarted{}, status("DISCONNECTED"), DisconnectingFinished{}},
         {{on, false, true}, {off, false, true}, {off, false, false}}},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.name);
        VpnBloc bloc(path.start);
        std::vector<VpnState> emitted;
        QObject::connect(&bloc, &VpnBloc::stateChanged, [&](const VpnState &state) { emitted.push_back(state); });
        for (const VpnEvent &event : path.events)
            bloc.add(event);
        // Compares order and number as well as the values, so an extra or repeated state fails
        // too.
        EXPECT_EQ(emitted, path.emitted);
    }
}

// A listener that adds an event while being told of a state must not be told of the next state
// before it has returned: events are handled one at a time, in order.
TEST(VpnBlocTest, EventsAddedByAListenerWaitTheirTurn)
{
    VpnBloc bloc;
    // Counts the listener calls now on the stack; `deepest` keeps the highest count reached.
    int depth = 0;
    int deepest = 0;
    std::vector<VpnState> seen;
    QObject::connect(&bloc, &VpnBloc::stateChanged, [&](const VpnState &state) {
        ++depth;
        deepest = std::max(deepest, depth);
        seen.push_back(state);
        // The condition ends the chain: CONNECTED leads to a state that is no longer connecting,
        // so the listener adds nothing the second time.
        if (state.isConnecting())
            bloc.add(status("CONNECTED"));
        --depth;
    });

    bloc.add(ConnectingStarted{});

    // Delivery from inside the inner add would have entered the listener again and made this 2.
    EXPECT_EQ(deepest, 1);
    // Both states have arrived by the time the outer add returns: the waiting event is handled in
    // that same call.
    EXPECT_EQ(seen, (std::vector<VpnState>{{off, true, false}, {on, false, false}}));
    EXPECT_EQ(bloc.state(), VpnState(on, false, false));
}

TEST(VpnBlocTest, CopyWithKeepsWhatIsLeftOut)
{
    const VpnState state(on, true, false);
    EXPECT_EQ(state.copyWith({}), state);
    EXPECT_EQ(state.copyWith({.isDisconnecting = true}), VpnState(on, true, true));
    // False is a value of its own here: isConnecting goes from true to false, whereas a field left
    // out would have stayed true.
    EXPECT_EQ(state.copyWith({.linkState = off, .isConnecting = false}), VpnState(off, false, false));
}

TEST(VpnBlocTest, FieldUpdateTellsLeftOutFromClear)
{
    const std::optional<QString> current = QString("a");
    // A default-constructed update means "left out" and keeps the current value.
    EXPECT_EQ(FieldUpdate<QString>().applyTo(current), current);
    EXPECT_EQ(FieldUpdate<QString>(clear).applyTo(current), std::nullopt);
    EXPECT_EQ(FieldUpdate<QString>(QString("b")).applyTo(current), QString("b"));
    // An empty optional counts as a request to clear, not as a field left out.
    EXPECT_EQ(FieldUpdate<QString>(std::optional<QString>()).applyTo(current), std::nullopt);
}

// Screens read the registry's bloc through the connection view and follow its state.
TEST(VpnBlocTest, QmlFollowsTheRegistryInstance)
{
    // Clears what earlier tests may have registered, so the view can find only the bloc registered
    // below.
    services().resetForTests();
    auto bloc = std::make_shared<VpnBloc>();
    // Registered before the QML object exists, because its bindings read the connection view as
    // soon as they are created.
    services().registerSingleton<VpnBloc>(bloc);

    QmlHarness qml;
    auto object = qml.create("import QtQml\nimport Corvane\n"
                             "QtObject {\n"
                             "  property bool connecting: VpnConnection.rail === VpnConnection.Connecting\n"
                             "  property bool connected: VpnConnection.rail === VpnConnection.On\n"
                             "}\n");
    ASSERT_TRUE(object);
    EXPECT_FALSE(object->property("connecting").toBool());

    bloc->add(ConnectingStarted{});
    // No event loop runs between add and this read, so the change must reach the binding within
    // add.
    EXPECT_TRUE(object->property("connecting").toBool());
    bloc->add(status("CONNECTED"));
    EXPECT_FALSE(object->property("connecting").toBool());
    EXPECT_TRUE(object->property("connected").toBool());
    EXPECT_TRUE(qml.warnings().isEmpty()) << qml.warnings().join('\n').toStdString();

    // The object goes before the registry is emptied, so its bindings are not around when the bloc
    // is taken away.
    object.reset();
    services().resetForTests();
}
