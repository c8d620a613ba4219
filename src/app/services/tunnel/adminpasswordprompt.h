#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// How the tunnel service asks the user for what it cannot know itself. The interface decides
// how it is drawn; the service only waits for the answer. Registered in the service registry.
class AdminPasswordPrompt
{
public:
    virtual ~AdminPasswordPrompt() = default;

    // Asks for the administrator password: the typed text (which may be empty) on OK, none when
    // the user cancelled or nobody can be asked. Never raises.
    virtual QCoro::Task<std::optional<QString>> askAdministratorPassword() = 0;
};

} // namespace corvane
