#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <utility>

namespace corvane {

// What a server answered, whatever the status.
struct HttpResponse
{
    int statusCode = 0;
    QByteArray reasonPhrase;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Where the answer came from, after redirects.
    QUrl url;

    // The first header of that name (case-insensitive); empty when there is none.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

} // namespace corvane
