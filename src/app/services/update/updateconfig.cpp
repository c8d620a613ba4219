/*
 * Reads the update policy from JSON text and prepares it for the dialog. fromJson checks the
 * nesting depth and the syntax, then copies known keys over a default-built config; the first
 * value of a wrong type ends the reading with an exception. resolveStoreUrl then reduces the
 * stored addresses to one, which toDialogProperties passes on with the texts.
 */
#include "app/services/update/updateconfig.h"

#include "base/untrustedjson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// An absent or null key leaves `into` untouched, which is how the defaults of UpdateConfig
// survive. An empty string is a value and does replace the default.
void readText(const QJsonObject &object, const char *key, QString &into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return;
    if (!value.isString())
        throw UpdateConfigFormatError(std::string("\"") + key + "\" is not a string");
    into = value.toString();
}

// Leaves `into` unset for an absent or null key, while "" gives a set but empty optional. The type
// check is left to readText.
void readOptionalText(const QJsonObject &object, const char *key, std::optional<QString> &into)
{
    QString text;
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return;
    readText(object, key, text);
    into = text;
}

} // namespace

UpdateConfig UpdateConfig::fromJson(const QString &json)
{
    const QByteArray bytes = json.toUtf8();
    // The depth is checked on the raw bytes, before the parser sees them.
    if (UntrustedJson::nestsDeeperThan(std::string_view(bytes.constData(), size_t(bytes.size()))))
        throw UpdateConfigFormatError("nested too deep");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw UpdateConfigFormatError("not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw UpdateConfigFormatError("not a JSON object");
    const QJsonObject object = document.object();

    // Filled locally, so a throw further down never hands the caller a half-read config.
    UpdateConfig config;
    const QJsonValue mandatory = object.value(QLatin1String("is_mandatory"));
    if (!mandatory.isUndefined() && !mandatory.isNull()) {
        if (!mandatory.isBool())
            throw UpdateConfigFormatError("\"is_mandatory\" is not a boolean");
        config.isMandatory = mandatory.toBool();
    }
    readText(object, "dialog_title", config.dialogTitle);
    readText(object, "accept_button_text", config.acceptButtonText);
    readText(object, "cancel_button_text", config.cancelButtonText);
    readText(object, "dialog_body_text", config.dialogBodyText);
    readText(object, "version", config.version);
    readOptionalText(object, "accept_button_url", config.acceptButtonUrl);
    readOptionalText(object, "accept_button_url_android", config.acceptButtonUrlAndroid);
    readOptionalText(object, "accept_button_url_ios", config.acceptButtonUrlIos);
    readOptionalText(object, "accept_button_url_macos", config.acceptButtonUrlMacos);
    readOptionalText(object, "accept_button_url_windows", config.acceptButtonUrlWindows);
    return config;
}

QString UpdateConfig::resolveStoreUrl() const
{
    // An empty address counts as missing: with "" for macOS and a general address set, the general
    // one is returned.
    if (acceptButtonUrlMacos && !acceptButtonUrlMacos->isEmpty())
        return *acceptButtonUrlMacos;
    if (acceptButtonUrl && !acceptButtonUrl->isEmpty())
        return *acceptButtonUrl;
    return QString();
}

QVariantMap UpdateConfig::toDialogProperties() const
{
    return {
        { QStringLiteral("title"), dialogTitle },
        { QStringLiteral("body"), dialogBodyText },
        { QStringLiteral("acceptText"), acceptButtonText },
        { QStringLiteral("cancelText"), cancelButtonText },
        { QStringLiteral("mandatory"), isMandatory },
        { QStringLiteral("storeUrl"), resolveStoreUrl() },
    };
}

} // namespace corvane
