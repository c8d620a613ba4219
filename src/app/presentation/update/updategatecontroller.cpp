/*
 * Turns the state of UpdateConfigService into a kind for QML and shows the update dialog through
 * AppNavigator. A state change runs rebuild, which schedules tryOpen for a later turn of the event
 * loop; tryOpen either waits for the navigator to attach or starts the open coroutine, which ends
 * in rebuild again. dialogDue is asked both when scheduling and when opening, because the state
 * can change in between.
 */
#include "app/presentation/update/updategatecontroller.h"

#include "base/async.h"
#include "app/presentation/viewbridge.h"
#include "base/logservice.h"
#include "app/services/navigation/appnavigator.h"
#include "app/services/update/updateconfigservice.h"

#include <QTimer>

namespace corvane {

const QUrl UpdateGateController::defaultDialog(
    QStringLiteral("qrc:/qt/qml/Corvane/qml/update/UpdateRequiredDialog.qml"));

namespace {
UpdateGateController::Kind kindOf(const UpdateConfigUiState &state)
{
    if (std::holds_alternative<UpdateConfigIdle>(state))
        return UpdateGateController::Kind::Pending;
    if (const auto *required = std::get_if<UpdateConfigRequired>(&state))
        return required->config.isMandatory ? UpdateGateController::Kind::Mandatory
                                            : UpdateGateController::Kind::Optional;
    // States other than idle and required all count as no update.
    return UpdateGateController::Kind::None;
}
} // namespace

UpdateGateController::UpdateGateController(QObject *parent)
    : QObject(parent)
    , service_(serviceForView<UpdateConfigService>("UpdateGateController"))
    , navigator_(serviceForView<AppNavigator>("UpdateGateController"))
{
    // Without the service the gate only shows its content.
    if (service_)
        connect(service_.get(), &UpdateConfigService::stateChanged, this, &UpdateGateController::rebuild);
}

UpdateGateController::Kind UpdateGateController::kind() const
{
    return kind_;
}

void UpdateGateController::setDialog(const QUrl &dialog)
{
    if (dialog_ == dialog)
        return;
    dialog_ = dialog;
    Q_EMIT dialogChanged();
}

void UpdateGateController::componentComplete()
{
    // The constructor only subscribes to later changes, so the state the service already holds is
    // picked up here, once QML has set the initial properties such as dialog.
    rebuild();
}

std::optional<UpdateConfig> UpdateGateController::dialogDue() const
{
    if (!service_ || showing_)
        return std::nullopt;
    const auto *required = std::get_if<UpdateConfigRequired>(&service_->state());
    if (required == nullptr)
        return std::nullopt;
    // Dismissal silences optional updates only: if the configuration later becomes mandatory, the
    // dialog is due again although dismissed_ is still true.
    if (dismissed_ && !required->config.isMandatory)
        return std::nullopt;
    return required->config;
}

void UpdateGateController::rebuild()
{
    const Kind kind = service_ ? kindOf(service_->state()) : Kind::Pending;
    if (kind != kind_) {
        kind_ = kind;
        Q_EMIT kindChanged();
    }
    // Several rebuilds before the timer fires share one attempt, so a burst of state changes does
    // not queue a burst of openings.
    if (!dialogDue() || openScheduled_)
        return;
    // After the current frame, and only if it is still due then.
    openScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before tryOpen, so that a rebuild from here on can schedule the next attempt.
        openScheduled_ = false;
        tryOpen();
    });
}

void UpdateGateController::tryOpen()
{
    const std::optional<UpdateConfig> config = dialogDue();
    if (!config)
        return;
    const std::shared_ptr<AppNavigator> navigator = navigator_;
    if (!navigator)
        return;
    if (!navigator->attached()) {
        // The root navigator is not built yet: try again once it is.
        if (!waitForNavigator_)
            waitForNavigator_ = connect(navigator.get(), &AppNavigator::attachedChanged, this, [this] {
                // One wait per connection: clearing the handle lets a later tryOpen connect again.
                // Going through rebuild has dialogDue checked anew instead of opening with an old
                // configuration.
                disconnect(waitForNavigator_);
                waitForNavigator_ = {};
                rebuild();
            });
        return;
    }
    fireAndForget(open(QPointer<UpdateGateController>(this), *config));
}

// The coroutine can outlive the controller while the dialog is up, so it is static, holds the
// controller through a QPointer and takes its own copy of the configuration.
QCoro::Task<> UpdateGateController::open(QPointer<UpdateGateController> self, UpdateConfig config)
{
    if (!self || self->showing_)
        co_return;
    const std::shared_ptr<AppNavigator> navigator = self->navigator_;
    const QUrl dialog = self->dialog_;
    // Set before the first suspension, so that dialogDue refuses a second dialog while this one is
    // open.
    self->setShowing(true);
    try {
        QVariantMap properties { { QStringLiteral("config"), config.toDialogProperties() } };
        const QVariant result = co_await navigator->showModal(dialog, properties);
        Q_UNUSED(result);
    } catch (...) {
        logger().warning(
            lc::update, QStringLiteral("Failed to show update dialog"), ErrorInfo::fromCurrentException(), StackTrace::current());
    }
    // The controller may have been destroyed during the wait; from here on its members are needed
    // again.
    if (!self)
        co_return;
    // The order matters: dismissed_ is set before showingChanged goes out, and showing_ must be
    // false before rebuild, or dialogDue would find nothing due.
    if (!config.isMandatory)
        self->setDismissed(true);
    self->setShowing(false);
    // A mandatory dialog is due again at once, so it comes back.
    self->rebuild();
}

void UpdateGateController::setShowing(bool showing)
{
    if (showing_ == showing)
        return;
    showing_ = showing;
    Q_EMIT showingChanged();
}

void UpdateGateController::setDismissed(bool dismissed)
{
    if (dismissed_ == dismissed)
        return;
    dismissed_ = dismissed;
    Q_EMIT dismissedChanged();
}

} // namespace corvane
