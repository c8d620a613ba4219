/*
 * Blocking TCP building blocks for fake servers. serveForever() gives each accepted connection a
 * thread of its own, whose handler can talk over it with readExact() and sendAll(), or join it
 * with pump() to a connection made by connectTo(). Failures come back as -1 or false.
 */
#include "fakenet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace fakenet {

int listenOn(const std::string &host, int port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd >= 0) {
        int one = 1;
        // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 64) != 0) {
            // close() may change errno, so the reason why bind() or listen() failed is put back
            // afterwards.
            const int saved = errno;
            close(fd);
            errno = saved;
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

int connectTo(const std::string &host, int port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *at = found; at && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (fd >= 0 && connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. send() may take only part: after 4 of 10 bytes the loop goes
        // on with the other 6.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool sendAll(int fd, const std::string &data)
{
    return sendAll(fd, data.data(), data.size());
}

// False also when the peer closes early; the bytes read until then are already in data.
bool readExact(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Relays both directions until each has ended, then closes both sockets, so the caller must not
// use them again.
void pump(int a, int b)
{
    const int ends[2] = { a, b };
    pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
    bool open[2] = { true, true };
    char buffer[16384];
    while (open[0] || open[1]) {
        // A side that is done is left out of poll(), which would otherwise keep waking for it.
        fds[0].fd = open[0] ? a : -1;
        // poll() skips a negative descriptor and clears its revents.
        fds[1].fd = open[1] ? b : -1;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors also go on to recv(), which reports them as the end of that
            // direction.
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = ends[i];
            const int to = ends[1 - i];
            const ssize_t got = recv(from, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(to, buffer, static_cast<size_t>(got))) {
                open[i] = false;
                // Closes only the writing half, so the end of a request is passed on while the
                // reply can still flow back.
                shutdown(to, SHUT_WR);
            }
        }
    }
    close(a);
    close(b);
}

void serveForever(int listener, void (*handle)(int fd))
{
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) {
            // An interrupted call or a client that gave up early says nothing about the listener;
            // other errors end the loop.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The handler owns fd from here on and has to close it; nobody waits for the thread.
        std::thread(handle, fd).detach();
    }
}

} // namespace fakenet
