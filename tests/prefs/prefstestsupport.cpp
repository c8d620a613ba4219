/*
 * Gives tests a preference file in a folder of its own and an engine for small QML objects. What
 * writes, reads or opens the preference file takes its place from path(), so all of it meets in
 * one file. QmlHarness gathers the engine's warnings from its construction on.
 */
#include "prefstestsupport.h"

#include <QFile>
#include <QQmlComponent>

namespace corvane::testing {

PreferenceFile::PreferenceFile()
{
    EXPECT_TRUE(dir_.isValid());
}

QString PreferenceFile::path() const
{
    return dir_.filePath(QStringLiteral("preferences.conf"));
}

QByteArray PreferenceFile::bytes() const
{
    QFile file(path());
    // A file not written yet reads as empty, the same as one without content.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void PreferenceFile::writeText(const QByteArray &text) const
{
    QFile file(path());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

std::shared_ptr<SettingsKeyValueStore> PreferenceFile::store() const
{
    return std::make_shared<SettingsKeyValueStore>(path());
}

QmlHarness::QmlHarness()
{
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine_, &QQmlEngine::warnings, [this](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            warnings_.append(error.toString());
    });
}

std::unique_ptr<QObject> QmlHarness::create(const QByteArray &qml)
{
    QQmlComponent component(&engine_);
    component.setData(qml, QUrl(QStringLiteral("qrc:/prefs-test/Test.qml")));
    std::unique_ptr<QObject> object(component.create());
    // A null object is still returned after the failure is reported, so callers check it before
    // use.
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

} // namespace corvane::testing
