#include "engine/probebatch.h"

#include "links/coreadapter.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"

#include <QString>
#include <QTcpServer>

#include <memory>

#include <stdexcept>

namespace corvane {

namespace {

using json = nlohmann::ordered_json;

void collectSecrets(const json &value, std::vector<std::string> &into)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string &key = it.key();
            const bool secret = key == "id" || key == "password" || key == "pass" || key == "user";
            // Short values would scrub ordinary words out of the core's message.
            if (secret && it.value().is_string() && it.value().get_ref<const std::string &>().size() >= 4)
                into.push_back(it.value().get<std::string>());
            collectSecrets(it.value(), into);
        }
    } else if (value.is_array()) {
        for (const json &item : value)
            collectSecrets(item, into);
    }
}

const json *proxyOutbound(const json &profile)
{
    const auto outbounds = profile.find("outbounds");
    if (outbounds == profile.end() || !outbounds->is_array() || outbounds->empty())
        return nullptr;
    return &outbounds->front();
}

} // namespace

ProbeServer ProbeServer::compile(const QString &link, const links::CoreInfo &core)
{
    std::shared_ptr<const links::ShareLink> parsed = links::ShareLink::parse(link.toStdString());
    ProbeServer server;
    server.profile = links::adaptForCore(links::XrayProfile(parsed, false).toJson(), core).config;
    server.where = parsed->serverHost() + ":" + std::to_string(parsed->port());
    if (const json *outbound = proxyOutbound(server.profile))
        collectSecrets(*outbound, server.secrets);
    return server;
}

json probeBatchConfig(const std::vector<ProbeServer> &servers, const std::vector<int> &ports)
{
    if (servers.empty() || servers.size() != ports.size())
        throw std::invalid_argument("a probe batch needs one port per server");
    json inbounds = json::array();
    json outbounds = json::array();
    json rules = json::array();
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const std::string in = "in_" + std::to_string(i);
        const std::string out = "out_" + std::to_string(i);
        inbounds.push_back(json { { "tag", in }, { "listen", "127.0.0.1" }, { "port", ports[i] },
            { "protocol", "http" }, { "settings", json::object() } });
        const json *outbound = proxyOutbound(servers[i].profile);
        if (!outbound)
            throw std::invalid_argument("a probe profile without an outbound");
        json tagged = *outbound;
        tagged["tag"] = out;
        outbounds.push_back(std::move(tagged));
        rules.push_back(json { { "type", "field" }, { "inboundTag", json::array({ in }) }, { "outboundTag", out } });
    }

    // Same member order as a single server's profile: inbounds second, outbounds third.
    json config = json::object();
    for (auto it = servers.front().profile.begin(); it != servers.front().profile.end(); ++it) {
        if (it.key() == "inbounds")
            config["inbounds"] = inbounds;
        else if (it.key() == "outbounds")
            config["outbounds"] = outbounds;
        else if (it.key() == "routing") {
            json routing = it.value().is_object() ? it.value() : json::object();
            routing["rules"] = rules;
            config["routing"] = std::move(routing);
        } else
            config[it.key()] = it.value();
    }
    if (!config.contains("inbounds"))
        config["inbounds"] = std::move(inbounds);
    if (!config.contains("outbounds"))
        config["outbounds"] = std::move(outbounds);
    if (!config.contains("routing"))
        config["routing"] = json { { "rules", std::move(rules) } };
    return config;
}

std::vector<int> distinctFreePorts(std::size_t count, const std::set<int> &taken)
{
    std::vector<std::unique_ptr<QTcpServer>> held;
    std::vector<int> ports;
    for (std::size_t attempts = 0; ports.size() < count && attempts < count * 4 + 16; ++attempts) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0))
            break;
        const int port = server->serverPort();
        held.push_back(std::move(server));
        if (!taken.contains(port))
            ports.push_back(port);
    }
    if (ports.size() < count)
        throw std::runtime_error("no free local ports on 127.0.0.1");
    return ports;
}

std::string scrubSecrets(std::string line, const std::vector<const ProbeServer *> &servers)
{
    for (const ProbeServer *server : servers) {
        for (const std::string &secret : server->secrets) {
            for (std::size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 3))
                line.replace(at, secret.size(), "***");
        }
    }
    return line;
}

} // namespace corvane
