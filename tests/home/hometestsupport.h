#pragma once

#include "app/data/localdatasource.h"
#include "app/data/settingskeyvaluestore.h"

#include <QByteArray>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace hometest {

// Preferences in a real settings file inside a temporary folder; secrets in memory.
struct Storage
{
    Storage();
    // A second data source over the same file, as the next start of the program would read it.
    std::shared_ptr<corvane::LocalDataSource> reopen() const;

    QTemporaryDir dir;
    std::shared_ptr<corvane::LocalDataSource> local;
};

// A window with one QML item of the Corvane module in it.
class Scene
{
public:
    Scene();
    // Creates `qml` (which imports what it needs) as the window's content; fails on errors.
    QQuickItem *load(const QByteArray &qml);
    // Loads a file of the module by URL.
    QQuickItem *loadUrl(const QUrl &url);
    QQuickItem *root() const { return view.rootObject(); }
    QQuickItem *find(const char *objectName) const;
    // Clicks the middle of `item`.
    void click(QQuickItem *item);
    // Types plain ASCII text into the focused item.
    void type(const char *text);

    QQuickView view;
};

} // namespace hometest
