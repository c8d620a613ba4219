#pragma once

#include "base/async.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

// The library's entry point, run once by the view controller: error handlers, the cloud client
// in the background, the registry, the preference preload (at most 800 ms), the root screen, and
// after the first frame the services that work in the background.
QCoro::Task<> appMain();

// Fills the service registry. Throws on a second run (every registration but the navigator's).
void initializeDi();

// Completes when the cloud client's start-up has finished, well or badly.
std::shared_ptr<OnceEvent> clientReady();

} // namespace corvane
