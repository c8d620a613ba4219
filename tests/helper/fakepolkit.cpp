// A stand-in for polkitd on a test's private bus: org.freedesktop.PolicyKit1 with the real
// CheckAuthorization signature. It answers per action as <dir>/polkit-rules says (lines
// "<action id> allow|deny|challenge|error|hold", "*" for any other action; nothing means deny),
// and appends what it was asked to <dir>/polkit-requests.jsonl. Held requests are answered once
// the rules say something else.
//
// Usage: corvane_fake_polkit <bus address> <dir>; prints "ready" once it owns its name.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

namespace {

// Answers authorization requests on a D-Bus connection from a rules file that a test can rewrite
// while the process runs. handleMessage unpacks a request, logs it, looks up the verdict and
// either replies at once or parks the request in held_; a timer looks the parked ones up again and
// answers them through the same answer(). The rules are read afresh at each lookup, so nothing is
// cached. Calls and timer both run in the one event loop, so held_ needs no lock.
class FakeAuthority : public QDBusVirtualObject
{
public:
    explicit FakeAuthority(QString dir)
        : dir_(std::move(dir))
    {
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { releaseHeld(); });
        poll_.start(50);
    }

    QString introspect(const QString &) const override { return {}; }

    // Returning true tells Qt the message is taken care of, even when the reply comes later; false
    // leaves it to Qt's own handling.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.PolicyKit1.Authority")
            || message.member() != QLatin1String("CheckAuthorization"))
            return false;

        QJsonObject request{{"signature", message.signature()}, {"sender", message.service()}};
        QString action;
        const QList<QVariant> args = message.arguments();
        // The signature is checked before the arguments are taken by position. With another
        // signature, action stays empty: the request is still logged, then refused as InvalidArgs.
        if (message.signature() == QLatin1String("(sa{sv})sa{ss}us")) {
            const QDBusArgument subject = args.at(0).value<QDBusArgument>();
            QString kind;
            QVariantMap subjectDetails;
            subject.beginStructure();
            subject >> kind >> subjectDetails;
            subject.endStructure();
            const QVariant name = subjectDetails.value(QStringLiteral("name"));
            action = args.at(1).toString();
            QMap<QString, QString> details;
            args.at(2).value<QDBusArgument>() >> details;
            request.insert("subjectKind", kind);
            request.insert("subjectKeys", QJsonValue::fromVariant(QStringList(subjectDetails.keys())));
            request.insert("subjectName", name.toString());
            // Records the type the name arrived as, so a test can tell a plain string from one
            // wrapped in a second variant.
            request.insert("subjectNameType", QString::fromLatin1(name.metaType().name()));
            request.insert("action", action);
            request.insert("details", static_cast<int>(details.size()));
            request.insert("flags", static_cast<qint64>(args.at(3).toUInt()));
            request.insert("cancellationId", args.at(4).toString());
        }
        // Written and closed before the reply goes out, so a caller that has its answer can
        // already find the request in the log.
        QFile log(dir_ + QStringLiteral("/polkit-requests.jsonl"));
        if (log.open(QIODevice::Append))
            log.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        log.close();

        if (action.isEmpty()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                     QStringLiteral("unexpected signature")));
            return true;
        }
        const QString verdict = verdictFor(action);
        // Keeps copies of the message and connection, because the reply is built from them after
        // this call has returned.
        if (verdict == QLatin1String("hold"))
            held_.append({message, connection, action});
        else
            answer(message, connection, verdict);
        return true;
    }

private:
    struct Held
    {
        QDBusMessage message;
        QDBusConnection connection;
        QString action;
    };

    // An exact action line wins wherever it stands; "*" is only remembered as a fallback. With "*
    // allow" followed by "com.corvane.vps.connect deny", connect gives deny and disconnect gives
    // allow. Lines without exactly two words are skipped.
    QString verdictFor(const QString &action) const
    {
        QFile rules(dir_ + QStringLiteral("/polkit-rules"));
        QString fallback = QStringLiteral("deny");
        if (!rules.open(QIODevice::ReadOnly))
            return fallback;
        for (const QByteArray &line : rules.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() != 2)
                continue;
            if (QString::fromUtf8(parts[0]) == action)
                return QString::fromUtf8(parts[1]);
            if (parts[0] == "*")
                fallback = QString::fromUtf8(parts[1]);
        }
        return fallback;
    }

    // The reply is the structure (authorized, challenge, details): "allow" gives (true, false),
    // "challenge" gives (false, true), and "deny" or an unknown word gives (false, false).
    static void answer(const QDBusMessage &message, const QDBusConnection &connection, const QString &verdict)
    {
        if (verdict == QLatin1String("error")) {
            QDBusConnection(connection).send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                                                      QStringLiteral("the authority failed")));
            return;
        }
        QDBusArgument result;
        result.beginStructure();
        result << (verdict == QLatin1String("allow")) << (verdict == QLatin1String("challenge"));
        // The map is empty, so its key and value types must be named here; there is no entry to
        // take them from.
        result.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        result.endMap();
        result.endStructure();
        QDBusMessage reply = message.createReply();
        reply << QVariant::fromValue(result);
        QDBusConnection(connection).send(reply);
    }

    void releaseHeld()
    {
        // Runs from the end so that removeAt shifts only entries already visited.
        for (qsizetype i = held_.size() - 1; i >= 0; --i) {
            const QString verdict = verdictFor(held_[i].action);
            if (verdict != QLatin1String("hold")) {
                answer(held_[i].message, held_[i].connection, verdict);
                held_.removeAt(i);
            }
        }
    }

    QString dir_;
    QTimer poll_;
    QList<Held> held_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane_fake_polkit <bus address> <dir>\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("polkit"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot reach the bus\n");
        return 1;
    }
    FakeAuthority authority(QString::fromLocal8Bit(argv[2]));
    // The object is registered before the name, so a caller that sees the name finds something to
    // answer it.
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), &authority)
        || !bus.registerService(QStringLiteral("org.freedesktop.PolicyKit1"))) {
        std::fprintf(stderr, "cannot serve: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a waiting parent would not see "ready".
    std::fflush(stdout);

    // Leaves with its bus.
    QTimer busCheck;
    QObject::connect(&busCheck, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected())
            QCoreApplication::exit(0);
    });
    busCheck.start(200);
    return app.exec();
}
