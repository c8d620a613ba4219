#pragma once

#include "helper/privilegedbackend.h"

#include <functional>
#include <memory>

namespace corvane {

using BackendFactory = std::function<std::unique_ptr<PrivilegedBackend>()>;

// Chooses the root side the helper drives. The program's main() sets it before the daemon starts.
void setBackendFactory(BackendFactory factory);

// A backend from the factory. Without a factory (or when it gives none): a backend that refuses
// every session with a message saying so and has nothing to clean up.
std::unique_ptr<PrivilegedBackend> createBackend();

} // namespace corvane
