#pragma once

#include <QString>

namespace corvane {

// The product website's legal pages, by language: "/privacy-policy" and "/terms-of-service"
// for Russian, under "/en" otherwise. Shared by the privacy footer and the settings page.
class LegalPages
{
public:
    static QString privacyPolicyUrl(bool useRu);
    static QString termsOfServiceUrl(bool useRu);
};

} // namespace corvane
