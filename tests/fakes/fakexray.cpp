// Stand-in for the Xray-core executable, for tests. It understands what the tunnel engine
// relies on: "run -c FILE" or "run -c stdin:" ("run -test -c ..." only checks the configuration),
// and the configuration's inbounds, which it really serves: "socks" (SOCKS5 CONNECT) and "http"
// (CONNECT and plain absolute-form requests) forward bytes straight to the requested address;
// any other inbound only holds its port. Each inbound is routed as the real core routes it: the
// first rule naming its tag in "inboundTag" picks the outbound, otherwise the first outbound.
//
// Environment, for the failures the engine must handle:
//   CORVANE_FAKE_XRAY_EXIT=N       write a line to stderr and exit at once with code N
//   CORVANE_FAKE_XRAY_REJECT=1     reject the configuration: a few lines on stdout, exit 23
//   CORVANE_FAKE_XRAY_SILENT=1     read the configuration but never open a port
//   CORVANE_FAKE_XRAY_TERM_HOLD=F  on SIGTERM, exit only once the file F exists
//   CORVANE_FAKE_XRAY_START_DELAY_MS=N  take N ms to start, as a slow machine does
//   CORVANE_FAKE_XRAY_UNREACHABLE=H1,H2  servers that do not answer: a request through an
//                                  inbound whose outbound names one fails, as with a real core
//                                  whose server is down
//   CORVANE_FAKE_XRAY_REJECT_SERVER=H  refuse to load a configuration with an outbound that
//                                  names H (as the core refuses settings it cannot read)
// SIGUSR1 makes a running core fail as a real one does mid-session: a last line on stderr, then
// exit code 2.
#include "fakenet.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Plays a proxy core for one run: main takes its failure switches from the environment, reads one
// JSON configuration, opens a listener for each inbound with an integer port and gives accepted
// connections to a handler chosen by protocol. The SOCKS and HTTP handlers read the request with
// blocking calls, connect upstream, answer, and leave both sockets to fakenet::pump, which closes
// them; when they fail they close the client themselves. The handlers share only serverDown, which
// main sets before the first server thread starts, so they read it without a lock.
const char *env(const char *name)
{
    const char *value = std::getenv(name);
    // An empty variable counts as unset, so setting a switch to nothing turns it off.
    return value && *value ? value : nullptr;
}

void reply(int fd, const std::string &text)
{
    fakenet::sendAll(fd, text);
}

bool namesUnreachable(const nlohmann::json &value, const std::string &list)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if ((it.key() == "address" || it.key() == "server") && it.value().is_string()) {
                const std::string host = it.value().get<std::string>();
                std::stringstream names(list);
                std::string name;
                while (std::getline(names, name, ','))
                    if (!name.empty() && name == host)
                        return true;
            }
            if (namesUnreachable(it.value(), list))
                return true;
        }
    } else if (value.is_array()) {
        for (const auto &item : value)
            if (namesUnreachable(item, list))
                return true;
    }
    return false;
}

