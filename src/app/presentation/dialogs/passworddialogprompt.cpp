/*
 * Shows the password dialog as a modal and turns its answer into an optional text. A missing root,
 * a failed dialog and a cancel all give nullopt, so callers cannot tell them apart.
 */
#include "app/presentation/dialogs/passworddialogprompt.h"

#include "base/logservice.h"
#include "app/services/navigation/appnavigator.h"

namespace corvane {

const QUrl PasswordDialogPrompt::dialog(QStringLiteral("qrc:/qt/qml/Corvane/qml/dialogs/SudoPasswordDialog.qml"));

PasswordDialogPrompt::PasswordDialogPrompt(std::shared_ptr<AppNavigator> navigator)
    : navigator_(std::move(navigator))
{ }

QCoro::Task<std::optional<QString>> PasswordDialogPrompt::askAdministratorPassword()
{
    const std::shared_ptr<AppNavigator> navigator = navigator_;
    if (!navigator || !navigator->attached())
        co_return std::nullopt;
    QVariant result;
    std::exception_ptr failure;
    try {
        // A local copy is moved from, since `dialog` is a shared constant.
        QUrl url(dialog);
        result = co_await navigator->showModal(std::move(url));
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is logged and ends here as "no password" instead of reaching the caller.
    if (failure) {
        logger().error(lc::ui, QStringLiteral("Error showing sudo password dialog"), ErrorInfo::fromException(failure),
            StackTrace::current());
        co_return std::nullopt;
    }
    // Cancel answers with null or nothing; OK with the field's text, which may be empty.
    if (!result.isValid() || result.isNull() || result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    // An empty text is still an answer, distinct from nullopt.
    co_return result.toString();
}

} // namespace corvane
