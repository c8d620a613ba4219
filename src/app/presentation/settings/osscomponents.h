#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// One piece of open-source software the program ships, with the notice its licence asks for.
struct OssComponent
{
    QString name;
    QString licenseName;
    QString copyright;
    QString repository;
    QString licenseText;
};

// The shipped components, Xray-core first, as the build collected them from the installed
// licence texts. In QML: the singleton `OpenSourceLicenses`.
class OpenSourceLicenses : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Maps of name, licenseName, copyright and repository; the texts are read one at a time.
    Q_PROPERTY(QVariantList components READ components CONSTANT)

public:
    explicit OpenSourceLicenses(QObject *parent = nullptr);

    static const QList<OssComponent> &all();

    QVariantList components() const;
    // Empty for an index out of range.
    Q_INVOKABLE static QString licenseText(int index);
};

} // namespace corvane
