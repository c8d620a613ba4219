/*
 * Gives QML the home screens' helper calls. Flag and legal page addresses are worked out on the
 * spot, while opening an address and refreshing the subscription are started as coroutines whose
 * outcome is not looked at here. Both legal page calls go through openExternalUrl(), so their text
 * is parsed like any other.
 */
#include "app/presentation/home/homescreen.h"

#include "app/text/applanguage.h"
#include "base/async.h"
#include "app/data/subscriptionrepository.h"
#include "app/presentation/home/flagurl.h"
#include "app/presentation/home/launchexternalurl.h"
#include "app/presentation/home/legalpages.h"
#include "app/presentation/viewbridge.h"

namespace corvane {

HomeScreen::HomeScreen(std::shared_ptr<SubscriptionRepository> subscriptions, QObject *parent)
    : QObject(parent)
    , subscriptions_(std::move(subscriptions))
{ }

HomeScreen *HomeScreen::create(QQmlEngine *, QJSEngine *)
{
    return new HomeScreen(serviceForView<SubscriptionRepository>("HomeScreen"));
}

QUrl HomeScreen::flagUrl(const QString &countryCode)
{
    return corvane::flagUrl(countryCode);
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
    if (!subscriptions_)
        return;
    // The lambda captures nothing and takes the repository as a parameter: parameters are copied
    // into the coroutine frame, while a capture would die with the temporary lambda at the end of
    // this statement.
    fireAndForget([](std::shared_ptr<SubscriptionRepository> repository) -> QCoro::Task<> {
        co_await repository->refreshFromSavedUrl();
    }(subscriptions_));
}

} // namespace corvane
