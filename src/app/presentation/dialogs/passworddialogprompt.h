#pragma once

#include "app/services/tunnel/adminpasswordprompt.h"

#include <QUrl>

#include <memory>

namespace corvane {

class AppNavigator;

// Asks for the administrator password with the password dialog, opened over the root
// navigator. Without an attached root nobody can be asked and the answer is none.
class PasswordDialogPrompt : public AdminPasswordPrompt
{
public:
    static const QUrl dialog;

    explicit PasswordDialogPrompt(std::shared_ptr<AppNavigator> navigator);

    QCoro::Task<std::optional<QString>> askAdministratorPassword() override;

private:
    std::shared_ptr<AppNavigator> navigator_;
};

} // namespace corvane
