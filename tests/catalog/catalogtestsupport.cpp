/*
 * Backs the catalogue tests with temporary storage, a recorder of Qt's console messages, counters
 * over the log buffer, and builders of share links and subscription answers. The recorder keeps
 * its lines and the handler it replaced in file-wide variables, since a Qt message handler is a
 * plain function without an object. So only one recorder may live at a time.
 */
#include "catalogtestsupport.h"

#include "app/data/memorycredentialstore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace catalogtest {

namespace {
QStringList captured;
QtMessageHandler previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    captured.append(message);
    if (previous != nullptr)
        previous(type, context, message);
}
} // namespace

// The folder is declared before both pointers, so it exists when the settings path is formed and
// is removed after they are released.
Storage::Storage()
    : store(std::make_shared<corvane::SettingsKeyValueStore>(dir.filePath(QStringLiteral("prefs.ini"))))
    , local(std::make_shared<corvane::LocalDataSource>(store, std::make_shared<corvane::MemoryCredentialStore>()))
{ }

ConsoleCapture::ConsoleCapture()
{
    // Cleared here and not in the destructor, so the lines stay readable until the next recorder
    // starts.
    captured.clear();
    previous = qInstallMessageHandler(capture);
}

ConsoleCapture::~ConsoleCapture()
{
    qInstallMessageHandler(previous);
    previous = nullptr;
}

const QStringList &ConsoleCapture::lines()
{
    return captured;
}

int countLogged(const QString &message)
{
    int count = 0;
    // The separator belongs to the prefix: "Failed" counts "Failed — timeout" but not "Failed
    // again".
    for (const auto &entry : corvane::AppLogBuffer::instance().snapshot())
        if (entry.message == message || entry.message.startsWith(message + QStringLiteral(" — ")))
            ++count;
    return count;
}

int countLoggedStartingWith(const QString &prefix)
{
    int count = 0;
    for (const auto &entry : corvane::AppLogBuffer::instance().snapshot())
        if (entry.message.startsWith(prefix))
            ++count;
    return count;
}

QString vless(const QString &host, int port, const QString &rawRemark)
{
    QString link = QStringLiteral("vless://11111111-2222-3333-4444-555555555555@%1:%2?type=tcp&security=reality")
                       .arg(host)
                       .arg(port);
    if (!rawRemark.isEmpty())
        link += u'#' + rawRemark;
    return link;
}

QString trojan(const QString &host, int port, const QString &rawRemark)
{
    QString link = QStringLiteral("trojan://secret-password@%1:%2?security=tls").arg(host).arg(port);
    if (!rawRemark.isEmpty())
        link += u'#' + rawRemark;
    return link;
}

QString vmessJson(const QByteArray &json)
{
    return QStringLiteral("vmess://") + QString::fromLatin1(json.toBase64());
}

QByteArray subscriptionBody(const QString &expiresAt, const QStringList &servers, const QByteArray &extraMembers)
{
    // The date and the extra members go in as raw text, so a test can send a figure such as 1e400.
    QByteArray body = "{\"expires_at\":\"" + expiresAt.toUtf8()
        + "\",\"servers\":" + QJsonDocument(QJsonArray::fromStringList(servers)).toJson(QJsonDocument::Compact);
    if (!extraMembers.isEmpty())
        body += ',' + extraMembers;
    return body + '}';
}

} // namespace catalogtest
