// A password store that fails or never answers (no Secret Service, a locked keyring whose prompt
// was dismissed): the typed password still connects, nothing is stored, the user is told once.
#include "tunnelservicetestsupport.h"

#include "base/async.h"
#include "app/text/stringstable.h"
#include "app/data/memorycredentialstore.h"
#include "app/services/logging/applogbuffer.h"

#include "support/eventloop.h"

using namespace corvane;
using namespace tunnelservicetest;
using namespace std::chrono_literals;

namespace {

enum class Trouble { none, fails, hangs };

// A store whose reads and writes fail or hang as told; what it does keep, it keeps in memory.
class TroubledStore : public CredentialStore
{
public:
    Trouble reading = Trouble::none;
    Trouble writing = Trouble::none;
    std::optional<QString> lastKept; // the last value a write really stored

    QCoro::Task<std::optional<QString>> read(QString item) override
    {
        co_await trouble(reading, "read");
        co_return co_await kept_.read(std::move(item));
    }
    QCoro::Task<> write(QString item, QString value) override
    {
        co_await trouble(writing, "write");
        lastKept = value;
        co_await kept_.write(std::move(item), std::move(value));
    }
    QCoro::Task<> remove(QString item) override { co_await kept_.remove(std::move(item)); }

private:
    QCoro::Task<> trouble(Trouble kind, const char *what)
    {
        if (kind == Trouble::fails)
            throw CredentialStoreError(std::string("Credential store ") + what
                + " failed: The name org.freedesktop.secrets was not provided by any .service files");
        if (kind == Trouble::hangs)
            co_await never_.wait();
    }

    MemoryCredentialStore kept_;
    OnceEvent never_;
};

class PasswordStoreTest : public TunnelServiceFixture
{
protected:
    std::shared_ptr<CredentialStore> makeCredentialStore() override
    {
        store = std::make_shared<TroubledStore>();
        return store;
    }
    std::shared_ptr<TroubledStore> store;
};

TEST_F(PasswordStoreTest, TheTypedPasswordConnectsAndNothingIsStoredWhenTheStoreFails)
{
    struct Case
    {
        const char *name;
        Trouble reading;
        Trouble writing;
        bool told; // the "not remembered" message shows
    };
    const QList<Case> cases = {
        { "write fails", Trouble::none, Trouble::fails, true },
        { "write never answers", Trouble::none, Trouble::hangs, true },
        { "read fails", Trouble::fails, Trouble::none, false },
        { "read never answers", Trouble::hangs, Trouble::none, false },
        { "both fail", Trouble::fails, Trouble::fails, true },
    };
    TunnelServiceOptions options = manualOptions();
    options.credentialLimit = 300ms;
    auto service = makeService(options);
    pick(storeCatalogue({ localServer(QStringLiteral("de: Frankfurt")) })[0]);
    answerDialogsWith(QString::fromLatin1(password));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->reading = c.reading;
        store->writing = c.writing;
        messages.clear();
        dialogs.clear();
        store->lastKept.reset();

        connectToEnd();
        EXPECT_EQ(dialogs.size(), 1) << "the password is asked for";
        EXPECT_EQ(vpn->state(), VpnState(VpnLinkState::connected, false, false)) << "and it connects";
        EXPECT_EQ(messages, c.told ? QStringList { S::passwordNotRemembered() } : QStringList {});
        if (c.writing != Trouble::none) {
            EXPECT_FALSE(store->lastKept.has_value()) << "nothing stored";
        }
        disconnectToEnd();
        ASSERT_TRUE(test::spinUntil([&] { return !service->engine().hasTunProcess(); }));

        // The next connect asks again while the store is still out of order.
        connectToEnd();
        EXPECT_EQ(dialogs.size(), 2);
        disconnectToEnd();
        ASSERT_TRUE(test::spinUntil([&] { return !service->engine().hasTunProcess(); }));
    }
    for (const AppLogEntry &entry : AppLogBuffer::instance().snapshot())
        EXPECT_FALSE(entry.message.contains(QString::fromLatin1(password))) << entry.message.toStdString();
}

} // namespace
