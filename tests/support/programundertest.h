#pragma once
// The real program in a real X window, for tests that run under an Xvfb of their own: a user profile (home
// folder) it can be started in more than once, the running program with its merged output, and
// screenshots. The including target defines CORVANE_VPS_BINARY and CORVANE_SCREENSHOT_DIR.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <csignal>

namespace corvane::test {

// One user profile (home folder) in which the program can be started more than once.
class Profile
{
public:
    QProcessEnvironment environment(const QString &screenshot) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        e.insert(QStringLiteral("CORVANE_SCREENSHOT"), screenshot);
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            e.insert(it.key(), it.value());
        return e;
    }

    QTemporaryDir home;
    // Extra environment for every start, e.g. a local endpoint.
    QMap<QString, QString> variables;
};

class Program
{
public:
    Program(const Profile &profile, const QString &screenshot, const QStringList &arguments = {})
    {
        process.setProcessEnvironment(profile.environment(screenshot));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_VPS_BINARY), arguments);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Reads output until `line` shows up or the program ends; keeps this process's event loop
    // turning so local fake servers answer meanwhile.
    bool waitForOutput(const QString &line, int limitMs = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!output.contains(line)) {
            if (t.elapsed() > limitMs || process.state() == QProcess::NotRunning) {
                output += QString::fromLocal8Bit(process.readAll());
                return output.contains(line);
            }
            QGuiApplication::processEvents(QEventLoop::AllEvents, 50);
            process.waitForReadyRead(50);
            output += QString::fromLocal8Bit(process.readAll());
        }
        return true;
    }

    void signal(int sig) { ::kill(static_cast<pid_t>(process.processId()), sig); }
    int count(const QString &text) const { return static_cast<int>(output.count(text)); }

    bool waitForExit(int limitMs = 30000)
    {
        const bool ended = process.waitForFinished(limitMs);
        output += QString::fromLocal8Bit(process.readAll());
        return ended;
    }

    QProcess process;
    QString output;
};

inline QString shotPath(const char *name)
{
    QDir().mkpath(QStringLiteral(CORVANE_SCREENSHOT_DIR));
    return QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png");
}

// The whole X screen, for a look at what the program shows.
inline void saveScreen(const char *name)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(shotPath(name));
}

} // namespace corvane::test
