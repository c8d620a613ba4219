#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

class LocalDataSource;

// Applies the stored language preference to AppLanguageScope.
class AppLanguageService
{
public:
    explicit AppLanguageService(std::shared_ptr<LocalDataSource> repository);

    // Reads "app_language" and sets the scope from it. A load that finishes after start-up
    // stopped waiting still sets the scope; a failed one leaves it as it was.
    QCoro::Task<> load();

private:
    std::shared_ptr<LocalDataSource> repository_;
};

} // namespace corvane
