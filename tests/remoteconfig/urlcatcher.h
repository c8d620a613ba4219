#pragma once

#include <QDesktopServices>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QUrl>

namespace rctest {

// Takes the place of the system browser (http, https) and of the app stores (their own
// schemes) while it exists, so that nothing is really opened.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    UrlCatcher()
    {
        for (const QString &scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const QString &scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

    static QStringList schemes()
    {
        return { QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("macappstore"),
            QStringLiteral("itms-apps"), QStringLiteral("itms-appss"), QStringLiteral("ms-windows-store"),
            QStringLiteral("appstream"), QStringLiteral("market"), QStringLiteral("ftp"), QStringLiteral("file"),
            QStringLiteral("javascript"), QStringLiteral("corvane") };
    }

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace rctest