void serveSocks(int fd, bool serverDown)
{
    unsigned char head[2];
    if (!fakenet::readExact(fd, reinterpret_cast<char *>(head), 2) || head[0] != 5) {
        close(fd);
        return;
    }
    std::vector<char> methods(head[1]);
    if (!methods.empty() && !fakenet::readExact(fd, methods.data(), methods.size())) {
        close(fd);
        return;
    }
    reply(fd, std::string("\x05\x00", 2));
    unsigned char request[4];
    if (!fakenet::readExact(fd, reinterpret_cast<char *>(request), 4)) {
        close(fd);
        return;
    }
    std::string host;
    if (request[3] == 1 || request[3] == 4) {
        const bool v6 = request[3] == 4;
        unsigned char raw[16];
        if (!fakenet::readExact(fd, reinterpret_cast<char *>(raw), v6 ? 16 : 4)) {
            close(fd);
            return;
        }
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(v6 ? AF_INET6 : AF_INET, raw, text, sizeof text);
        host = text;
    } else if (request[3] == 3) {
        unsigned char length = 0;
        if (!fakenet::readExact(fd, reinterpret_cast<char *>(&length), 1)) {
            close(fd);
            return;
        }
        host.resize(length);
        if (!fakenet::readExact(fd, host.data(), length)) {
            close(fd);
            return;
        }
    }
    unsigned char portBytes[2];
    if (host.empty() || !fakenet::readExact(fd, reinterpret_cast<char *>(portBytes), 2)) {
        close(fd);
        return;
    }
    const int port = portBytes[0] << 8 | portBytes[1];
    const std::string failure("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (serverDown) {
        reply(fd, std::string("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        close(fd);
        return;
    }
    if (request[1] != 1) {
        reply(fd, std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        close(fd);
        return;
    }
    const int upstream = fakenet::connectTo(host, port);
    if (upstream < 0) {
        reply(fd, failure);
        close(fd);
        return;
    }
    reply(fd, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    fakenet::pump(fd, upstream);
}

// "host:port" or "[v6]:port".
bool splitAuthority(const std::string &authority, int defaultPort, std::string &host, int &port)
{
    std::string rest = authority;
    port = defaultPort;
    // The brackets keep an IPv6 address's own colons apart from the port: "[2001:db8::1]:8443"
    // gives 2001:db8::1 and 8443.
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && rest[0] == ':')
            port = std::atoi(rest.c_str() + 1);
        return true;
    }
    // "example.test:8080" splits at the last colon into example.test and 8080. Without a colon,
    // substr(0, npos) keeps the whole text and the default port stands.
    const auto colon = rest.rfind(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos)
        port = std::atoi(rest.c_str() + colon + 1);
    return !host.empty();
}

void serveHttp(int fd, bool serverDown)
{
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() < 65536) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            close(fd);
            return;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    if (headerEnd == std::string::npos) {
        close(fd);
        return;
    }
    const auto lineEnd = data.find("\r\n");
    std::istringstream firstLine(data.substr(0, lineEnd));
    std::string method, target, version;
    firstLine >> method >> target >> version;
    const std::string badGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (serverDown) {
        reply(fd, badGateway);
        close(fd);
        return;
    }

    std::string host;
    int port = 0;
    if (method == "CONNECT") {
        if (!splitAuthority(target, 443, host, port)) {
            reply(fd, badGateway);
            close(fd);
            return;
        }
        const int upstream = fakenet::connectTo(host, port);
        if (upstream < 0) {
            reply(fd, badGateway);
            close(fd);
            return;
        }
        reply(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        fakenet::sendAll(upstream, data.substr(headerEnd + 4));
        fakenet::pump(fd, upstream);
        return;
    }
    const std::string scheme = "http://";
    if (target.compare(0, scheme.size(), scheme) != 0) {
        reply(fd, badGateway);
        close(fd);
        return;
    }
    const std::string afterScheme = target.substr(scheme.size());
    const auto slash = afterScheme.find('/');
    const std::string path = slash == std::string::npos ? "/" : afterScheme.substr(slash);
    if (!splitAuthority(afterScheme.substr(0, slash), 80, host, port)) {
        reply(fd, badGateway);
        close(fd);
        return;
    }
    const int upstream = fakenet::connectTo(host, port);
    if (upstream < 0) {
        reply(fd, badGateway);
        close(fd);
        return;
    }
    fakenet::sendAll(upstream, method + " " + path + " " + version + data.substr(lineEnd));
    fakenet::pump(fd, upstream);
}

void failNow(int)
{
    static const char line[] = "Failed to serve: app/proxyman/inbound: the stand-in was told to fail\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(2);
}

void holdPort(int fd, bool)
{
    close(fd);
}

void serveInbound(int listener, void (*handle)(int, bool), bool serverDown)
{
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        std::thread(handle, fd, serverDown).detach();
    }
}

// The outbound that carries what arrives at the inbound tagged `tag`.
const nlohmann::json *outboundFor(const nlohmann::json &config, const std::string &tag)
{
    if (!config.contains("outbounds") || !config["outbounds"].is_array() || config["outbounds"].empty())
        return nullptr;
    const nlohmann::json &outbounds = config["outbounds"];
    if (!tag.empty() && config.contains("routing") && config["routing"].is_object()
        && config["routing"].contains("rules") && config["routing"]["rules"].is_array()) {
        for (const auto &rule : config["routing"]["rules"]) {
            if (!rule.is_object() || !rule.contains("inboundTag") || !rule["inboundTag"].is_array())
                continue;
            bool names = false;
            for (const auto &inboundTag : rule["inboundTag"])
                names = names || (inboundTag.is_string() && inboundTag.get<std::string>() == tag);
            if (!names || !rule.contains("outboundTag") || !rule["outboundTag"].is_string())
                continue;
            for (const auto &outbound : outbounds) {
                if (outbound.is_object() && outbound.value("tag", std::string()) == rule["outboundTag"].get<std::string>())
                    return &outbound;
            }
        }
    }
    return &outbounds.front();
}

// Does not return, and main relies on that: after a failed parse it would otherwise go on with an
// empty configuration.
void failToStart(const std::string &source, const std::string &why)
{
    std::cout << "Failed to start: main: failed to load config files: [" << source << "] > " << why << std::endl;
    std::exit(23);
}

// Ends the process on SIGTERM, but only once `file` exists.
void holdTerminationUntil(std::string file)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // Must happen before the server threads start, because they inherit this mask. A thread with
    // SIGTERM unblocked could receive it, and the default action would end the process without
    // waiting for the file.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, file] {
        int signal = 0;
        sigwait(&set, &signal);
        struct stat info
        {
        };
        while (stat(file.c_str(), &info) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        _exit(0);
    }).detach();
}

} // namespace

