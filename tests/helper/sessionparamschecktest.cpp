// The checks on Connect's values, alone: which addresses, ports, configurations and core files
// pass, what they become, and why the rest do not.

#include "helper/sessionparamscheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

struct AddressCase
{
    const char *given;
    const char *canonical; // null: refused
};

class AddressCheckTest : public ::testing::TestWithParam<AddressCase>
{
};

// The returned text is the verdict: empty means accepted. The canonical form is compared only for
// accepted addresses; for a refused one it merely helps the failure message.
TEST_P(AddressCheckTest, Judged)
{
    const AddressCase c = GetParam();
    QString canonical;
    const QString error = SessionParamsCheck::checkAddress(QString::fromUtf8(c.given), canonical);
    if (c.canonical) {
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        EXPECT_EQ(canonical, QString::fromLatin1(c.canonical));
    } else {
        EXPECT_FALSE(error.isEmpty()) << c.given << " passed as " << qPrintable(canonical);
    }
}

// The accepted rows fix the canonical form too: IPv6 is shortened and put in lower case, and an
// IPv4 address wrapped in IPv6 comes out as plain IPv4. So the unspecified address must be refused
// in its wrapped form as well. The hexadecimal and leading-zero rows are spellings that some
// parsers read as numbers in another base, which would make one text mean two addresses.
INSTANTIATE_TEST_SUITE_P(Table, AddressCheckTest,
                         ::testing::Values(AddressCase{"192.0.2.1", "192.0.2.1"},
                                           AddressCase{"127.0.0.1", "127.0.0.1"},
                                           AddressCase{"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
                                           AddressCase{"::1", "::1"},
                                           AddressCase{"::ffff:198.51.100.9", "198.51.100.9"},
                                           AddressCase{"", nullptr},
                                           AddressCase{"192.0.2", nullptr},
                                           AddressCase{"192.0.2.256", nullptr},
                                           AddressCase{"0x7f.0.0.1", nullptr},
                                           AddressCase{"010.0.0.1", nullptr},
                                           AddressCase{" 192.0.2.1", nullptr},
                                           AddressCase{"192.0.2.1/24", nullptr},
                                           AddressCase{"fe80::1%eth0", nullptr},
                                           AddressCase{"0.0.0.0", nullptr},
                                           AddressCase{"::", nullptr},
                                           AddressCase{"::ffff:0.0.0.0", nullptr},
                                           AddressCase{"вэб.рф", nullptr},
                                           AddressCase{"example.com", nullptr}));

// Holds the IPv6 switch and the core path fixed, so the outcomes in these tests differ only by
// addresses, port and configuration.
QString check(const QStringList &addresses, uint port, const QString &config, SessionParams &out)
{
    return SessionParamsCheck::checkArguments(addresses, port, false, QStringLiteral("/usr/bin/true"), config, out);
}

TEST(SessionArgumentsTest, LimitsAreInclusive)
{
    SessionParams out;
    QStringList addresses;
    for (int i = 0; i < 64; ++i)
        addresses.append(QStringLiteral("198.51.100.%1").arg(i));
    EXPECT_EQ(check(addresses, 1024, QStringLiteral("{}"), out), QString());
    EXPECT_EQ(out.serverAddresses.size(), 64);
    // 200 lies outside the 0 to 63 already used, so this is a real 65th address and not a repeat.
    addresses.append(QStringLiteral("198.51.100.200"));
    EXPECT_NE(check(addresses, 1024, QStringLiteral("{}"), out), QString());

    // An empty address list is valid, so the refusals after this can come only from the port. The
    // port is a uint, wide enough for 65536 to arrive as itself; in 16 bits it would wrap to 0.
    EXPECT_EQ(check({}, 65535, QStringLiteral("{}"), out), QString());
    EXPECT_NE(check({}, 1023, QStringLiteral("{}"), out), QString());
    EXPECT_NE(check({}, 0, QStringLiteral("{}"), out), QString());
    EXPECT_NE(check({}, 65536, QStringLiteral("{}"), out), QString());
}

TEST(SessionArgumentsTest, ConfigurationIsMeasuredInUtf8Bytes)
{
    SessionParams out;
    // Two bytes a letter: 512 Ki letters are exactly 1 MiB, one more is over.
    const QString atLimit(512 * 1024, QChar(0x044F));
    EXPECT_EQ(check({}, 20000, atLimit, out), QString());
    EXPECT_EQ(out.coreConfig.size(), 1024 * 1024);
    EXPECT_EQ(out.coreConfig, atLimit.toUtf8());
    // This text has 524289 letters but 1048578 bytes. A limit of 1 MiB counted in letters would
    // let it pass.
    EXPECT_NE(check({}, 20000, atLimit + QChar(0x044F), out), QString());
    EXPECT_NE(check({}, 20000, QStringLiteral("  \n"), out), QString());
}

TEST(SessionArgumentsTest, DuplicateAddressesCollapse)
{
    SessionParams out;
    // The first two are the same address in different spellings, so duplicates must be found after
    // canonicalising, not by comparing the given text. The first occurrence keeps its place in the
    // order.
    EXPECT_EQ(check({QStringLiteral("2001:db8::1"), QStringLiteral("2001:DB8::0:1"), QStringLiteral("192.0.2.1")}, 20000,
                    QStringLiteral("{}"), out),
              QString());
    EXPECT_EQ(out.serverAddresses, (QStringList{QStringLiteral("2001:db8::1"), QStringLiteral("192.0.2.1")}));
}

// ---- The core on disk --------------------------------------------------------------------

// A tree under a fresh folder in /tmp (root-owned, sticky): <root>/bin/core with modes and
// owners each case changes.
class CoreFileTest : public ::testing::Test
{
protected:
    // A skip here also skips the test body. The modes are set with chmod because those given at
    // creation pass through the umask, and the temporary folder starts out private to its owner.
    // Each case then spoils one thing in a tree that would otherwise pass.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can make root-owned fixtures and hand files to other users";
        ASSERT_TRUE(temp.isValid());
        root = temp.path();
        ASSERT_EQ(::chmod(path(root), 0755), 0);
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("bin")));
        bin = root + QStringLiteral("/bin");
        ASSERT_EQ(::chmod(path(bin), 0755), 0);
        core = bin + QStringLiteral("/core");
        QFile file(core);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chmod(path(core), 0755), 0);
    }

    // For the C calls. The returned array lives until the end of the full expression, so use it
    // directly in the call and do not keep a pointer from it.
    static QByteArray path(const QString &p) { return QFile::encodeName(p); }

    // Returns the complaint, empty when the file passes. The resolved path is handed on whatever
    // the verdict, so look at it only after checking the complaint.
    QString judge(const QString &p, QString *canonical = nullptr)
    {
        QString resolved;
        const QString error = SessionParamsCheck::checkCoreFile(p, resolved);
        if (canonical)
            *canonical = resolved;
        return error;
    }

    QTemporaryDir temp;
    QString root;
    QString bin;
    QString core;
};

