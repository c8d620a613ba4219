/*
 * Keeps preferences in QSettings and does the file work on a single background thread. Each getter
 * awaits readLater and then checks the type of what came back; each setter, and remove, awaits
 * writeLater. Both queue a job that opens its own QSettings handle, so a status error belongs to
 * that one operation and is thrown as PreferenceError. A value of an unexpected type is thrown as
 * PreferenceTypeError.
 */
#include "app/data/settingskeyvaluestore.h"

#include "app/data/backgroundwork.h"

#include <corvane/buildsettings.h>

#include <QCoro/QCoroFuture>
#include <QThreadPool>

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

// Marked noreturn because getBool and getStringList end in this call without returning a value
// after it.
[[noreturn]] void throwWrongType(const QString &key, const char *wanted, const QVariant &value)
{
    throw PreferenceTypeError(QStringLiteral("Preference \"%1\" holds a %2, not a %3")
                              .arg(key, QString::fromLatin1(value.metaType().name()), QString::fromLatin1(wanted))
                              .toStdString());
}

// One thread for every store: operations run in the order they were given, so a read always
// sees the writes asked for before it.
QThreadPool &storeThread()
{
    static QThreadPool pool;
    // The static initialiser runs once, so the pool is set up before its first job. The limit of
    // one thread is what keeps the order, and an expiry of -1 keeps that thread alive between
    // jobs.
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

SettingsKeyValueStore::SettingsKeyValueStore() = default;

SettingsKeyValueStore::SettingsKeyValueStore(QString filePath)
    : filePath_(std::move(filePath))
{
}

QString SettingsKeyValueStore::fileName() const
{
    // Opens the settings on the calling thread, not on the store's.
    return open(filePath_)->fileName();
}

std::unique_ptr<QSettings> SettingsKeyValueStore::open(const QString &filePath)
{
    // An empty path stands for the user's own store.
    if (!filePath.isEmpty())
        return std::make_unique<QSettings>(filePath, QSettings::NativeFormat);
    const QString name = QString::fromUtf8(build::appName);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

std::optional<QVariant> SettingsKeyValueStore::read(const QString &filePath, const QString &key)
{
    auto settings = open(filePath);
    if (settings->status() != QSettings::NoError)
        throw PreferenceError(
            QStringLiteral("Reading preference \"%1\" failed: %2").arg(key, statusText(settings->status())).toStdString());
    // A missing key gives none, while a key that holds an invalid value gives a QVariant that is
    // not valid. getStringList relies on the difference.
    if (!settings->contains(key))
        return std::nullopt;
    return settings->value(key);
}

void SettingsKeyValueStore::write(const QString &filePath, const QString &key, const QVariant &value)
{
    auto settings = open(filePath);
    // An invalid QVariant is the request to delete the key; remove() below sends one.
    if (value.isValid())
        settings->setValue(key, value);
    else
        settings->remove(key);
    // setValue only changes the copy in memory. Without sync() the status would not yet tell
    // whether the file could be written.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw PreferenceError(
            QStringLiteral("Writing preference \"%1\" failed: %2").arg(key, statusText(settings->status())).toStdString());
}

// Named futures and tasks: g++ 12 destroys temporaries of a co_await expression twice.
QCoro::Task<std::optional<QVariant>> SettingsKeyValueStore::readLater(QString key) const
{
    // The job takes copies of the path and the key, so it does not reach into this object from the
    // other thread.
    QCoro::Task<std::optional<QVariant>> reading
        = BackgroundWork::result(storeThread(), [path = filePath_, key] { return read(path, key); });
    std::optional<QVariant> value = co_await std::move(reading);
    co_return value;
}

QCoro::Task<> SettingsKeyValueStore::writeLater(QString key, QVariant value) const
{
    QFuture<void> writing
        = BackgroundWork::run(storeThread(), [path = filePath_, key, value] { write(path, key, value); });
    co_await writing;
}

QCoro::Task<std::optional<QString>> SettingsKeyValueStore::getString(QString key)
{
    // The key is passed as a copy, since the error message below still needs it.
    const auto value = co_await readLater(key);
    if (!value)
        co_return std::nullopt;
    if (value->metaType().id() != QMetaType::QString)
        throwWrongType(key, "string", *value);
    co_return value->toString();
}

QCoro::Task<std::optional<bool>> SettingsKeyValueStore::getBool(QString key)
{
    const auto value = co_await readLater(key);
    if (!value)
        co_return std::nullopt;
    if (value->metaType().id() == QMetaType::Bool)
        co_return value->toBool();
    // The text must match exactly: "True" or "1" ends in the type error.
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
    const auto value = co_await readLater(key);
    if (!value)
        co_return std::nullopt;
    // An empty list is written as "@Invalid()" and reads back as an invalid value.
    if (!value->isValid())
        co_return QStringList{};
    switch (value->metaType().id()) {
    case QMetaType::QStringList:
        co_return value->toStringList();
    // A list of one comes back from an INI file as its bare member, so the text "a" becomes the
    // list ["a"]. A value stored with setString reads the same way.
    case QMetaType::QString:
        co_return QStringList{value->toString()};
    case QMetaType::QVariantList: {
        QStringList list;
        // One member that is not a string fails the whole read; nothing is converted or dropped.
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
    co_await writeLater(key, QVariant(value));
}

QCoro::Task<> SettingsKeyValueStore::setBool(QString key, bool value)
{
    co_await writeLater(key, QVariant(value));
}

QCoro::Task<> SettingsKeyValueStore::setStringList(QString key, QStringList value)
{
    // A QVariant made from an empty list is still valid, so write() stores it and does not remove
    // the key.
    co_await writeLater(key, QVariant(value));
}

QCoro::Task<> SettingsKeyValueStore::remove(QString key)
{
    co_await writeLater(key, QVariant());
}

} // namespace corvane
