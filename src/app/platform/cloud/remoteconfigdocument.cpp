#include "app/platform/cloud/remoteconfigdocument.h"

#include "base/untrustedjson.h"
#include "app/platform/cloud/clouderror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// Members that are not strings are kept as their compact JSON text, so an operator who writes a
// nested object instead of an escaped string still gets the same value; null means no value.
QHash<QString, QString> valuesOf(const QJsonObject &object)
{
    QHash<QString, QString> values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString())
            values.insert(it.key(), value.toString());
        else if (value.isBool())
            values.insert(it.key(), value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (value.isDouble())
            values.insert(it.key(), QString::number(value.toDouble(), 'g', 17));
        else if (value.isObject())
            values.insert(it.key(), QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
        else if (value.isArray())
            values.insert(it.key(), QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    }
    return values;
}

} // namespace

QHash<QString, QString> RemoteConfigDocument::parse(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    if (UntrustedJson::nestsDeeperThan(std::string_view(body.constData(), size_t(body.size()))))
        throw CloudError("the remote configuration nests too deep");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw CloudError("the remote configuration is not a JSON object");
    return valuesOf(document.object());
}

} // namespace corvane
