#include "support/programundertest.h"

#include "support/freeport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>


namespace corvane::test {

namespace {

// What the program logs for the engine's warnings, and what the engine itself prints when it
// has no handler yet ("qrc:/qt/qml/Corvane/qml/X.qml:12:5: ...").
const QString qmlWarningLine = QStringLiteral("QML warning");
const QString frameworkErrorLine = QStringLiteral("A user-interface framework error occurred");
// The path must start the line or follow a space, and the column may be missing: "file:/a/B.qml:7:
// text" matches, while a .qml path without a line number does not.
const QRegularExpression engineWarning(QStringLiteral("(?:^|\\s)(?:qrc|file):/\\S*\\.qml:\\d+(?::\\d+)?: "));

} // namespace

// Takes the bare name, without folder or extension. The folder is made here, since saving an image
// does not create it; a second shot of the same name replaces the first.
QString shotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR));
    return QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
}

void saveScreen(const char *name)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(shotPath(name));
}

// The bounds are inclusive, as QRect counts them: an area of 2x2 at (10, 10) visits x and y 10 to
// 11, four pixels. Parts of the area outside the image are skipped, so a null image gives 0.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && test(image.pixelColor(x, y)))
                ++n;
    return n;
}

// Gives what the tool printed on standard output within ten seconds. The exit code and standard
// error are not reported, so a tool that is not installed looks like one that found nothing. With
// an empty display the tool inherits the test's own.
QString runTool(const QString &program, const QStringList &arguments, const QString &display)
{
    QProcess tool;
    if (!display.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(e);
    }
    tool.start(program, arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString programPath()
{
    return QStringLiteral(CORVANE_VPS_BINARY);
}

QString fakesFolder()
{
    return QStringLiteral(CORVANE_FAKES_BIN);
}

Profile::Profile()
    : tunListenerPort_(freeListenerPort())
{
    const QString resources = root_.filePath(QStringLiteral("plugin/Resources"));
    QDir().mkpath(resources + QStringLiteral("/x64"));
    QDir().mkpath(resources + QStringLiteral("/srss"));
    // Links, not copies, under the profile's own folder: a core started through this path has it
    // in its command line, which is how runningCores() knows it.
    QFile::link(fakesFolder() + QStringLiteral("/xray"), resources + QStringLiteral("/x64/xray"));
    QFile::link(fakesFolder() + QStringLiteral("/sing-box"), resources + QStringLiteral("/x64/sing-box"));
    QFile::copy(QStringLiteral(CORVANE_TUN_TEMPLATE), resources + QStringLiteral("/tun.template.json"));
    QDir().mkpath(home());
    QDir().mkpath(state() + QStringLiteral("/network/dns"));
    writeState(QStringLiteral("network/services"), "Wi-Fi\n");
    // Qt wants the runtime folder private.
    const QString runtime = root_.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // Owner-only access, 0700; environment() hands this folder over as XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Profile::~Profile()
{
    // Whatever the stand-ins of this profile still run (a test that failed half-way).
    for (const qint64 pid : processes())
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// Finds processes by their environment, not by parentage, so children that inherited the variable
// are found even after their parent has gone. The program under test carries it too and is in the
// list while it runs.
QList<qint64> Profile::processes() const
{
    const QByteArray mine = "CORVANE_FAKE_STATE_DIR=" + state().toLocal8Bit();
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // The entries are separated by null bytes and compared whole, so a state folder whose path
        // merely begins like this one does not match. Processes that ended meanwhile or may not be
        // read are passed over.
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mine))
            found << pid;
    }
    return found;
}

QMap<qint64, QString> Profile::runningCores() const
{
    const QString resources = root() + QStringLiteral("/plugin/Resources/x64/");
    QMap<qint64, QString> cores;
    for (const qint64 pid : processes()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // The process name stands in parentheses and may itself contain ")", so the state letter
        // is sought after the last one: in "12 (a) b) S 1" the text from there on is "S 1". Z is a
        // zombie, which has ended and just waits to be collected.
        const QByteArray status = stat.readAll();
        if (status.mid(status.lastIndexOf(')') + 2).startsWith('Z'))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        const QString program = QString::fromLocal8Bit(arguments.value(0));
        // A core started through sudo is listed under the sudo process as well: in "sudo", one
        // option, "<resources>xray", the core's path is argument 2. value() gives an empty string
        // where there are fewer arguments.
        const bool wrapper = program.endsWith(QLatin1String("sudo"))
            && QString::fromLocal8Bit(arguments.value(2)).startsWith(resources);
        if (program.startsWith(resources) || wrapper)
            cores.insert(pid, QString::fromLocal8Bit(arguments.join(' ')));
    }
    return cores;
}

QString Profile::home() const
{
    return root_.filePath(QStringLiteral("home"));
}

QString Profile::state() const
{
    return root_.filePath(QStringLiteral("state"));
}

// Must agree with the XDG_CONFIG_HOME set in environment(), or the tests and the program would use
// different files.
QString Profile::settingsFile() const
{
    return home() + QStringLiteral("/.config/Corvane VPS/Corvane VPS.conf");
}

// Opens the file afresh on each call, so it can be polled from waitUntil() while the program
// writes. A missing key gives an invalid QVariant, whose toBool() is false.
QVariant Profile::stored(const QString &key) const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    return settings.value(key);
}

