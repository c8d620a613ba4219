/*
 * Builds a legal page's address from the configured website base, a language part and a fixed
 * path.
 */
#include "app/presentation/home/legalpages.h"

#include <corvane/buildsettings.h>

namespace corvane {

namespace {
QString websitePage(const char *path, bool useRu)
{
    QString base = QString::fromUtf8(build::websiteUrl);
    // Both "/en" and the path bring their own slash, so a base ending in "//" loses both.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + (useRu ? QString() : QStringLiteral("/en")) + QLatin1String(path);
}
} // namespace

QString LegalPages::privacyPolicyUrl(bool useRu)
{
    return websitePage("/privacy-policy", useRu);
}

QString LegalPages::termsOfServiceUrl(bool useRu)
{
    return websitePage("/terms-of-service", useRu);
}

} // namespace corvane
