#pragma once

#include "app/data/keyvaluestore.h"

#include <QSettings>

#include <memory>

namespace corvane {

// KeyValueStore over QSettings in the platform's native format: a property list on macOS, an
// INI file under ~/.config on Linux. Reads and writes run on a thread of their own, one at a time
// and in the order they were asked for: the stored catalogue can be tens of megabytes, and the
// window keeps drawing while it is written or read back.
//
// INI files keep no types, so on Linux a stored boolean reads back as the text "true" or
// "false" and a one-member list as plain text; the reads below accept those forms.
class SettingsKeyValueStore : public KeyValueStore
{
public:
    // The user's store, named after the product in the build settings.
    SettingsKeyValueStore();
    // A store kept in the given file, still in the native format (tests use a temporary file).
    explicit SettingsKeyValueStore(QString filePath);

    // Where the values are kept.
    QString fileName() const;

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override;

    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> setBool(QString key, bool value) override;
    QCoro::Task<> setStringList(QString key, QStringList value) override;
    QCoro::Task<> remove(QString key) override;

private:
    // QSettings shares one parsed copy of a file between all its handles, so opening one per
    // call costs little and gives every call a fresh error status.
    static std::unique_ptr<QSettings> open(const QString &filePath);
    static std::optional<QVariant> read(const QString &filePath, const QString &key);
    static void write(const QString &filePath, const QString &key, const QVariant &value);
    QCoro::Task<std::optional<QVariant>> readLater(QString key) const;
    QCoro::Task<> writeLater(QString key, QVariant value) const;

    QString filePath_;
};

} // namespace corvane