int main(int argc, char **argv)
{
    const bool testOnly = argc == 5 && std::strcmp(argv[2], "-test") == 0;
    const int c = testOnly ? 3 : 2;
    if ((argc != 4 && !testOnly) || std::strcmp(argv[1], "run") != 0 || std::strcmp(argv[c], "-c") != 0) {
        std::cerr << "usage: xray run [-test] -c FILE|stdin:" << std::endl;
        return 2;
    }
    if (const char *code = env("CORVANE_FAKE_XRAY_EXIT")) {
        std::cerr << "fake xray: exiting at once with code " << code << std::endl;
        return std::atoi(code);
    }
    if (const char *file = env("CORVANE_FAKE_XRAY_TERM_HOLD"))
        holdTerminationUntil(file);
    signal(SIGUSR1, failNow);

    const std::string source = argv[c + 1];
    std::string text;
    if (source == "stdin:") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(source);
        if (!file)
            failToStart(source, "open " + source + ": no such file or directory");
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::cout << "Xray 25.1.30 (Xray, Penetrates Everything.) stand-in for tests" << std::endl;
    std::cout << "A unified platform for anti-censorship." << std::endl;
    if (env("CORVANE_FAKE_XRAY_REJECT"))
        failToStart(source, "infra/conf: failed to build inbound config with tag in_probe > rejected by the test");

    nlohmann::json config;
    try {
        config = nlohmann::json::parse(text);
    } catch (const std::exception &error) {
        failToStart(source, std::string("infra/conf: invalid JSON: ") + error.what());
    }
    if (const char *host = env("CORVANE_FAKE_XRAY_REJECT_SERVER")) {
        if (config.contains("outbounds") && config["outbounds"].is_array()) {
            for (const auto &outbound : config["outbounds"]) {
                if (namesUnreachable(outbound, host))
                    failToStart(source, "infra/conf: failed to build outbound config with tag "
                            + outbound.value("tag", std::string()) + " > rejected by the test");
            }
        }
    }
    if (testOnly) {
        std::cout << "Configuration OK." << std::endl;
        return 0;
    }
    if (const char *ms = env("CORVANE_FAKE_XRAY_START_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    if (env("CORVANE_FAKE_XRAY_SILENT")) {
        for (;;)
            pause();
    }

    std::vector<std::thread> servers;
    if (config.contains("inbounds") && config["inbounds"].is_array()) {
        for (const auto &inbound : config["inbounds"]) {
            if (!inbound.is_object() || !inbound.contains("port") || !inbound["port"].is_number_integer())
                continue;
            const std::string listen = inbound.value("listen", std::string("127.0.0.1"));
            const int port = inbound["port"].get<int>();
            const std::string protocol = inbound.value("protocol", std::string());
            const int listener = fakenet::listenOn(listen, port);
            if (listener < 0) {
                std::cout << "Failed to start: main: failed to create server > app/proxyman/inbound: failed to listen "
                          << "TCP on " << listen << ":" << port << " > listen tcp " << listen << ":" << port
                          << ": bind: " << std::strerror(errno) << std::endl;
                return 23;
            }
            void (*handler)(int, bool) = protocol == "socks" ? serveSocks : protocol == "http" ? serveHttp : holdPort;
            const char *list = env("CORVANE_FAKE_XRAY_UNREACHABLE");
            const nlohmann::json *outbound = outboundFor(config, inbound.value("tag", std::string()));
            const bool down = list && outbound && namesUnreachable(*outbound, list);
            servers.emplace_back(serveInbound, listener, handler, down);
        }
    }
    std::cout << "[Warning] core: Xray 25.1.30 started" << std::endl;
    for (auto &server : servers)
        server.join();
    for (;;)
        pause();
}
