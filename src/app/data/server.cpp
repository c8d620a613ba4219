#include "app/data/server.h"

namespace corvane {

const QString Server::regularCategory = QStringLiteral("Обычные");

Server::Server(QString id, std::optional<QString> node, QString countryCode, QString name, QString category,
    QString host, QString configUrl)
    : id_(std::move(id))
    , node_(std::move(node))
    , countryCode_(std::move(countryCode))
    , name_(std::move(name))
    , category_(std::move(category))
    , host_(std::move(host))
    , configUrl_(std::move(configUrl))
{ }

} // namespace corvane
