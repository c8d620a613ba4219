// Small blocking socket helpers shared by the stand-in cores. Plain POSIX: the stand-ins must
// not depend on the code they stand in for.
#pragma once

#include <string>

namespace fakenet {

// A listening TCP socket on host:port, or -1 (errno tells why).
int listenOn(const std::string &host, int port);

// A TCP connection to host:port (any address family the name resolves to), or -1.
int connectTo(const std::string &host, int port);

bool sendAll(int fd, const char *data, size_t size);
bool sendAll(int fd, const std::string &data);

// Reads exactly `size` bytes; false on end of stream or error.
bool readExact(int fd, char *data, size_t size);

// Copies bytes both ways until both sides are done, then closes both.
void pump(int a, int b);

// Accepts connections for ever and runs `handle(fd)` on its own thread for each.
void serveForever(int listener, void (*handle)(int fd));

} // namespace fakenet
