/*
 * Gives the connection tests throwaway storage, a recorder of Qt log output and builders for share
 * links and subscription answers. The recorder keeps its lines and the earlier handler in
 * file-level variables, because Qt takes a plain function as message handler, so only one
 * LogCapture may live at a time.
 */
#include "connectiontestsupport.h"

#include "app/data/memorycredentialstore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace connectiontest {

// Members are built in declaration order: the folder comes first because the store's path lies
// inside it.
Storage::Storage()
    : store(std::make_shared<corvane::SettingsKeyValueStore>(dir.filePath(QStringLiteral("prefs.ini"))))
    , local(std::make_shared<corvane::LocalDataSource>(store, std::make_shared<corvane::MemoryCredentialStore>()))
{ }

namespace {
QList<std::pair<QtMsgType, QString>> captured;
QtMessageHandler previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    captured.append({ type, message });
    if (previous != nullptr)
        previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    captured.clear();
    previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    previous = nullptr;
    captured.clear();
}

int LogCapture::count(QtMsgType type, const QString &message) const
{
    int n = 0;
    // The separator must follow directly: for "failed", the line "failed | timeout" counts and
    // "failed again" does not.
    for (const auto &[lineType, text] : captured)
        if (lineType == type
            && (text == message || text.startsWith(message + QStringLiteral(" | "))
                || text.startsWith(message + u'\n')))
            ++n;
    return n;
}

int LogCapture::countStartingWith(const QString &prefix) const
{
    int n = 0;
    for (const auto &line : captured)
        if (line.second.startsWith(prefix))
            ++n;
    return n;
}

void LogCapture::clear()
{
    captured.clear();
}

QStringList LogCapture::lines() const
{
    QStringList all;
    for (const auto &line : captured)
        all.append(line.second);
    return all;
}

QString vless(const QString &host, const QString &rawRemark)
{
    QString link
        = QStringLiteral("vless://11111111-2222-3333-4444-555555555555@%1:443?type=tcp&security=reality").arg(host);
    // An empty remark drops the '#' too, so the link ends without a fragment.
    if (!rawRemark.isEmpty())
        link += u'#' + rawRemark;
    return link;
}

QByteArray subscriptionBody(const QStringList &servers, const QStringList &nodes)
{
    QByteArray body = "{\"expires_at\":\"2099-01-01T00:00:00Z\",\"servers\":"
        + QJsonDocument(QJsonArray::fromStringList(servers)).toJson(QJsonDocument::Compact);
    // Without labels the member is absent, not an empty array.
    if (!nodes.isEmpty())
        body += ",\"server_nodes\":" + QJsonDocument(QJsonArray::fromStringList(nodes)).toJson(QJsonDocument::Compact);
    return body + '}';
}

} // namespace connectiontest
