#pragma once
// The real program in a real X window, for tests that drive it as a user would: a user profile
// (home folder, the shipped resources with the stand-in cores, the stand-in commands' state) in
// which it can be started more than once, the running program with its merged output, xdotool
// input, and screenshots.
//
// Every Program checks its output when it ends: "A user-interface framework error occurred" or a
// QML warning fails the test, unless the test said it expects that warning (allowWarning).
//
// Link corvane_program_test_support; corvane_add_program_test() in tests/CMakeLists.txt does that
// and runs the tests under an Xvfb of their own.

#include <QColor>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>

namespace corvane::test {

// The place of a screenshot called `name` under build/screenshots (the folder is made).
QString shotPath(const QString &name);
inline QString shotPath(const char *name)
{
    return shotPath(QString::fromUtf8(name));
}

// Saves the whole X screen of this process's display, for a look at what the program shows.
void saveScreen(const char *name);

// How many pixels of `area` are of the kind `test` picks.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test);

// Runs a helper program (xdotool, xwininfo) on `display` (empty: this process's own) and gives
// its standard output.
QString runTool(const QString &program, const QStringList &arguments, const QString &display = {});

// The stand-in executables of the tunnel engine (put first on PATH for every start).
QString fakesFolder();
// The build's own program, which a Launch starts unless it names another.
QString programPath();

// One user of the program: a home folder with its settings, the shipped resources with the
// stand-in cores, the stand-in commands' state (one network service, "Wi-Fi", with no DNS
// servers of its own) and a runtime folder of its own, so that each profile is another user to
// the single-instance hand-over. Stand-ins still running from this profile are killed with it.
class Profile
{
public:
    static constexpr const char *sudoPassword = "hunter2";

    Profile();
    ~Profile();
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

    QString root() const { return root_.path(); }
    QString home() const;
    // The stand-in commands' state: network/services, network/dns/<hex of the name>, ...
    QString state() const;
    QString settingsFile() const;

    // What the program stored, read as the next start would; and a value stored before a start.
    QVariant stored(const QString &key) const;
    void store(const QString &key, const QVariant &value) const;
    // Writes `content` to `relativePath` under state().
    void writeState(const QString &relativePath, const QByteArray &content) const;

    // The environment of a start: this profile, the stand-ins, no remote configuration or crash
    // upload unless `variables` name one.
    QProcessEnvironment environment(const QString &screenshot, const QString &display = {}) const;

    // Extra environment for every start, e.g. a local endpoint.
    QMap<QString, QString> variables;

    // The cores that the programs of this profile run now (probe cores and the sudo wrapper
    // included, zombies left out): pid and command line.
    QMap<qint64, QString> runningCores() const;

    // The port this profile's program gives the TUN stage's loopback listener.
    int tunListenerPort() const { return tunListenerPort_; }

private:
    // Every live process started with this profile's environment.
    QList<qint64> processes() const;

    QTemporaryDir root_;
    int tunListenerPort_ = 0;
};

// How to start the program.
struct Launch
{
    // Where the program saves its first frame; none when empty.
    QString screenshot {};
    // Extra environment for this start (over the profile's).
    QMap<QString, QString> variables {};
    QStringList arguments {};
    // An X display of the test's own; empty: this process's.
    QString display {};
    // A command the program runs under, e.g. {"ip", "netns", "exec", name}; empty: none.
    QStringList wrapper {};
    // Another build of the program (an installed one); empty: the build's own.
    QString program {};
};

class Program
{
public:
    static constexpr int windowWidth = 480;
    static constexpr int windowHeight = 820;

    Program(const Profile &profile, const Launch &launch);
    Program(const Profile &profile, const QString &screenshot, const QMap<QString, QString> &variables = {});
    // Ends the program (SIGTERM, then SIGKILL) and checks its output.
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // A QML warning this test expects (a pattern matched against the output line); it does not
    // fail the test.
    void allowWarning(const QString &pattern);

    // Turns this process's event loop (local fakes answer meanwhile) until `done`, the limit or
    // the program's end.
    bool waitUntil(const std::function<bool()> &done, int limitMs = 30000);
    bool waitForOutput(const QString &line, int limitMs = 30000);
    // `line` was printed `times` times in all.
    bool waitForCount(const QString &line, int times, int limitMs = 30000);
    // Lets the program run for a while (animations, message bars).
    void settle(int ms);
    bool waitForExit(int limitMs = 30000);
    void signal(int sig);
    int count(const QString &text) const;
    void read();

    // Output from here on, for "after this" questions.
    void setMark();
    int countSinceMark(const QString &text) const;
    // The message bar showed `text` after the mark.
    bool waitForMessage(const QString &text, int limitMs = 30000);

    // The window on the screen, and input to it through xdotool. Places are window coordinates.
    QPoint origin();
    // The X id of the program's main window (only while it is mapped, unless told otherwise);
    // empty when there is none.
    QString windowId(bool mappedOnly = true) const;
    void click(QPoint at);
    void type(const QString &text);
    void key(const char *name, int times = 1);
    // Settings from the header's button, then the connection logs by Tab and Enter. False when
    // the settings page never showed.
    bool openConnectionLogs();
    // On a fresh start: once the tunnel service is up, pastes `key` into the key-entry field and
    // waits for the message that answers it. False when either never came.
    bool enterKey(const QString &key);
    // The window's pixels (this process's display must be the program's).
    QImage window();
    QImage shoot(const QString &name);

    // The lines of the output that fail the test (framework errors, QML warnings not allowed).
    QStringList unexpectedLines() const;

    QProcess process;
    QString output;

private:
    QString tool(const QStringList &arguments) const;

    QString display_;
    QPoint origin_;
    qsizetype mark_ = 0;
    QList<QRegularExpression> allowed_;
};

} // namespace corvane::test
