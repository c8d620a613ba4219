/*
 * Builds flag addresses from a base, taking the first setting that is not blank, and a country
 * code.
 */
#include "app/presentation/home/flagurl.h"

#include <corvane/buildsettings.h>

namespace corvane {

QString flagBaseUrl()
{
    QString base = qEnvironmentVariable("CORVANE_FLAG_BASE_URL").trimmed();
    if (base.isEmpty())
        base = QString::fromUtf8(build::flagBaseUrl).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("qrc:/corvane/flags");
    // Turns "a/b//" into "a/b", as flagUrl() adds its own slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QUrl flagUrl(const QString &countryCode, const QString &base)
{
    const QString code = countryCode.trimmed().toLower();
    if (code.isEmpty())
        return {};
    // " DE " ends as "de.svg", while "a/b" becomes "a%2fb.svg" and stays one segment.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(code));
    return QUrl(base + u'/' + segment + QStringLiteral(".svg"), QUrl::StrictMode);
}

} // namespace corvane
