// Runs under run-with-keyring.sh: a private, unlocked GNOME Keyring answers as the Secret
// Service, so these tests use the same QtKeychain path as the program.
#include "prefstestsupport.h"

#include "app/data/keychaincredentialstore.h"
#include "app/data/localdatasource.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A service name of this run's own, so runs never see each other's items.
QString testService()
{
    return QStringLiteral("com.corvane.vps.test.%1").arg(QCoreApplication::applicationPid());
}

} // namespace

TEST(KeychainTest, ItemsRoundTrip)
{
    KeychainCredentialStore store(testService());
    const QString item = QStringLiteral("round_trip");

    EXPECT_EQ(await(store.read(item)), std::nullopt);
    await(store.write(item, "first"));
    EXPECT_EQ(await(store.read(item)), QString("first"));
    await(store.write(item, "second – Ж"));
    EXPECT_EQ(await(KeychainCredentialStore(testService()).read(item)), QString("second – Ж"));
    await(store.write(item, ""));
    EXPECT_EQ(await(store.read(item)), QString(""));
    await(store.remove(item));
    EXPECT_EQ(await(store.read(item)), std::nullopt);
    EXPECT_NO_THROW(await(store.remove(item)));
}

TEST(KeychainTest, PasswordIsKeptOnlyInTheKeychain)
{
    PreferenceFile file;
    const QString password = QStringLiteral("Pa55-corvane-%1-Жёлудь").arg(QCoreApplication::applicationPid());
    {
        LocalDataSource local(file.store(), std::make_shared<KeychainCredentialStore>(testService()));
        await(local.setRoutingCategories({"ads"}));
        await(local.setSudoPassword(password));
        await(local.setIpv6SupportStatus(true));
        await(local.setAppLanguage("en"));
    }

    // A fresh data source finds it again, under the item name "sudo_password".
    LocalDataSource again(file.store(), std::make_shared<KeychainCredentialStore>(testService()));
    EXPECT_EQ(await(again.getSudoPassword()), password);
    EXPECT_EQ(await(KeychainCredentialStore(testService()).read("sudo_password")), password);

    // Not in the preference file, nor anywhere else in its folder, in any encoding.
    ASSERT_FALSE(file.bytes().isEmpty());
    const QList<QByteArray> forms = {password.toUtf8(), QByteArray(reinterpret_cast<const char *>(password.utf16()),
                                                                   password.size() * 2),
                                     password.toUtf8().toPercentEncoding(), QByteArray("sudo_password")};
    QDirIterator it(file.dir().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile stored(it.next());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray content = stored.readAll();
        for (const QByteArray &form : forms)
            EXPECT_FALSE(content.contains(form)) << stored.fileName().toStdString();
    }

    await(KeychainCredentialStore(testService()).remove("sudo_password"));
}
