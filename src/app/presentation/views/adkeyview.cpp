/*
 * Gives QML the visibility, text and link of the ad key button, worked out on each read from
 * AdConfigService and the current language. A change in either raises the same changed signal.
 */
#include "app/presentation/views/adkeyview.h"

#include "app/text/applanguage.h"
#include "app/text/applanguagescope.h"
#include "app/text/stringstable.h"
#include "app/presentation/viewbridge.h"
#include "app/services/ads/adconfig.h"
#include "app/services/ads/adconfigservice.h"

namespace corvane {

AdKeyView::AdKeyView(std::shared_ptr<AdConfigService> service, QObject *parent)
    : QObject(parent)
    , service_(std::move(service))
{
    if (service_)
        connect(service_.get(), &AdConfigService::stateChanged, this, &AdKeyView::changed);
    // Connected without a service too, so the built-in title is also read again when the language
    // changes.
    connect(&AppLanguageScope::instance(), &AppLanguageScope::currentChanged, this, &AdKeyView::changed);
}

AdKeyView *AdKeyView::create(QQmlEngine *, QJSEngine *)
{
    return new AdKeyView(serviceForView<AdConfigService>("AdKey"));
}

bool AdKeyView::shown() const
{
    // Only the Hidden status hides the button; a missing service leaves it visible with the
    // built-in title and link.
    return !service_ || service_->status() != AdConfigService::Hidden;
}

bool AdKeyView::loading() const
{
    return service_ && service_->status() == AdConfigService::Loading;
}

QString AdKeyView::title() const
{
    return service_ ? service_->title(appUseRu()) : S::getKeyAd();
}

QString AdKeyView::link() const
{
    return service_ ? service_->link(appUseRu()) : AdConfig::defaultOfferUrl();
}

} // namespace corvane