// The QSettings object writes to disk when it goes out of scope, so a program started after this
// call finds the value.
void Profile::store(const QString &key, const QVariant &value) const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

// Replaces the whole file and creates missing parent folders. A failure to open it marks the test
// as failed but lets it run on.
void Profile::writeState(const QString &relativePath, const QByteArray &content) const
{
    const QString path = state() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    else
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// Starts from the test's own environment and overrides it step by step, so the order counts: later
// entries win.
QProcessEnvironment Profile::environment(const QString &screenshot, const QString &display) const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), home());
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("run")));
    if (!screenshot.isEmpty())
        e.insert(QStringLiteral("CORVANE_SCREENSHOT"), screenshot);
    if (!display.isEmpty())
        e.insert(QStringLiteral("DISPLAY"), display);
    e.insert(QStringLiteral("CORVANE_PLUGIN_RESOURCES_DIR"), root_.filePath(QStringLiteral("plugin")));
    e.insert(QStringLiteral("CORVANE_FAKE_STATE_DIR"), state());
    // The stand-in cores and commands are the macOS engine's; a test of the Linux engine says so.
    e.insert(QStringLiteral("CORVANE_ENGINE"), QStringLiteral("macos"));
    e.insert(QStringLiteral("CORVANE_FAKE_SUDO_PASSWORD"), QString::fromLatin1(sudoPassword));
    e.insert(QStringLiteral("CORVANE_REMOTE_CONFIG_URL"), QString());
    e.insert(QStringLiteral("CORVANE_CRASH_REPORT_URL"), QString());
    // Programs of other tests may run at the same time: none shares the TUN listener's port.
    if (tunListenerPort_ > 0)
        e.insert(QStringLiteral("CORVANE_TEST_TUN_LISTENER_PORT"), QString::number(tunListenerPort_));
    e.insert(QStringLiteral("PATH"), fakesFolder() + QLatin1Char(':') + e.value(QStringLiteral("PATH")));
    // A platform chosen for the test process, such as offscreen, must not pass to the program,
    // which needs a real window here.
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Last, so that a test can replace any of the values above.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        e.insert(it.key(), it.value());
    return e;
}

