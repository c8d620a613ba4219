#pragma once

#include "app/services/keys/applykeyresult.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

// The one way a pasted key enters the catalogue. A share link is added as a server; a
// subscription address is imported and replaces the catalogue. Never raises: every outcome,
// storage and network failures included, is a result with a message for the user.
//
// Takes SubscriptionRepository, ServerSelectionBloc and SubscriptionImportService from the
// service registry.
QCoro::Task<ApplyKeyResult> applyBuiltKey(QString key);

} // namespace corvane
