/*
 * Turns the remote JSON text into an AdConfig and picks the title and link for a language. Parsing
 * is all or nothing: one unusable field throws AdConfigFormatError, so no partly filled
 * configuration gets out. Blank texts pass the parser and are replaced only when title() or link()
 * is asked.
 */
#include "app/services/ads/adconfig.h"

#include "app/text/stringstable.h"
#include "base/untrustedjson.h"

#include <corvane/buildsettings.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// A missing key and a JSON null both give nullopt, while a value of another type, such as the
// number 5, throws.
std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw AdConfigFormatError(std::string("\"") + key + "\" is not a string");
    return value.toString();
}

QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

AdConfig AdConfig::fromJson(const QString &json)
{
    const QByteArray bytes = json.toUtf8();
    // Measured on the raw bytes before QJsonDocument sees them, so text nested too deep is refused
    // unparsed.
    if (UntrustedJson::nestsDeeperThan(std::string_view(bytes.constData(), size_t(bytes.size()))))
        throw AdConfigFormatError("nested too deep");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw AdConfigFormatError("not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw AdConfigFormatError("not a JSON object");
    const QJsonObject object = document.object();

    // Unlike the texts, this flag has no default: a missing key, the number 1 and a quoted "true"
    // all throw.
    const QJsonValue show = object.value(QLatin1String("show"));
    if (!show.isBool())
        throw AdConfigFormatError("\"show\" is missing or not a boolean");

    AdConfig config;
    config.show = show.toBool();
    config.titleRu = optionalText(object, "title_ru");
    config.titleEn = optionalText(object, "title_en");
    config.linkRu = optionalText(object, "link_ru");
    config.linkEn = optionalText(object, "link_en");
    return config;
}

// The other language is not tried: with useRu set and only titleEn filled, the result is
// S::getKeyAd().
QString AdConfig::title(bool useRu) const
{
    const QString text = trimmedOrEmpty(useRu ? titleRu : titleEn);
    return text.isEmpty() ? S::getKeyAd() : text;
}

QString AdConfig::link(bool useRu) const
{
    const QString text = trimmedOrEmpty(useRu ? linkRu : linkEn);
    return text.isEmpty() ? defaultOfferUrl() : text;
}

QString AdConfig::defaultOfferUrl()
{
    return QString::fromUtf8(build::offerUrl);
}

} // namespace corvane
