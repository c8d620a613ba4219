#pragma once

#include "app/data/linkcodec.h"
#include "app/data/linkscheme.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace corvane {

// The catalogue's reading of a share link: its parts, a canonical text used for storage,
// de-duplication and renaming, and a readable text for display. Independent of the link
// compiler's parser, which builds core configurations; this one only needs to recognise a server
// and write it back the same way every time.
class ConfigLink
{
public:
    // Query parameters in first-occurrence order, keys and values as written (still
    // percent-encoded). A later duplicate key replaces the value but keeps the first position.
    using Params = QList<std::pair<QString, QString>>;

    // None for anything but a vless, vmess, trojan or ss link with user info, host and numeric
    // port. vmess links come in two forms: base64 of a JSON object, or the "@" form.
    static std::optional<ConfigLink> parse(const QString &text);

    // A shadowsocks user info as (method, password): base64 (either alphabet, padding optional)
    // of "method:password", or that text itself, percent-encoded or not.
    static std::optional<std::pair<QString, QString>> shadowsocksCredentials(const QString &userInfo);

    LinkScheme scheme() const { return scheme_; }
    // The user id or password; for shadowsocks the decoded "method:password".
    const QString &userInfo() const { return userInfo_; }
    // Without brackets, letter case as written.
    const QString &host() const { return host_; }
    qint64 port() const { return port_; }
    const Params &params() const { return params_; }
    std::optional<QString> param(QStringView key) const;
    // The fragment after "#", still percent-encoded; none when the link has no "#".
    const std::optional<QString> &rawRemark() const { return rawRemark_; }

    // The canonical link. vmess is always written in its JSON form; shadowsocks user info as
    // unpadded base64url, or percent-encoded for the "2022-" methods.
    QString toRawLink() const;
    // The link as people read it: shadowsocks credentials in plain text.
    QString format() const;
    // The decoded remark; "" when there is none.
    QString remark() const;
    // A copy with another remark; the empty text removes it.
    ConfigLink withRemark(const QString &remark) const;

    // Encoding as a URI component: UTF-8, with letters, digits and - _ . ! ~ * ' ( ) kept.
    static QString percentEncode(const QString &text);
    // Query-style decoding: "+" is a blank. Text that does not decode comes back unchanged.
    static QString percentDecode(const QString &text);
    // Strict decoding of %XX sequences as UTF-8 ("+" stays); none when the text does not decode.
    static std::optional<QString> decodeComponent(const QString &text);

    // The canonical vmess link of these members (ps, add, port, id, aid, scy, net, type, host,
    // path, tls, sni, alpn, fp), each written trimmed.
    using VmessValues = std::array<QStringView, 14>;
    static void appendVmessLink(const VmessValues &values, LinkCodec::TextBuffer &out);

    // Equal parts; how the canonical text was come by does not count.
    bool operator==(const ConfigLink &other) const
    {
        return scheme_ == other.scheme_ && userInfo_ == other.userInfo_ && host_ == other.host_
            && port_ == other.port_ && params_ == other.params_ && rawRemark_ == other.rawRemark_;
    }

private:
    ConfigLink() = default;

    static std::optional<ConfigLink> parseVmessJson(const QString &body, std::optional<QString> rawRemark);
    static std::optional<QString> decodeBase64(const QString &text);
    static QString writeVmessJson(const std::array<QString, 14> &values);

    QString build(const QString &userInfoText) const;
    QString hostForUrl() const;
    QString rawUserInfo() const;
    QString displayUserInfo() const;

    LinkScheme scheme_ = LinkScheme::unknown;
    QString userInfo_;
    QString host_;
    qint64 port_ = 0;
    Params params_;
    std::optional<QString> rawRemark_;
    // Set when reading already gave the canonical text (a vmess JSON payload).
    QString canonical_;
};

} // namespace corvane
