/*
 * Reads the licence index and texts from the program's resources on first use and keeps them for
 * the life of the process. QML gets the list without the texts and asks for each text by its
 * position in that list.
 */
#include "app/presentation/settings/osscomponents.h"

#include <QFile>
#include <QVariantMap>

namespace corvane {

namespace {

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QList<OssComponent> load()
{
    QList<OssComponent> components;
    const QString index = readResource(QStringLiteral(":/corvane/licenses/index.tsv"));
    const QStringList lines = index.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        if (fields.size() != 4)
            continue;
        components.append({ fields[0], fields[1], fields[2], fields[3],
            readResource(QStringLiteral(":/corvane/licenses/%1.txt").arg(i)) });
    }
    return components;
}

} // namespace

OpenSourceLicenses::OpenSourceLicenses(QObject *parent)
    : QObject(parent)
{ }

const QList<OssComponent> &OpenSourceLicenses::all()
{
    static const QList<OssComponent> components = load();
    return components;
}

QVariantList OpenSourceLicenses::components() const
{
    QVariantList list;
    // Keeps the order of all(), because a position in this list is the index licenseText()
    // expects.
    for (const OssComponent &c : all())
        list.append(QVariantMap { { QStringLiteral("name"), c.name }, { QStringLiteral("licenseName"), c.licenseName },
            { QStringLiteral("copyright"), c.copyright }, { QStringLiteral("repository"), c.repository } });
    return list;
}

QString OpenSourceLicenses::licenseText(int index)
{
    const QList<OssComponent> &components = all();
    return index >= 0 && index < components.size() ? components[index].licenseText : QString();
}

} // namespace corvane
