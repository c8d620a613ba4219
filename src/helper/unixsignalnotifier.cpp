/*
 * Carries signal numbers to the event loop through a non-blocking socket pair: onSignal writes one
 * byte, the notifier wakes on the other end, and readPipe emits received for it. The pair is
 * opened before the handlers are installed, so no signal finds it missing.
 */
#include "helper/unixsignalnotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

int pipeFds[2] = {-1, -1};

void onSignal(int number)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[0], &byte, 1);
    errno = saved;
}

} // namespace

UnixSignalNotifier::UnixSignalNotifier(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0)
        qFatal("cannot create the signal pipe");
    notifier_ = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignalNotifier::readPipe);

    for (const int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

UnixSignalNotifier::~UnixSignalNotifier()
{
    notifier_->setEnabled(false);
}

void UnixSignalNotifier::readPipe()
{
    unsigned char byte = 0;
    // Several signals may be waiting, so this reads until the empty socket makes read return -1.
    while (::read(pipeFds[1], &byte, 1) == 1)
        emit received(byte);
}

} // namespace corvane
