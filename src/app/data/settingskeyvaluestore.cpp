#include "app/data/settingskeyvaluestore.h"

#include <corvane/buildsettings.h>

namespace corvane {

namespace {

QString statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return QStringLiteral("no error");
    case QSettings::AccessError:
        return QStringLiteral("the settings file cannot be read or written");
    case QSettings::FormatError:
        return QStringLiteral("the settings file is malformed");
    }
    return QStringLiteral("unknown error");
}

[[noreturn]] void throwWrongType(const QString &key, const char *wanted, const QVariant &value)
{
    throw PreferenceError(QStringLiteral("Preference \"%1\" holds a %2, not a %3")
                              .arg(key, QString::fromLatin1(value.metaType().name()), QString::fromLatin1(wanted))
                              .toStdString());
}

} // namespace

SettingsKeyValueStore::SettingsKeyValueStore() = default;

SettingsKeyValueStore::SettingsKeyValueStore(QString filePath)
    : filePath_(std::move(filePath))
{
}

QString SettingsKeyValueStore::fileName() const
{
    return open()->fileName();
}

std::unique_ptr<QSettings> SettingsKeyValueStore::open() const
{
    if (!filePath_.isEmpty())
        return std::make_unique<QSettings>(filePath_, QSettings::NativeFormat);
    const QString name = QString::fromUtf8(build::appName);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

std::optional<QVariant> SettingsKeyValueStore::read(const QString &key) const
{
    auto settings = open();
    if (settings->status() != QSettings::NoError)
        throw PreferenceError(
            QStringLiteral("Reading preference \"%1\" failed: %2").arg(key, statusText(settings->status())).toStdString());
    if (!settings->contains(key))
        return std::nullopt;
    return settings->value(key);
}

void SettingsKeyValueStore::write(const QString &key, const QVariant &value) const
{
    auto settings = open();
    if (value.isValid())
        settings->setValue(key, value);
    else
        settings->remove(key);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw PreferenceError(
            QStringLiteral("Writing preference \"%1\" failed: %2").arg(key, statusText(settings->status())).toStdString());
}

QCoro::Task<std::optional<QString>> SettingsKeyValueStore::getString(QString key)
{
    const auto value = read(key);
    if (!value)
        co_return std::nullopt;
    if (value->metaType().id() != QMetaType::QString)
        throwWrongType(key, "string", *value);
    co_return value->toString();
}

QCoro::Task<std::optional<bool>> SettingsKeyValueStore::getBool(QString key)
{
    const auto value = read(key);
    if (!value)
        co_return std::nullopt;
    if (value->metaType().id() == QMetaType::Bool)
        co_return value->toBool();
    if (value->metaType().id() == QMetaType::QString) {
        const QString text = value->toString();
        if (text == u"true")
            co_return true;
        if (text == u"false")
            co_return false;
    }
    throwWrongType(key, "boolean", *value);
}

QCoro::Task<std::optional<QStringList>> SettingsKeyValueStore::getStringList(QString key)
{
    const auto value = read(key);
    if (!value)
        co_return std::nullopt;
    // An empty list is written as "@Invalid()" and reads back as an invalid value.
    if (!value->isValid())
        co_return QStringList{};
    switch (value->metaType().id()) {
    case QMetaType::QStringList:
        co_return value->toStringList();
    case QMetaType::QString:
        co_return QStringList{value->toString()};
    case QMetaType::QVariantList: {
        QStringList list;
        for (const QVariant &item : value->toList()) {
            if (item.metaType().id() != QMetaType::QString)
                throwWrongType(key, "list of strings", *value);
            list.append(item.toString());
        }
        co_return list;
    }
    default:
        throwWrongType(key, "list of strings", *value);
    }
}

QCoro::Task<> SettingsKeyValueStore::setString(QString key, QString value)
{
    write(key, QVariant(value));
    co_return;
}

QCoro::Task<> SettingsKeyValueStore::setBool(QString key, bool value)
{
    write(key, QVariant(value));
    co_return;
}

QCoro::Task<> SettingsKeyValueStore::setStringList(QString key, QStringList value)
{
    write(key, QVariant(value));
    co_return;
}

QCoro::Task<> SettingsKeyValueStore::remove(QString key)
{
    write(key, QVariant());
    co_return;
}

} // namespace corvane
