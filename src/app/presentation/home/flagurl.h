#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// Where country flags come from: CORVANE_FLAG_BASE_URL when set, else the build setting, else
// the flags bundled with the program ("qrc:/corvane/flags"). No trailing slash.
QString flagBaseUrl();

// The flag of a country code: base + "/" + code in lower case + ".svg". Empty for a code that is
// blank after trimming, so that nothing is requested. The code comes from server names, so it
// is percent-encoded as one path segment and cannot point anywhere else.
QUrl flagUrl(const QString &countryCode, const QString &base = flagBaseUrl());

} // namespace corvane
