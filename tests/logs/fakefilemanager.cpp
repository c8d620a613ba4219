// Stands in for the desktop's file manager on a session bus: owns org.freedesktop.FileManager1,
// answers ShowItems, and writes each call (the URIs, one a line) to the file given as argument,
// together with the content of each local file as it was at the call.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QFile>
#include <QUrl>

#include <cstdio>

class FileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManager(QString out)
        : out_(std::move(out))
    { }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        QFile file(out_);
        if (!file.open(QIODevice::Append))
            return;
        for (const QString &uri : uris) {
            file.write("uri " + uri.toUtf8() + '\n');
            QFile shown(QUrl(uri).toLocalFile());
            if (shown.open(QIODevice::ReadOnly))
                file.write(shown.readAll());
        }
    }
    void ShowFolders(const QStringList &, const QString &) { }
    void ShowItemProperties(const QStringList &, const QString &) { }

private:
    QString out_;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    FileManager manager(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots))
        return 3;
    if (!bus.registerService(QStringLiteral("org.freedesktop.FileManager1")))
        return 4;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "fakefilemanager.moc"
