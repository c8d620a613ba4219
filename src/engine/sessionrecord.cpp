/*
 * Keeps a small JSON record of the tunnel's processes and of whether DNS was overridden, so that a
 * later run can read what an earlier one left. write replaces the whole file, read rebuilds the
 * record from it and remove deletes it. Reading tolerates damage, while writing raises when the
 * record cannot be stored.
 */
#include "engine/sessionrecord.h"

#include "engine/runtimedirs.h"

#include <nlohmann/json.hpp>

#include <QFile>

namespace corvane {

namespace {

using json = nlohmann::ordered_json;

json toJson(const ProcessIdentity &process)
{
    return json { { "pid", process.pid }, { "start", process.startTime },
        { "executable", process.executable.toStdString() } };
}

// An absent or malformed entry gives none for this process only; the rest of the record is still
// used. The types are checked first because get would otherwise raise and discard everything.
std::optional<ProcessIdentity> processFrom(const json &data, const char *key)
{
    auto it = data.find(key);
    if (it == data.end() || !it->is_object())
        return std::nullopt;
    const json &entry = *it;
    if (!entry.contains("pid") || !entry["pid"].is_number_integer() || !entry.contains("start")
        || !entry["start"].is_number_unsigned() || !entry.contains("executable") || !entry["executable"].is_string())
        return std::nullopt;
    return ProcessIdentity { entry["pid"].get<qint64>(), entry["start"].get<quint64>(),
        QString::fromStdString(entry["executable"].get<std::string>()) };
}

} // namespace

QString SessionRecord::path()
{
    const QString dir = macosWritableDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/session.json");
}

std::optional<SessionRecord> SessionRecord::read()
{
    const QString file = path();
    if (file.isEmpty())
        return std::nullopt;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    SessionRecord record;
    // A record is a few hundred bytes; anything much larger is not ours.
    const QByteArray text = input.read(64 * 1024);
    try {
        const json data = json::parse(text.toStdString());
        if (!data.is_object())
            throw std::runtime_error("not an object");
        record.xray = processFrom(data, "xray");
        record.sudo = processFrom(data, "sudo");
        record.singBox = processFrom(data, "sing-box");
        // A missing "dns" counts as false, but a value that is not a boolean raises and ends in
        // the handler below.
        record.dnsOverridden = data.value("dns", false);
    } catch (const std::exception &) {
        // Drops processes already parsed, and assumes the override was on, since a damaged record
        // cannot rule it out.
        record = SessionRecord {};
        record.dnsOverridden = true;
    }
    return record;
}

void SessionRecord::write() const
{
    const QString file = path();
    if (file.isEmpty())
        throw std::runtime_error("no private folder for the session record (HOME is not set)");
    json data = json::object();
    // A process that is not set gets no key, which read turns back into none.
    if (xray)
        data["xray"] = toJson(*xray);
    if (sudo)
        data["sudo"] = toJson(*sudo);
    if (singBox)
        data["sing-box"] = toJson(*singBox);
    data["dns"] = dnsOverridden;
    writePrivateFile(file, QByteArray::fromStdString(data.dump()));
}

void SessionRecord::remove()
{
    const QString file = path();
    if (!file.isEmpty())
        QFile::remove(file);
}

} // namespace corvane