Program::Program(const Profile &profile, const Launch &launch)
    : display_(launch.display)
{
    QProcessEnvironment e = profile.environment(launch.screenshot, launch.display);
    // Variables of this launch win over those of the profile.
    for (auto it = launch.variables.cbegin(); it != launch.variables.cend(); ++it)
        e.insert(it.key(), it.value());
    process.setProcessEnvironment(e);
    // One stream for both channels, so that output also holds what goes to standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString binary = launch.program.isEmpty() ? programPath() : launch.program;
    if (launch.wrapper.isEmpty()) {
        process.start(binary, launch.arguments);
        return;
    }
    // The wrapper's first item is the program started, the rest its leading arguments: wrapper {a,
    // b} with argument c runs "a b binary c".
    process.start(launch.wrapper.first(), launch.wrapper.mid(1) + QStringList { binary } + launch.arguments);
}

Program::Program(const Profile &profile, const QString &screenshot, const QMap<QString, QString> &variables)
    : Program(profile, Launch { screenshot, variables, {}, {} })
{ }

Program::~Program()
{
    // The check matters: without a process processId() is 0, and kill(0) would signal the test's
    // own process group.
    if (process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Takes in the last lines printed during shutdown, so that the check below covers them too.
    read();
    const QStringList unexpected = unexpectedLines();
    if (!unexpected.isEmpty())
        ADD_FAILURE() << "the program reported interface problems:\n" << unexpected.join(u'\n').toStdString();
}

// The pattern is a regular expression searched for anywhere in the line. The check runs in the
// destructor, so it may be added at any time before that.
void Program::allowWarning(const QString &pattern)
{
    allowed_.append(QRegularExpression(pattern));
}

QStringList Program::unexpectedLines() const
{
    QStringList lines;
    for (const QString &line : output.split(u'\n')) {
        // Framework errors are reported before the allowed patterns are looked at, so
        // allowWarning() cannot excuse them.
        if (line.contains(frameworkErrorLine)) {
            lines.append(line);
            continue;
        }
        if (!line.contains(qmlWarningLine) && !line.contains(engineWarning))
            continue;
        const bool expected = std::any_of(
            allowed_.cbegin(), allowed_.cend(), [&](const QRegularExpression &re) { return line.contains(re); });
        if (!expected)
            lines.append(line);
    }
    return lines;
}

// Tests the condition first, so one that already holds returns at once. Otherwise it alternates
// between the test's own events and up to 50 ms of waiting for output, and may therefore overrun
// the limit slightly.
bool Program::waitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // Also stops when the program has ended, rather than waiting out the limit. What it
        // printed last is read before the condition gets its final say.
        if (t.elapsed() > limitMs || process.state() == QProcess::NotRunning) {
            read();
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        process.waitForReadyRead(50);
        read();
    }
    return true;
}

// Searches everything printed since the start, so a line that appeared earlier satisfies it at
// once. For a repeated event use waitForCount(), or setMark() with waitForMessage().
bool Program::waitForOutput(const QString &line, int limitMs)
{
    return waitUntil([&] { return output.contains(line); }, limitMs);
}

// The count covers the whole run: the second visit to a page is awaited with 2, not 1.
bool Program::waitForCount(const QString &line, int times, int limitMs)
{
    return waitUntil([&] { return output.count(line) >= times; }, limitMs);
}

void Program::settle(int ms)
{
    // A condition that never holds makes this a plain pause that still reads output; it ends early
    // if the program exits.
    waitUntil([] { return false; }, ms);
}

bool Program::waitForExit(int limitMs)
{
    // The result is settled here: an exit during the extra second below still gives false.
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, limitMs);
    process.waitForFinished(1000);
    read();
    return ended;
}

// Expects the home page and a first visit to the settings, since an earlier line for that page
// would end the wait at once. True means that the settings showed and the keys were sent, not that
// the logs were seen to open.
bool Program::openConnectionLogs()
{
    static const QPoint settingsButton(43, 29);
    click(settingsButton);
    if (!waitForOutput(QStringLiteral("ui: page shown: settingsPage")))
        return false;
    settle(500);
    // Past the start-at-login switch to the connection logs.
    key("Tab", 2);
    key("Return");
    settle(800);
    return true;
}

