/*
 * Turns share links into catalogue entries. mapWith() lets LinkScan read a link first and falls
 * back to ConfigLink where the scan declines; both ways end in makeServer(), which splits the
 * remark into country code, name and category and composes the id. A MapContext carries the scan's
 * buffers and the shared strings, and fromSubscription() keeps one for its whole list. Links that
 * do not parse, lack a host or user id, or repeat an id yield no entry there.
 */
#include "app/data/servercatalog.h"

#include "app/data/configlink.h"
#include "app/data/linkscan.h"

#include <QSet>

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

const QString untitled = QStringLiteral("Untitled");

// Strings that many servers of one catalogue share (categories, country codes) are kept once.
class SharedTexts
{
public:
    QString get(QStringView text)
    {
        for (const QString &known : std::as_const(texts_))
            if (known == text)
                return known;
        QString made = text.toString();
        // Past the limit a new text is returned without being kept, so the linear search above
        // never goes beyond 32 comparisons, however many distinct texts a catalogue has.
        if (texts_.size() < limit)
            texts_.append(made);
        return made;
    }

private:
    static constexpr qsizetype limit = 32;
    QList<QString> texts_;
};

// Working state reused from link to link. The scan's views may point into its own buffers, so a
// server has to be built from them before the next link is read.
struct MapContext
{
    LinkScan scan;
    SharedTexts categories;
    SharedTexts countryCodes;
};

QChar asciiLower(QChar c)
{
    return c.unicode() >= u'A' && c.unicode() <= u'Z' ? QChar(char16_t(c.unicode() + 32)) : c;
}

// The entry for a link read one way or the other. `remarks` is the decoded remark.
Server makeServer(LinkScheme scheme, QStringView host, qint64 port, QStringView remarks, QString configUrl,
    const ServerNodes &serverNodes, MapContext &context)
{
    remarks = LinkCodec::trimmed(remarks);
    QStringView namePart = remarks;
    QString category = Server::regularCategory;
    // The last "&" divides, so earlier ones stay in the name. "DE: Berlin & Gaming" gives the
    // category "Gaming" and leaves "DE: Berlin", which the next step splits into "de" and
    // "Berlin".
    if (const qsizetype amp = LinkCodec::lastIndexOf(remarks, u'&'); amp >= 0) {
        const QStringView written = LinkCodec::trimmed(remarks.mid(amp + 1));
        // Case folding keeps the length, so only texts of its length can be the regular name.
        const bool regular = written.size() == Server::regularCategory.size()
            && written.compare(Server::regularCategory, Qt::CaseInsensitive) == 0;
        // An empty category, or the regular one in any letter case, keeps the built-in spelling,
        // which isRegular() compares exactly.
        if (!written.isEmpty() && !regular)
            category = context.categories.get(written);
        namePart = LinkCodec::trimmed(remarks.left(amp));
    }
    QString countryCode;
    QString name;
    // A country code is exactly two characters before the first colon, with something after it.
    // "DE:" has only three characters and "Node: x" has its colon at 4, so both stay whole as
    // names.
    if (LinkCodec::indexOf(namePart, u':') == 2 && namePart.size() > 3) {
        const QStringView code = namePart.left(2);
        if (LinkCodec::isAscii(code)) {
            const QChar lower[] = { asciiLower(code[0]), asciiLower(code[1]) };
            countryCode = context.countryCodes.get(QStringView(lower, 2));
        } else {
            countryCode = code.toString().toLower();
        }
        const QStringView rest = LinkCodec::trimmed(namePart.mid(3));
        if (countryCode.isEmpty() || rest.isEmpty()) {
            countryCode.clear();
            name = untitled;
        } else {
            name = rest.toString();
        }
    } else {
        namePart = LinkCodec::trimmed(namePart);
        name = namePart.isEmpty() ? untitled : namePart.toString();
    }

    std::optional<QString> node;
    // Labels are looked up by the canonical link, not by the link as given, so a key spelled
    // otherwise is not found. A blank label counts as none and adds nothing to the id.
    if (!serverNodes.isEmpty())
        if (const auto label = serverNodes.constFind(configUrl); label != serverNodes.constEnd())
            if (QString normalised = label->trimmed().toLower(); !normalised.isEmpty())
                node = std::move(normalised);

    // "scheme|host in lower case|port[|node]", written straight into its one allocation.
    const QString schemeName = scheme.name();
    // Full Unicode lower-casing can change the length of a text, so it has to happen before the id
    // is sized. A null string here means that the host is ASCII and is folded while it is copied.
    const QString unusualHost = LinkCodec::isAscii(host) ? QString() : host.toString().toLower();
    const QStringView hostPart = unusualHost.isNull() ? QStringView(host) : QStringView(unusualHost);
    // A qint64 takes at most 20 characters with its sign, so to_chars() cannot run out of room.
    char digits[24];
    const qsizetype digitCount = std::to_chars(digits, digits + sizeof digits, port).ptr - digits;
    // The 2 stands for the two bars that are always there; a node brings a third.
    // "vless|a.com|443" takes 5 + 5 + 3 + 2 = 15 characters, and the node "n1" makes it 18. The
    // text starts uninitialised, so the writes below must fill exactly this size.
    QString id(schemeName.size() + hostPart.size() + digitCount + 2 + (node ? node->size() + 1 : 0), Qt::Uninitialized);
    QChar *write = id.data();
    const auto put = [&write](QStringView text) {
        std::copy(text.begin(), text.end(), write);
        write += text.size();
    };
    put(schemeName);
    *write++ = u'|';
    for (const QChar c : hostPart)
        *write++ = asciiLower(c);
    *write++ = u'|';
    for (qsizetype i = 0; i < digitCount; ++i)
        *write++ = QLatin1Char(digits[i]);
    if (node) {
        *write++ = u'|';
        put(*node);
    }
    // The host goes in with its letter case as written; Server compares it with the id to decide
    // whether it needs its own copy.
    return Server(std::move(id), std::move(node), std::move(countryCode), std::move(name),
        std::move(category), host, std::move(configUrl));
}

