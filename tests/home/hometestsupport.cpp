/*
 * Gives the UI tests a throwaway settings store and a window that runs QML and takes simulated
 * input. QML text is written to a temporary file and then loaded by URL like any other scene,
 * which also shows the window and waits until it is exposed. Load a scene before looking up items
 * or sending input, because both work on the window's current content.
 */
#include "hometestsupport.h"

#include "app/data/memorycredentialstore.h"

#include <QDir>
#include <QQmlEngine>
#include <QTemporaryFile>
#include <QTest>

namespace hometest {

// The folder is declared before the data source, so it already exists when the file path is built
// here.
Storage::Storage()
    : local(std::make_shared<corvane::LocalDataSource>(
        std::make_shared<corvane::SettingsKeyValueStore>(dir.filePath(QStringLiteral("prefs.ini"))),
        std::make_shared<corvane::MemoryCredentialStore>()))
{ }

// Only preferences carry over, through the shared file; the credential store is a new, empty one.
std::shared_ptr<corvane::LocalDataSource> Storage::reopen() const
{
    return std::make_shared<corvane::LocalDataSource>(
        std::make_shared<corvane::SettingsKeyValueStore>(dir.filePath(QStringLiteral("prefs.ini"))),
        std::make_shared<corvane::MemoryCredentialStore>());
}

Scene::Scene()
{
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.resize(480, 820);
    // The root item is stretched to the window, so a width or height set in the QML does not last.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
}

QQuickItem *Scene::load(const QByteArray &qml)
{
    // setSource wants a file; the module's types resolve through the default import path.
    static int counter = 0;
    // The view owns the file, which keeps it on disk until the view goes; a QTemporaryFile deletes
    // its file when destroyed.
    QTemporaryFile *file
        = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/XXXXXX-scene%1.qml").arg(++counter), &view);
    EXPECT_TRUE(file->open());
    file->write(qml);
    // The engine opens the file by name, so buffered bytes must be written out first.
    file->flush();
    return loadUrl(QUrl::fromLocalFile(file->fileName()));
}

QQuickItem *Scene::loadUrl(const QUrl &url)
{
    view.setSource(url);
    QStringList errors;
    for (const QQmlError &error : view.errors())
        errors.append(error.toString());
    // Not an ASSERT, which cannot be used in a function that returns a value; callers check the
    // returned root for null.
    EXPECT_EQ(view.status(), QQuickView::Ready) << errors.join(u'\n').toStdString();
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    return view.rootObject();
}

namespace {
// Through the visual tree, so that items made by repeaters and loaders are found and pages
// already taken off screen are not.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    // Depth first, parent before children: with duplicate names the first match wins.
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}
} // namespace

QQuickItem *Scene::find(const char *objectName) const
{
    return root() == nullptr ? nullptr : findItem(root(), QString::fromLatin1(objectName));
}

void Scene::click(QQuickItem *item)
{
    // The click goes to the window at scene coordinates, so an item covering that point would
    // receive it. An item at (20, 20) sized 120 by 40 is clicked at (80, 40).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void Scene::type(const char *text)
{
    for (const char *c = text; *c != 0; ++c)
        QTest::keyClick(&view, *c);
}

} // namespace hometest
