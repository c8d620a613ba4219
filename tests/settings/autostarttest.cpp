// The autostart entry as the desktop reads it: where it goes, how the program's path is written
// into its Exec key, and what counts as switched off.
#include "app/platform/autostart/startatlogin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Quoting
{
    const char *program;
    const char *exec;
};

class ExecQuoting : public ::testing::TestWithParam<Quoting>
{
};

} // namespace

// Desktop entry quoting: a path with a space or a reserved character is quoted, and
// inside the quotes ", `, $ and \ are escaped; a percent sign is doubled so it starts no field
// code; then the value's own string escapes double every backslash.
TEST_P(ExecQuoting, ThePathIsOneWordOfTheExecKey)
{
    EXPECT_EQ(XdgAutostart::quotedForExec(QString::fromUtf8(GetParam().program)), QString::fromUtf8(GetParam().exec));
}

INSTANTIATE_TEST_SUITE_P(Paths, ExecQuoting,
    ::testing::Values(Quoting { "/usr/bin/corvane-vps", "/usr/bin/corvane-vps" },
        Quoting { "/home/ann/My Apps/corvane-vps", "\"/home/ann/My Apps/corvane-vps\"" },
        Quoting { "/opt/100%/corvane-vps", "/opt/100%%/corvane-vps" },
        // In the file each backslash of the Exec quoting is itself escaped: \\$ for a dollar sign,
        // four backslashes for one.
        Quoting { "/x/$HOME/a\"b`c\\d", "\"/x/\\\\$HOME/a\\\\\"b\\\\`c\\\\\\\\d\"" },
        Quoting { "/opt/Корвейн/corvane-vps", "/opt/Корвейн/corvane-vps" }));

TEST(Autostart, TheEntryGoesToXdgConfigHomeAndARelativeOneIsIgnored)
{
    QTemporaryDir dir;
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    XdgAutostart autostart(QStringLiteral("com.corvane.vps"), QStringLiteral("Corvane VPS"),
        QStringLiteral("/usr/bin/corvane-vps"), QStringLiteral("--autostart"));

    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    EXPECT_EQ(autostart.entryPath(), dir.filePath(QStringLiteral("config/autostart/com.corvane.vps.desktop")));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(autostart.entryPath(), dir.filePath(QStringLiteral("home/.config/autostart/com.corvane.vps.desktop")));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(autostart.entryPath(), dir.filePath(QStringLiteral("home/.config/autostart/com.corvane.vps.desktop")));

    // The folder is made when missing; on, off, and off again when already off.
    EXPECT_TRUE(autostart.setEnabled(true));
    const QString entry = readAll(autostart.entryPath());
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/usr/bin/corvane-vps --autostart\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Corvane VPS\n")));
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_TRUE(autostart.setEnabled(false));
    EXPECT_FALSE(QFile::exists(autostart.entryPath()));
    EXPECT_TRUE(autostart.setEnabled(false));
    EXPECT_FALSE(autostart.isEnabled());
}

// What the desktop reads at login must be a valid entry, whatever the program's path.
TEST(Autostart, TheEntryIsAValidDesktopEntry)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (scripts/bootstrap.sh installs desktop-file-utils)";
    for (const char *program : { "/usr/bin/corvane-vps", "/home/ann/My Apps/100% \"new\"/corvane-vps" }) {
        SCOPED_TRACE(program);
        QTemporaryDir dir;
        XdgAutostart autostart(QStringLiteral("com.corvane.vps"), QStringLiteral("Corvane VPS"),
            QString::fromUtf8(program), QStringLiteral("--autostart"), dir.path());
        ASSERT_TRUE(autostart.setEnabled(true));
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, { autostart.entryPath() });
        ASSERT_TRUE(validate.waitForFinished(10000));
        const QString said = QString::fromUtf8(validate.readAll());
        EXPECT_EQ(validate.exitCode(), 0) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("error"))) << said.toStdString();
    }
}

TEST(Autostart, AProgramInAFolderWithASpaceIsStartedWhole)
{
    QTemporaryDir dir;
    XdgAutostart autostart(QStringLiteral("com.corvane.vps"), QStringLiteral("Corvane VPS"),
        QStringLiteral("/home/ann/My Apps/corvane-vps"), QStringLiteral("--autostart"), dir.path());
    ASSERT_TRUE(autostart.setEnabled(true));
    EXPECT_TRUE(readAll(autostart.entryPath()).contains(QStringLiteral("\nExec=\"/home/ann/My Apps/corvane-vps\" --autostart\n")));
}
