#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// Opens web addresses in the system browser. Addresses come from the remote configuration, so
// only http and https with a host are handed over; anything else (an empty text, a file or a
// custom scheme) opens nothing and gives false.
// In QML: the singleton `LinkOpener`, `LinkOpener.open(url)`.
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
    static QString defaultOfferUrl();
};

} // namespace corvane
