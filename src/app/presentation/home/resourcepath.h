#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// The path a picture's source names for QFile: "qrc:/a/b.png" and ":/a/b.png" are the same
// resource; local files are read by path.
inline QString resourcePath(const QUrl &source)
{
    if (source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + source.path();
    if (source.isLocalFile())
        return source.toLocalFile();
    return source.toString();
}

} // namespace corvane
