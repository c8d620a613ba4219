// Stand-in for the sing-box executable, for tests: "sing-box run -c FILE". It reads the TUN
// configuration, listens on every local inbound that has a "listen_port" (the engine waits for
// 127.0.0.1:10814), and marks the TUN as up for the stand-in "route" by writing its process id
// to $CORVANE_FAKE_STATE_DIR/tun_up until it is stopped.
//
// Environment:
//   CORVANE_FAKE_STATE_DIR       where the TUN mark goes
//   CORVANE_FAKE_SINGBOX_NO_TUN  listen, but never mark the TUN as up
//   CORVANE_FAKE_SINGBOX_IGNORE_TERM  ignore the termination signal (only a kill ends it)
// SIGUSR1 makes it fail as a real one does mid-session: a last line on stderr, the TUN mark
// removed, exit code 2.
#include "fakenet.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string markFile;

void unmarkAndExit(int)
{
    if (!markFile.empty())
        unlink(markFile.c_str());
    _exit(0);
}

void failNow(int)
{
    static const char line[] = "FATAL[0042] inbound/tun[tun-in]: the stand-in was told to fail\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    if (!markFile.empty())
        unlink(markFile.c_str());
    _exit(2);
}

void closeAtOnce(int fd)
{
    close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[1], "run") != 0 || std::strcmp(argv[2], "-c") != 0) {
        std::cerr << "usage: sing-box run -c FILE" << std::endl;
        return 2;
    }
    std::ifstream file(argv[3]);
    if (!file) {
        std::cerr << "FATAL[0000] read config at " << argv[3] << ": no such file or directory" << std::endl;
        return 1;
    }
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    } catch (const std::exception &error) {
        std::cerr << "FATAL[0000] decode config at " << argv[3] << ": " << error.what() << std::endl;
        return 1;
    }

    std::vector<std::thread> servers;
    if (config.contains("inbounds") && config["inbounds"].is_array()) {
        for (const auto &inbound : config["inbounds"]) {
            if (!inbound.is_object() || !inbound.contains("listen_port"))
                continue;
            const std::string listen = inbound.value("listen", std::string("127.0.0.1"));
            const int port = inbound["listen_port"].get<int>();
            const int listener = fakenet::listenOn(listen, port);
            if (listener < 0) {
                std::cerr << "FATAL[0000] start service: start inbound/" << inbound.value("type", std::string("?"))
                          << ": listen tcp " << listen << ":" << port << ": bind: " << std::strerror(errno)
                          << std::endl;
                return 1;
            }
            servers.emplace_back(fakenet::serveForever, listener, closeAtOnce);
        }
    }

    const char *state = std::getenv("CORVANE_FAKE_STATE_DIR");
    if (state && *state && !std::getenv("CORVANE_FAKE_SINGBOX_NO_TUN")) {
        markFile = std::string(state) + "/tun_up";
        signal(SIGTERM, unmarkAndExit);
        signal(SIGINT, unmarkAndExit);
        std::ofstream(markFile) << getpid() << "\n";
    }
    if (std::getenv("CORVANE_FAKE_SINGBOX_IGNORE_TERM"))
        signal(SIGTERM, SIG_IGN);
    signal(SIGUSR1, failNow);
    std::cerr << "INFO[0000] sing-box started (stand-in for tests)" << std::endl;
    for (;;)
        pause();
}
