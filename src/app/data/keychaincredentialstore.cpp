/*
 * Stores secrets in the platform keychain through QtKeychain, under one service name per store
 * object. Each operation builds a job, starts it, suspends until it finishes and then reads its
 * error code. A missing item is an ordinary answer when reading or deleting; other errors become a
 * CredentialStoreError.
 */
#include "app/data/keychaincredentialstore.h"

#include <corvane/buildsettings.h>

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace corvane {

namespace {

// Jobs are deleted through the event loop: the coroutine may resume inside the job's own
// finished() emission.
struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
template<class Job>
using JobPtr = std::unique_ptr<Job, LaterDeleter>;

template<class Job>
JobPtr<Job> makeJob(const QString &service, const QString &item)
{
    JobPtr<Job> job(new Job(service));
    // The result is read after finished(), so the JobPtr has to be the job's sole owner.
    job->setAutoDelete(false);
    // Without a usable keychain the job then fails instead of storing the secret unencrypted.
    job->setInsecureFallback(false);
    job->setKey(item);
    return job;
}

// start() only schedules the work, so finished() cannot fire before we wait for it.
QCoro::Task<> run(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// The message is built from the operation, the item name and the library's error text; the value
// is not passed in.
[[noreturn]] void fail(const char *what, const QString &item, const QKeychain::Job &job)
{
    throw CredentialStoreError(
        QStringLiteral("Credential store %1 of \"%2\" failed: %3")
            .arg(QString::fromLatin1(what), item, job.errorString())
            .toStdString());
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore()
    : KeychainCredentialStore(QString::fromUtf8(build::appId))
{
}

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : service_(std::move(service))
{
}

// The item is taken by value because it is needed after the suspension, for the error text.
QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString item)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, item);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("read", item, *job);
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString item, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, item);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail("write", item, *job);
}

QCoro::Task<> KeychainCredentialStore::remove(QString item)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, item);
    co_await run(job.get());
    // An absent item already is the state the caller wants, so it counts as success.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("delete", item, *job);
}

} // namespace corvane
