#pragma once

#include "app/data/keyvaluestore.h"

#include <QSettings>

#include <memory>

namespace corvane {

// KeyValueStore over QSettings in the platform's native format: a property list on macOS, an
// INI file under ~/.config on Linux. The calls complete at once.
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
    std::unique_ptr<QSettings> open() const;
    std::optional<QVariant> read(const QString &key) const;
    void write(const QString &key, const QVariant &value) const;

    QString filePath_;
};

} // namespace corvane
