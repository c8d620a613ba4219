#pragma once

#include "app/services/keys/applykeyresult.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace corvane {

class SubscriptionImportService;
class SubscriptionRepository;

// The one way a pasted key enters the catalogue. A share link is added as a server; a
// subscription address is imported and replaces the catalogue. The catalogue reloads on the
// repository's change signal, not from here.
class KeyApplication
{
public:
    KeyApplication(std::shared_ptr<SubscriptionRepository> repository, std::shared_ptr<SubscriptionImportService> importer);

    // Never raises: every outcome, storage and network failures included, is a result with a
    // message for the user.
    QCoro::Task<ApplyKeyResult> apply(QString key);

private:
    QCoro::Task<ApplyKeyResult> applyServerConfig(QString link);
    QCoro::Task<ApplyKeyResult> applySubscriptionUrl(QString url);

    std::shared_ptr<SubscriptionRepository> repository_;
    std::shared_ptr<SubscriptionImportService> importer_;
};

} // namespace corvane
