#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace corvane {

// A value of "ad_config_key" that cannot be used: not a JSON object, "show" missing or not a
// boolean, or a title or link that is not a string.
class AdConfigFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The get-a-key button as the remote configuration describes it.
struct AdConfig
{
    bool show = false;
    std::optional<QString> titleRu;
    std::optional<QString> titleEn;
    std::optional<QString> linkRu;
    std::optional<QString> linkEn;

    // Throws AdConfigFormatError. A null title or link counts as absent.
    static AdConfig fromJson(const QString &json);

    // The title for the language, trimmed; the "get a key" text of the current language when
    // it is absent or blank.
    QString title(bool useRu) const;
    // The link for the language, trimmed; the built-in offer address when absent or blank.
    QString link(bool useRu) const;

    static QString defaultOfferUrl();

    bool operator==(const AdConfig &) const = default;
};

} // namespace corvane
