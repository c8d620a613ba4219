#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

class LocalDataSource;

// Applies the stored appearance preferences to AppearanceScope.
class AppearanceService
{
public:
    explicit AppearanceService(std::shared_ptr<LocalDataSource> repository);

    // Reads theme, text scale and scroll-indicator flag one after the other, then sets all
    // three. A load that finishes after start-up stopped waiting still sets them.
    QCoro::Task<> load();

private:
    std::shared_ptr<LocalDataSource> repository_;
};

} // namespace corvane
