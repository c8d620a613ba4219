#include "app/presentation/home/homescreen.h"

#include "app/core/applanguage.h"
#include "base/async.h"
#include "app/core/serviceregistry.h"
#include "app/core/themetypography.h"
#include "app/data/subscriptionrepository.h"
#include "app/presentation/home/flagurl.h"
#include "app/presentation/home/launchexternalurl.h"
#include "app/presentation/home/legalpages.h"
#include "app/presentation/home/powerrailstate.h"
#include "app/services/logging/logservice.h"

namespace corvane {

HomeScreen::HomeScreen(QObject *parent)
    : QObject(parent)
{ }

QString HomeScreen::powerRailState(const VpnState &state)
{
    return powerRailStateName(powerRailStateOf(state));
}

CurrentServerView HomeScreen::currentServer(const ServerSelectionState &state)
{
    return CurrentServerView::of(state);
}

QUrl HomeScreen::flagUrl(const QString &countryCode)
{
    return corvane::flagUrl(countryCode);
}

QFont HomeScreen::durationFont(double)
{
    QFont font = AppTypography::monospaceFont(14);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

void HomeScreen::openExternalUrl(const QString &text)
{
    fireAndForget(launchExternalUrl(text));
}

void HomeScreen::openPrivacyPolicy()
{
    openExternalUrl(LegalPages::privacyPolicyUrl(appUseRu()));
}

void HomeScreen::openTermsOfService()
{
    openExternalUrl(LegalPages::termsOfServiceUrl(appUseRu()));
}

void HomeScreen::resyncSubscription()
{
    if (!services().isRegistered<SubscriptionRepository>())
        return;
    try {
        const auto repository = services().get<SubscriptionRepository>();
        fireAndForget([](std::shared_ptr<SubscriptionRepository> repository) -> QCoro::Task<> {
            co_await repository->refreshFromSavedUrl();
        }(repository));
    } catch (...) {
        logger().warning(lc::catalogueTagged, QStringLiteral("Resync on resume failed"), ErrorInfo::fromCurrentException());
    }
}

} // namespace corvane
