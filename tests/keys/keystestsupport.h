#pragma once

#include "catalogtestsupport.h"
#include "fakesubscriptionserver.h"

#include "app/blocs/serverselectionbloc.h"
#include "app/data/subscriptionrepository.h"
#include "app/presentation/trafficcubit.h"
#include "app/services/keys/subscriptionimportservice.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace keystest {

// The catalogue's registry rows as start-up makes them, over a settings file of the test (or,
// with `brokenStore`, over a preference "file" that is a folder: every read and write fails),
// and a local subscription service.
class Catalogue : public ::testing::Test
{
protected:
    explicit Catalogue(bool brokenStore = false);
    ~Catalogue() override;

    // The service's address of a subscription named `name`.
    QString address(const QString &name) const;
    void answer(const QString &name, catalogtest::FakeSubscriptionServer::Answer reply);
    // Stores a record straight into the settings file; nobody is told.
    void storeRecord(const corvane::StoredSubscription &record);
    QStringList storedServers();
    // Waits until a traffic refresh started in the background has finished.
    void settle();

    catalogtest::FakeSubscriptionServer server;
    catalogtest::Storage storage;
    QTemporaryDir brokenDir;
    std::shared_ptr<corvane::LocalDataSource> local;
    std::shared_ptr<corvane::SubscriptionRepository> repository;
    std::shared_ptr<corvane::ServerSelectionBloc> selection;
    std::shared_ptr<corvane::TrafficCubit> traffic;
    std::shared_ptr<corvane::SubscriptionImportService> importer;
};

// The same over a preference store whose every read and write fails.
class BrokenCatalogue : public Catalogue
{
protected:
    BrokenCatalogue()
        : Catalogue(true)
    { }
};

} // namespace keystest
