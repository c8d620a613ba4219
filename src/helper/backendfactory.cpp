/*
 * Keeps one process-wide factory function and builds the backend from it, falling back to one that
 * refuses sessions, so createBackend() never returns null.
 */
#include "helper/backendfactory.h"

#include <stdexcept>
#include <utility>

namespace corvane {

namespace {

class UnavailableBackend final : public PrivilegedBackend
{
public:
    void startSession(const SessionParams &) override
    {
        throw std::runtime_error("this helper was built without whole-machine routing");
    }
    void stopSession() override {}
    void removeLeftovers() override {}
};

BackendFactory &factory()
{
    // Built on first use, so it exists whatever order other static objects are initialised in.
    static BackendFactory instance;
    return instance;
}

} // namespace

void setBackendFactory(BackendFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<PrivilegedBackend> createBackend()
{
    std::unique_ptr<PrivilegedBackend> backend;
    if (factory())
        backend = factory()();
    if (!backend)
        backend = std::make_unique<UnavailableBackend>();
    return backend;
}

} // namespace corvane
