#pragma once
// A loopback TCP port for a listener of one test, free when asked for. It is taken below the
// system's range of ephemeral ports, so that neither outgoing connections nor the ports other
// tests let the system choose ever land on it; a clash with another test's pick is unlikely and
// is tried again. 0 when none was found.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace corvane::test {

inline bool loopbackPortIsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

inline int freeListenerPort()
{
    static std::mt19937 pick { std::random_device {}() };
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = range(pick);
        if (loopbackPortIsFree(port))
            return port;
    }
    return 0;
}

} // namespace corvane::test
