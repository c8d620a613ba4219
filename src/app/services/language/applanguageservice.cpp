#include "app/services/language/applanguageservice.h"

#include "app/text/applanguagescope.h"
#include "app/data/localdatasource.h"

namespace corvane {

AppLanguageService::AppLanguageService(std::shared_ptr<LocalDataSource> repository)
    : repository_(std::move(repository))
{
}

QCoro::Task<> AppLanguageService::load()
{
    // Hold the repository here: start-up may stop waiting long before the store answers.
    const auto repository = repository_;
    const auto stored = co_await repository->getAppLanguage();
    AppLanguageScope::instance().setCurrent(appLanguageFromStored(stored));
}

} // namespace corvane
