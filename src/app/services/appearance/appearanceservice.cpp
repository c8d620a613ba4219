/*
 * Copies the stored appearance preferences into the shared AppearanceScope. All reads come first
 * and all writes after the last one, so a read that throws leaves the scope as it was.
 */
#include "app/services/appearance/appearanceservice.h"

#include "app/appearance/appearancescope.h"
#include "app/data/localdatasource.h"

namespace corvane {

AppearanceService::AppearanceService(std::shared_ptr<LocalDataSource> repository)
    : repository_(std::move(repository))
{
}

QCoro::Task<> AppearanceService::load()
{
    // Hold the repository here: start-up may stop waiting long before the store answers.
    const auto repository = repository_;
    const auto theme = co_await repository->getAppearanceTheme();
    const auto textScale = co_await repository->getAppearanceTextScale();
    const bool scrollIndicator = co_await repository->getAppearanceScrollIndicator();

    // From here on there is no suspension, so other code on this thread cannot run between the
    // reads' end and the last setter.
    AppearanceScope &scope = AppearanceScope::instance();
    scope.setTheme(appThemeIdFromStored(theme));
    scope.setTextScale(appTextScaleFromStored(textScale));
    scope.setScrollIndicator(scrollIndicator);
}

} // namespace corvane