// True once any message has been shown since the start, whether it accepts or refuses the key; the
// caller checks which.
bool Program::enterKey(const QString &key)
{
    static const QPoint keyField(200, 217);
    if (!waitForOutput(QStringLiteral("[Tunnel] TunnelService initialized")))
        return false;
    settle(1500);
    click(keyField);
    type(key);
    this->key("Return");
    return waitForOutput(QStringLiteral("ui: message shown: "));
}

void Program::signal(int sig)
{
    if (process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(process.processId()), sig);
}

int Program::count(const QString &text) const
{
    return static_cast<int>(output.count(text));
}

void Program::read()
{
    output += QString::fromUtf8(process.readAll());
}

// Remembers a position in output. Set it before the action: with 120 characters read so far, a
// message at 90 is ignored afterwards and one at 120 or later counts.
void Program::setMark()
{
    mark_ = output.size();
}

int Program::countSinceMark(const QString &text) const
{
    return static_cast<int>(output.mid(mark_).count(text));
}

bool Program::waitForMessage(const QString &text, int limitMs)
{
    return waitUntil([&] { return output.indexOf(QStringLiteral("ui: message shown: ") + text, mark_) >= 0; }, limitMs);
}

// The first item is the tool's name, so the list must not be empty.
QString Program::tool(const QStringList &arguments) const
{
    return runTool(arguments.first(), arguments.mid(1), display_);
}

QPoint Program::origin()
{
    // Asked once and then kept, so the window must not move afterwards. While no window is found
    // the result is (0, 0), which counts as null, and the next call asks again.
    if (origin_.isNull()) {
        const QString id = windowId(false);
        const QString info = id.isEmpty() ? QString() : tool({ QStringLiteral("xwininfo"), QStringLiteral("-id"), id });
        const auto field = [&](const char *label) {
            // The sign is optional because a window can lie partly left of or above the screen.
            const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        origin_ = QPoint(field("Absolute upper-left X"), field("Absolute upper-left Y"));
    }
    return origin_;
}

QString Program::windowId(bool mappedOnly) const
{
    // The tray icon's window carries the program's name too; the main window is the one of
    // the program's size.
    QStringList search { QStringLiteral("xdotool"), QStringLiteral("search") };
    if (mappedOnly)
        search << QStringLiteral("--onlyvisible");
    search << QStringLiteral("--name") << QStringLiteral("^Corvane VPS$");
    const QStringList ids = tool(search).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = tool({ QStringLiteral("xwininfo"), QStringLiteral("-id"), id.trimmed() });
        if (info.contains(QStringLiteral("-geometry %1x%2").arg(windowWidth).arg(windowHeight)))
            return id.trimmed();
    }
    return {};
}

// Takes a point relative to the window: (43, 29) in a window at (100, 50) is clicked at (143, 79)
// on the screen.
void Program::click(QPoint at)
{
    const QPoint p = origin() + at;
    tool({ QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    settle(150);
}

// The text goes to whatever has the keyboard focus, so click the field first.
void Program::type(const QString &text)
{
    tool({ QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text });
    settle(100);
}

void Program::key(const char *name, int times)
{
    // One xdotool call and a pause per press, so that the program can move the focus before the
    // next key arrives.
    for (int i = 0; i < times; ++i) {
        tool({ QStringLiteral("xdotool"), QStringLiteral("key"), QString::fromLatin1(name) });
        settle(120);
    }
}

QImage Program::window()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    const QPoint o = origin();
    // Cuts the window's area out of the screen, so anything lying over it is in the picture too.
    // The screen is that of the test process, which must be on the same display as the program.
    return screen->grabWindow(0, o.x(), o.y(), windowWidth, windowHeight).toImage();
}

// Saves the picture and also returns it, so a test can examine the same image with countPixels().
QImage Program::shoot(const QString &name)
{
    const QImage image = window();
    image.save(shotPath(name));
    return image;
}

} // namespace corvane::test
