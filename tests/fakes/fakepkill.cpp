// Stand-in for pkill, for tests: "pkill -SIGNAL -f PATTERN". It notes the call in
// $CORVANE_FAKE_STATE_DIR/commands.log, then sends the signal to every process of the machine
// whose command line (arguments joined by spaces) matches the extended regular expression, as
// pkill does, sparing itself. Exit code 0 when one matched, 1 when none did.
// $CORVANE_FAKE_PKILL_HANG makes it wait 20 seconds first (a hung system command).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>

namespace {

int signalByName(const std::string &name)
{
    if (name == "KILL" || name == "9")
        return SIGKILL;
    if (name == "TERM" || name == "15")
        return SIGTERM;
    if (name == "HUP" || name == "1")
        return SIGHUP;
    return -1;
}

std::string commandLineOf(const std::string &pid)
{
    std::ifstream file("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while (!raw.empty() && raw.back() == '\0')
        raw.pop_back();
    for (char &c : raw) {
        if (c == '\0')
            c = ' ';
    }
    return raw;
}

} // namespace

int main(int argc, char **argv)
{
    int sig = SIGTERM;
    bool full = false;
    std::string pattern;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-f")
            full = true;
        else if (arg.size() > 1 && arg[0] == '-' && signalByName(arg.substr(1)) > 0)
            sig = signalByName(arg.substr(1));
        else
            pattern = arg;
    }
    if (const char *state = std::getenv("CORVANE_FAKE_STATE_DIR")) {
        std::ofstream log(std::string(state) + "/commands.log", std::ios::app);
        log << "pkill";
        for (int i = 1; i < argc; ++i)
            log << ' ' << argv[i];
        log << '\n';
    }
    if (std::getenv("CORVANE_FAKE_PKILL_HANG"))
        sleep(20);
    if (!full || pattern.empty()) {
        std::cerr << "pkill stand-in: only -f PATTERN is supported" << std::endl;
        return 2;
    }
    std::regex matcher;
    try {
        matcher = std::regex(pattern, std::regex::extended);
    } catch (const std::regex_error &error) {
        std::cerr << "pkill: invalid pattern: " << error.what() << std::endl;
        return 2;
    }
    const std::string self = std::to_string(getpid());
    int matched = 0;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string line = commandLineOf(pid);
        if (!line.empty() && std::regex_search(line, matcher) && kill(std::stoi(pid), sig) == 0)
            ++matched;
    }
    if (proc)
        closedir(proc);
    return matched > 0 ? 0 : 1;
}
