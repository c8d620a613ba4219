#pragma once

// Start-up's wiring for tests that register only some of the program's services.

#include "app/services/tunnel/tunnelservice.h"

#include <memory>

namespace corvane::test {

// A tunnel service over whatever the test registered; what it did not register stays null.
std::shared_ptr<TunnelService> tunnelServiceFromRegistry(TunnelServiceOptions options = {});

// Registers, lazily, the key application and the deep-link actions over the registered
// services, as start-up does.
void registerKeyAndLinkActions();

} // namespace corvane::test
