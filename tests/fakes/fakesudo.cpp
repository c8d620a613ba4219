// Stand-in for "sudo -S COMMAND...", for tests. Like the real sudo it reads one line from
// standard input as the password (compared with $CORVANE_FAKE_SUDO_PASSWORD), runs the command
// as its own child with CORVANE_FAKE_SUDO_ROOT=1 (the stand-in for root), passes SIGTERM, SIGINT
// and SIGHUP on to it, and ends with the command's status. A SIGKILL ends this process alone:
// the command keeps running, orphaned, as a root process would. Each call is noted in
// $CORVANE_FAKE_STATE_DIR/commands.log without the password.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

volatile sig_atomic_t child = 0;

void relay(int sig)
{
    if (child > 0)
        kill(child, sig);
}

// One line, byte by byte: what follows belongs to the command.
std::string readPasswordLine()
{
    std::string line;
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "-S") != 0) {
        std::cerr << "sudo: a terminal is required to read the password" << std::endl;
        return 1;
    }
    if (const char *state = std::getenv("CORVANE_FAKE_STATE_DIR"); state && *state) {
        std::ofstream log(std::string(state) + "/commands.log", std::ios::app);
        log << "sudo -S";
        for (int i = 2; i < argc; ++i)
            log << ' ' << argv[i];
        log << '\n';
    }
    if (argc < 3) {
        std::cerr << "usage: sudo -S command" << std::endl;
        return 1;
    }
    std::cerr << "Password:" << std::flush;
    const std::string given = readPasswordLine();
    const char *expected = std::getenv("CORVANE_FAKE_SUDO_PASSWORD");
    if (given != (expected ? expected : "")) {
        std::cerr << "Sorry, try again." << std::endl << "sudo: 1 incorrect password attempt" << std::endl;
        return 1;
    }
    std::cerr << std::endl;
    setenv("CORVANE_FAKE_SUDO_ROOT", "1", 1);

    struct sigaction action = {};
    action.sa_handler = relay;
    sigemptyset(&action.sa_mask);
    for (int sig : { SIGTERM, SIGINT, SIGHUP })
        sigaction(sig, &action, nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        std::cerr << "sudo: unable to fork: " << std::strerror(errno) << std::endl;
        return 1;
    }
    if (pid == 0) {
        for (int sig : { SIGTERM, SIGINT, SIGHUP })
            signal(sig, SIG_DFL);
        execvp(argv[2], argv + 2);
        std::cerr << "sudo: " << argv[2] << ": command not found" << std::endl;
        _exit(1);
    }
    child = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
