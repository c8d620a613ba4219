/*
 * Builds the row's texts once from a selection state, so a later change of state or language needs
 * a new view.
 */
#include "app/presentation/home/currentserverview.h"

#include "app/core/applanguage.h"
#include "app/core/stringstable.h"

namespace corvane {

CurrentServerView CurrentServerView::of(const ServerSelectionState &state)
{
    const bool fastest = state.isFastest();
    // Either source may be empty. "Fastest" without a known target then shows the general caption,
    // the name from S::fastest() and no id.
    const std::optional<Server> shown = fastest ? state.fastestTarget() : state.selectedServer();

    CurrentServerView view;
    if (fastest && shown)
        view.caption_ = appUseRu() ? QStringLiteral("Самый быстрый") : QStringLiteral("Fastest");
    else
        view.caption_ = S::currentServer();
    view.caption_ = view.caption_.toUpper();
    if (shown) {
        view.serverId_ = shown->id();
        view.countryCode_ = shown->countryCode();
        view.name_ = shown->name();
    } else {
        view.name_ = S::fastest();
    }
    return view;
}

} // namespace corvane
