#pragma once

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// One catalogue entry. Its identity is `id` (scheme, host in lower case, port and the optional
// node label), so two links that differ only in remark or host letter case are one server.
class Server
{
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString node READ nodeText CONSTANT)
    Q_PROPERTY(QString countryCode READ countryCode CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString host READ host CONSTANT)
    Q_PROPERTY(QString configUrl READ configUrl CONSTANT)
    Q_PROPERTY(bool isRegular READ isRegular CONSTANT)

public:
    // The built-in name of the regular category; screens show it localised.
    static const QString regularCategory;

    Server() = default;
    Server(QString id, std::optional<QString> node, QString countryCode, QString name, QString category, QStringView host,
        QString configUrl);

    const QString &id() const { return id_; }
    const std::optional<QString> &node() const { return node_; }
    QString nodeText() const { return node_.value_or(QString()); }
    const QString &countryCode() const { return countryCode_; }
    const QString &name() const { return name_; }
    const QString &category() const { return category_; }
    // As written in the link (letter case kept).
    QString host() const { return host_.isNull() ? id_.sliced(hostAt_, hostLength_) : host_; }
    // The same without a copy; valid while this server is.
    QStringView hostView() const
    {
        return host_.isNull() ? QStringView(id_).sliced(hostAt_, hostLength_) : QStringView(host_);
    }
    // The canonical share link.
    const QString &configUrl() const { return configUrl_; }
    bool isRegular() const { return category_ == regularCategory; }

    // Equal by id only.
    bool operator==(const Server &other) const { return id_ == other.id_; }

private:
    QString id_;
    std::optional<QString> node_;
    QString countryCode_;
    QString name_;
    QString category_;
    // Usually the host is written in the id as it is: it is then read from there, which spares a
    // string per server in catalogues of tens of thousands. Otherwise it is kept here.
    QString host_;
    qsizetype hostAt_ = 0;
    qsizetype hostLength_ = 0;
    QString configUrl_;
};

inline size_t qHash(const Server &server, size_t seed = 0)
{
    return qHash(server.id(), seed);
}

} // namespace corvane

template <> struct std::hash<corvane::Server>
{
    size_t operator()(const corvane::Server &server) const { return qHash(server.id()); }
};
