#include "app/platform/autostart/startatlogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace corvane {

namespace {
// An autostart entry is a few hundred bytes; anything much larger is not ours to parse.
constexpr qint64 maxEntryBytes = 64 * 1024;
} // namespace

XdgAutostart::XdgAutostart(QString appId, QString appName, QString program, QString argument, QString configHome)
    : appId_(std::move(appId))
    , appName_(std::move(appName))
    , program_(std::move(program))
    , argument_(std::move(argument))
    , configHome_(std::move(configHome))
{ }

QString XdgAutostart::entryPath() const
{
    // XDG base directories: a relative XDG_CONFIG_HOME is invalid and is ignored.
    QString config = configHome_.isEmpty() ? qEnvironmentVariable("XDG_CONFIG_HOME") : configHome_;
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + appId_ + QStringLiteral(".desktop");
}

bool XdgAutostart::isAvailable() const
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    return true;
#else
    return false;
#endif
}

bool XdgAutostart::isEnabled() const
{
    const QFileInfo info(entryPath());
    if (!info.isFile() || info.size() > maxEntryBytes)
        return false;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the keys that switch an entry off; the rest of the file is the user's business.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Hidden" && value == "true")
            return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return false;
    }
    return true;
}

bool XdgAutostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return false;
        return !isEnabled();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QString exec = quotedForExec(program_);
    if (!argument_.isEmpty())
        exec += QLatin1Char(' ') + argument_;
    const QString entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=%1\n"
        "Exec=%2\n"
        "Icon=%3\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n")
                              .arg(appName_, exec, appId_);
    // Written whole or not at all: a half-written entry would start nothing, or something odd.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry.toUtf8());
    return file.commit() && isEnabled();
}

QString XdgAutostart::quotedForExec(const QString &program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // A percent sign would start a field code.
    QString escaped = program;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString word;
    const bool plain = std::none_of(escaped.cbegin(), escaped.cend(), [](QChar c) { return reserved.contains(c); });
    if (plain && !escaped.isEmpty()) {
        word = escaped;
    } else {
        // Inside double quotes the Exec key escapes ", `, $ and \ with a backslash.
        word = QStringLiteral("\"");
        for (const QChar c : escaped) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                word += QLatin1Char('\\');
            word += c;
        }
        word += QLatin1Char('"');
    }
    // The value of a key is read as a string first, whose escapes come before the quoting:
    // every backslash is written twice, and line breaks and tabs as escapes.
    QString value;
    for (const QChar c : word) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

} // namespace corvane
