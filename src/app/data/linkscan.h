#pragma once

#include "app/data/linkcodec.h"
#include "app/data/linkscheme.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace corvane {

// The catalogue's reading of a share link in the shapes that subscriptions hand out, without a
// single allocation: views into the link or into scratch buffers owned by the scan. Reading tens
// of thousands of links this way is several times cheaper than building ConfigLinks.
//
// A link of any other shape (upper-case scheme, repeated or empty query keys, odd numbers in a
// vmess payload, anything that does not parse) is left to ConfigLink: read() says false. Where
// the scan gives an answer, it is ConfigLink's: the same host, port, remark and canonical text.
class LinkScan
{
public:
    bool read(const QString &link);

    LinkScheme scheme() const { return scheme_; }
    // Without brackets, letter case as written.
    QStringView host() const { return host_; }
    qint64 port() const { return port_; }
    // Whether the user id or password holds more than blanks.
    bool hasUserInfo() const { return hasUserInfo_; }
    // The remark decoded as the catalogue names servers (strict %XX, "+" kept), untrimmed;
    // empty when there is none.
    QStringView remark() const { return remark_; }
    // ConfigLink::toRawLink().
    QStringView canonical() const { return LinkCodec::view(canonical_); }

private:
    // A piece of `values_`, kept as offsets until the buffer stops growing.
    struct Piece
    {
        qsizetype start = 0;
        qsizetype size = 0;
    };

    static constexpr int maxQueryItems = 16;

    // Keys and values of the query; false for one that ConfigLink would not write back as is.
    bool splitQuery(QStringView query);
    std::optional<QStringView> queryValue(QStringView key) const;
    bool readVmessJson(QStringView body, std::optional<QStringView> rawRemark);
    bool readShadowsocksUserInfo(QStringView userInfo, LinkCodec::TextBuffer &out);
    // From the parts of the "@" form; the query as splitQuery() left it.
    void writeVmessCanonical(QStringView remark, QStringView userInfo);
    // Query-style decoding into `values_`; the text itself when it does not decode.
    Piece appendPercentDecoded(QStringView text);
    Piece appendText(QStringView text);
    QStringView piece(Piece p) const { return QStringView(values_.constData() + p.start, p.size); }

    LinkScheme scheme_ = LinkScheme::unknown;
    QStringView host_;
    qint64 port_ = 0;
    bool hasUserInfo_ = false;
    QStringView remark_;

    std::array<QStringView, maxQueryItems> queryKeys_;
    std::array<QStringView, maxQueryItems> queryValues_;
    int queryCount_ = 0;

    LinkCodec::TextBuffer canonical_;
    LinkCodec::TextBuffer values_;
    LinkCodec::TextBuffer remarkText_;
    LinkCodec::ByteBuffer bytes_;
    LinkCodec::ByteBuffer scratch_;
};

} // namespace corvane
