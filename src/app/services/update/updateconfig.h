#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace corvane {

// A value of "update_config_key" that is not a JSON object of the expected types.
class UpdateConfigFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The update policy as the remote configuration states it. Every key is optional; the texts
// default to Russian because the remote value is expected to carry its own.
struct UpdateConfig
{
    bool isMandatory = false;
    QString dialogTitle = QStringLiteral("Необходимо обновиться");
    QString acceptButtonText = QStringLiteral("Обновить");
    QString cancelButtonText = QStringLiteral("Позже");
    QString dialogBodyText;
    QString version;
    std::optional<QString> acceptButtonUrl;
    std::optional<QString> acceptButtonUrlAndroid;
    std::optional<QString> acceptButtonUrlIos;
    std::optional<QString> acceptButtonUrlMacos;
    std::optional<QString> acceptButtonUrlWindows;

    // Throws UpdateConfigFormatError when `json` is not an object or a key has the wrong type.
    // A null member counts as absent.
    static UpdateConfig fromJson(const QString &json);

    // The macOS address, else the general one; the empty text when neither is set.
    QString resolveStoreUrl() const;

    // What the dialog shows: title, body, acceptText, cancelText, mandatory, storeUrl.
    QVariantMap toDialogProperties() const;

    bool operator==(const UpdateConfig &) const = default;
};

} // namespace corvane