std::optional<Server> mapWith(const QString &link, const ServerNodes &serverNodes, ServerCatalog::Outcome *outcome,
    MapContext &context, bool scan)
{
    const auto report = [outcome](ServerCatalog::Outcome value) {
        if (outcome != nullptr)
            *outcome = value;
    };
    if (scan && context.scan.read(link)) {
        const LinkScan &read = context.scan;
        // A link the scan could read is settled here: an incomplete one is not tried again with
        // ConfigLink, which would give the same answer.
        if (read.host().isEmpty() || !read.hasUserInfo()) {
            report(ServerCatalog::Outcome::incomplete);
            return std::nullopt;
        }
        report(ServerCatalog::Outcome::mapped);
        // A link stored in its canonical form (the usual case once saved) shares its text.
        QString configUrl = read.canonical() == QStringView(link) ? link : read.canonical().toString();
        return makeServer(read.scheme(), read.host(), read.port(), read.remark(), std::move(configUrl),
            serverNodes, context);
    }

    const auto parsed = ConfigLink::parse(link);
    if (!parsed) {
        report(ServerCatalog::Outcome::unparsable);
        return std::nullopt;
    }
    if (parsed->host().isEmpty() || parsed->userInfo().trimmed().isEmpty()) {
        report(ServerCatalog::Outcome::incomplete);
        return std::nullopt;
    }
    report(ServerCatalog::Outcome::mapped);
    // The decoded remark is a temporary that lasts until this statement ends; that is enough, as
    // makeServer() copies the parts it keeps.
    return makeServer(parsed->scheme(), parsed->host(), parsed->port(), ServerCatalog::decodeRemarks(parsed->rawRemark()),
        parsed->toRawLink(), serverNodes, context);
}

} // namespace

std::optional<Server> ServerCatalog::map(const QString &link, const ServerNodes &serverNodes, Outcome *outcome)
{
    MapContext context;
    return mapWith(link, serverNodes, outcome, context, true);
}

std::optional<Server> ServerCatalog::mapThroughConfigLink(
    const QString &link, const ServerNodes &serverNodes, Outcome *outcome)
{
    // With `scan` false the link goes straight to ConfigLink, and the scan in this context stays
    // unused.
    MapContext context;
    return mapWith(link, serverNodes, outcome, context, false);
}

MappedCatalog ServerCatalog::fromSubscription(const StoredSubscription &subscription)
{
    MappedCatalog catalog;
    catalog.servers.reserve(subscription.servers().size());
    QSet<QString> seen;
    seen.reserve(subscription.servers().size());
    MapContext context;
    for (const QString &link : subscription.servers()) {
        Outcome outcome = Outcome::mapped;
        auto server = mapWith(link, subscription.serverNodes(), &outcome, context, true);
        // Only links that do not parse are counted; incomplete ones and duplicates are dropped
        // without a trace in the result.
        if (outcome == Outcome::unparsable)
            ++catalog.unparsable;
        if (!server)
            continue;
        // An unchanged size after insert() means that the id was already there, which saves a
        // separate lookup. The first link with an id wins: of two that differ only in remark, the
        // later one and its name are dropped.
        const auto before = seen.size();
        seen.insert(server->id());
        if (seen.size() == before)
            continue;
        catalog.servers.append(std::move(*server));
    }
    return catalog;
}

QString ServerCatalog::decodeRemarks(const std::optional<QString> &rawRemark)
{
    if (!rawRemark || rawRemark->isEmpty())
        return {};
    // A remark that does not decode is used as written, so a malformed escape does not cost the
    // server its entry.
    if (const auto decoded = ConfigLink::decodeComponent(*rawRemark))
        return decoded->trimmed();
    return rawRemark->trimmed();
}

} // namespace corvane
