#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// Opens web addresses in the system browser. Addresses come from the remote configuration, so
// only http and https with a host are handed over; anything else (an empty text, a file or a
// custom scheme) opens nothing and gives false. An update's address may also be an app store's
// own link (macappstore://, itms-apps://, ...), but never plain http.
// In QML: the singleton `LinkOpener`, `LinkOpener.open(url)`, `LinkOpener.openUpdate(url)`.
class LinkOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The built-in page where keys are obtained.
    Q_PROPERTY(QString defaultOfferUrl READ defaultOfferUrl CONSTANT)

public:
    explicit LinkOpener(QObject *parent = nullptr);

    // True when the platform accepted the address.
    Q_INVOKABLE bool open(const QString &address) const { return openExternal(address); }
    static bool openExternal(const QString &address);
    // An update's address: https, or one of the store schemes. True when the platform took it.
    Q_INVOKABLE bool openUpdate(const QString &address) const { return openUpdateAddress(address); }
    static bool openUpdateAddress(const QString &address);
    static bool isUpdateAddress(const QString &address);
    static QString defaultOfferUrl();
};

} // namespace corvane