TEST_F(CoreFileTest, ARootOwnedCoreNobodyElseCanChangePasses)
{
    QString canonical;
    EXPECT_EQ(judge(core, &canonical), QString());
    EXPECT_EQ(canonical, core);
}

struct ModeCase
{
    const char *name;
    const char *target; // "core", "bin" or "root"
    mode_t mode;
    const char *complaint; // null: passes
};

// gtest prints a case through this; without it a failure would show the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const ModeCase &c) { return out << c.name; }

// CoreFileTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CoreFileModeTest : public CoreFileTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(CoreFileModeTest, Judged)
{
    const ModeCase c = GetParam();
    const QString target = QLatin1String(c.target) == QLatin1String("core") ? core
                           : QLatin1String(c.target) == QLatin1String("bin") ? bin
                                                                             : root;
    ASSERT_EQ(::chmod(path(target), c.mode), 0);
    // The core is judged even when a folder's mode was changed: the folder cases pass only if the
    // check climbs from the file through the folders above it.
    const QString error = judge(core);
    if (!c.complaint)
        EXPECT_EQ(error, QString());
    else
        EXPECT_TRUE(error.contains(QLatin1String(c.complaint))) << qPrintable(error);
}

// Each mode spoils one bit or set of bits: 0757 adds write for others, 0775 write for the group,
// and 0750 takes away the others' right to run the file. A sticky folder higher up passes because
// users there cannot rename or delete entries that belong to root. The names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreFileModeTest,
    ::testing::Values(ModeCase{"OthersMayWrite", "core", 0757, "writable by users other than root"},
                      ModeCase{"GroupMayWrite", "core", 0775, "writable by users other than root"},
                      ModeCase{"Setuid", "core", 04755, "setuid or setgid"},
                      ModeCase{"Setgid", "core", 02755, "setuid or setgid"},
                      ModeCase{"OthersMayNotRun", "core", 0750, "may not be run by other users"},
                      ModeCase{"ReadOnlyForRootIsFine", "core", 0555, nullptr},
                      ModeCase{"FolderOpenToOthers", "bin", 0777, "writable by users other than root"},
                      // Sticky or not, the folder that holds the core must be closed.
                      ModeCase{"StickyFolderHoldingTheCore", "bin", 01777, "writable by users other than root"},
                      ModeCase{"GroupWritableFolderAbove", "root", 0775, "writable by users other than root"},
                      ModeCase{"StickyFolderAbove", "root", 01777, nullptr}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

// Ownership goes back to root after each step, so each refusal has a single cause. Without that, a
// foreign core would still be refused in the folder steps and they would prove nothing.
TEST_F(CoreFileTest, SomeoneElsesFilesAndFoldersAreRefused)
{
    ASSERT_EQ(::chown(path(core), 65534, 0), 0);
    EXPECT_TRUE(judge(core).contains(QLatin1String("not owned by root")));
    ASSERT_EQ(::chown(path(core), 0, 0), 0);

    ASSERT_EQ(::chown(path(bin), 65534, 0), 0);
    // The complaint must speak of the folder, which shows that it was not the file, root's again
    // by now, that was refused.
    EXPECT_TRUE(judge(core).contains(QLatin1String("folder"))) << qPrintable(judge(core));
    ASSERT_EQ(::chown(path(bin), 0, 0), 0);

    ASSERT_EQ(::chown(path(root), 65534, 65534), 0);
    EXPECT_TRUE(judge(core).contains(QLatin1String("not owned by root")));
    ASSERT_EQ(::chown(path(root), 0, 0), 0);
}

TEST_F(CoreFileTest, LinksAreJudgedByWhereTheyLead)
{
    // A link in a folder anyone may write still leads to the good core: the helper goes on with
    // the resolved path, which nobody else can change.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("open")));
    ASSERT_EQ(::chmod(path(root + QStringLiteral("/open")), 0777), 0);
    const QString link = root + QStringLiteral("/open/core");
    ASSERT_EQ(::symlink(path(core).constData(), path(link).constData()), 0);
    QString canonical;
    EXPECT_EQ(judge(link, &canonical), QString());
    EXPECT_EQ(canonical, core);

    // A link to a core in such a folder does not.
    const QString exposed = root + QStringLiteral("/open/real");
    ASSERT_TRUE(QFile::copy(core, exposed));
    // The copy gets a good mode of its own, so the open folder around it is the only reason left
    // to refuse it. The link to it sits in the closed bin folder, which must not help.
    ASSERT_EQ(::chmod(path(exposed), 0755), 0);
    const QString toExposed = bin + QStringLiteral("/to-exposed");
    ASSERT_EQ(::symlink(path(exposed).constData(), path(toExposed).constData()), 0);
    EXPECT_TRUE(judge(toExposed).contains(QLatin1String("writable by users other than root")));
}

// Each bad path must be refused for its own reason, not just refused. The one with ".." would lead
// back to the good core, yet the spelling alone is enough to reject it. The one with a NUL would
// look like the good core to a C call, which stops reading at that character.
TEST_F(CoreFileTest, WhatIsNotAFileOrNotThereIsRefused)
{
    EXPECT_TRUE(judge(bin).contains(QLatin1String("not a regular file")));
    EXPECT_TRUE(judge(bin + QStringLiteral("/missing")).contains(QLatin1String("cannot be found")));
    EXPECT_TRUE(judge(QStringLiteral("bin/core")).contains(QLatin1String("not absolute")));
    EXPECT_TRUE(judge(bin + QStringLiteral("/../bin/core")).contains(QLatin1String("\"..\"")));
    EXPECT_TRUE(judge(QString()).contains(QLatin1String("empty")));
    EXPECT_TRUE(judge(core + QChar(0) + QStringLiteral("x")).contains(QLatin1String("NUL")));
}

} // namespace

} // namespace corvane
