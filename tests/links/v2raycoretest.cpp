// Adapted configurations against the real v2ray on PATH (Debian 12's package is 4.34): they
// load, the unadapted "raw" one does not, and the Host header of a WebSocket reaches a server.
// Skipped when no v2ray is installed.

#include "links/coreadapter.h"
#include "links/corekind.h"
#include "links/sharelink.h"
#include "links/xrayprofile.h"
#include "linktestsupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Each test compiles a share link with compiled(), writes the configuration into a temporary
// directory and starts the v2ray executable on it as a child process. SetUp() has to succeed
// first, because it finds the executable and reads the version that adaptForCore() is given. The
// load tests judge the exit status and the captured output of a "-test" run. The WebSocket test
// leaves the core running between a client socket and a listener on loopback and looks at the
// bytes that come out. Child, Socket and TempDir release their process, descriptor and directory
// in their destructors, so early returns and failed assertions clean up too.
extern char **environ;

namespace corvane::links {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

// Tries the PATH entries from left to right and gives the first executable match. With ":/usr/bin"
// and "v2ray" it tries "./v2ray", then "/usr/bin/v2ray".
std::optional<std::string> findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    // An unset PATH is a null pointer, which a string_view must not be built from; it counts as
    // empty and gives nullopt.
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        const std::size_t end = dirs.find(':');
        const std::string dir(dirs.substr(0, end));
        // Drops the entry together with its colon. On the last entry there is no colon, so the
        // whole rest goes and the loop ends.
        dirs.remove_prefix(end == std::string_view::npos ? dirs.size() : end + 1);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the six X in place, so it needs a writable string of our own.
        std::string pattern = (fs::temp_directory_path() / "corvane-v2ray-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        // The overload with an error code does not throw for file system errors, which would end
        // the program inside a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// A child with standard input from /dev/null and both outputs into one file.
class Child
{
public:
    Child(const std::vector<std::string> &args, const fs::path &output)
        : output_(output)
    {
        // The child carries out these actions in the order they were added. Descriptor 1 must be
        // opened before it is copied to 2; sharing one open file also keeps the two streams from
        // overwriting each other.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // argv needs mutable characters, so the arguments are copied. The pointers lead into these
        // copies, which must stay unchanged until posix_spawn returns.
        std::vector<std::string> text = args;
        std::vector<char *> argv;
        for (std::string &arg : text)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn does not search PATH, so the first argument has to be a usable path, such as
        // the one findOnPath() gives. After a failure the content of pid_ is unspecified and is
        // set back to -1.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        // The test for a positive pid matters: kill(-1, ...) would signal every process we may
        // signal. A child still running is killed and then reaped, so that no zombie stays behind.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The exit status, or -1 when it did not start or did not exit normally.
    int wait()
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        // The pid may be reused once it is reaped. With -1 the destructor leaves it alone, and a
        // second wait() returns -1.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reads the file at the time of the call: complete after wait(), but only what has been
    // written so far while the child runs.
    std::string output() const { return test::readFile(output_.string()); }

private:
    fs::path output_;
    pid_t pid_ = -1;
};

// Sole owner of a descriptor; a negative value means none. Declaring the move operations removes
// the copies, so no two objects close the same descriptor.
class Socket
{
public:
    explicit Socket(int fd = -1)
        : fd_(fd)
    { }
    Socket(Socket &&other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    { }
    Socket &operator=(Socket &&other) noexcept
    {
        // The previous descriptor passes to the other object, whose destructor closes it.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Port and address are stored in network byte order. Port 0 asks bind() to let the kernel choose.
sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel chose. For a Socket without a descriptor the call fails, the
// address stays zeroed and the result is 0.
int portOf(const Socket &socket)
{
    sockaddr_in address {};
    socklen_t size = sizeof address;
    getsockname(socket.fd(), reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

// A failure at any step gives an empty Socket; when socket() itself fails, bind() fails on -1 as
// well.
Socket listenOnLoopback()
{
    // Close-on-exec keeps the spawned core from inheriting our own sockets.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(0);
    if (bind(socket.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || listen(socket.fd(), 4) != 0)
        return Socket();
    return socket;
}

// A port nobody listens on right now (the kernel's pick; closed again at once).
int freePort()
{
    return portOf(listenOnLoopback());
}

bool sendAll(int fd, const std::string &data)
{
    // send() may take only part of the data, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program.
    for (std::size_t sent = 0; sent < data.size();) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `enough` says so, the peer closes, or 5 s pass without data.
std::string receive(int fd, const std::function<bool(const std::string &)> &enough)
{
    std::string data;
    char buffer[4096];
    // The condition sees everything collected so far, so an end mark split over two reads is still
    // found. On a timeout or a closed connection the caller gets the partial data.
    while (!enough(data)) {
        pollfd waiting { fd, POLLIN, 0 };
        if (poll(&waiting, 1, 5000) <= 0)
            break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// GoogleTest builds a new fixture object for each test, so every test has its own directory and
// asks for the version again.
class V2RayCore : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::optional<std::string> found = findOnPath("v2ray");
        if (!found)
            GTEST_SKIP() << "v2ray is not on PATH (Debian: apt-get install v2ray)";
        executable_ = *found;
        // "v2ray version" is not a command in 4.x: it would wait for a configuration on stdin.
        Child version({ executable_, "-version" }, dir_.path() / "version.txt");
        // Waiting comes before output() is read, since the version text is complete only after the
        // exit. A failed ASSERT here also keeps the test body from running.
        ASSERT_EQ(version.wait(), 0);
        const std::optional<CoreInfo> core = parseCoreVersion(version.output());
        ASSERT_TRUE(core) << version.output();
        ASSERT_EQ(core->kind, CoreInfo::Kind::V2Ray) << version.output();
        core_ = *core;
    }

    fs::path write(const std::string &name, const ordered_json &config)
    {
        const fs::path file = dir_.path() / (name + ".json");
        // The unnamed stream closes at the end of the statement, so the file is fully written
        // before a core opens it.
        std::ofstream(file, std::ios::binary) << config.dump(2);
        return file;
    }

    struct Loaded
    {
        int status;
        std::string output;
    };
    // With "-test" the core checks the configuration and exits, so wait() returns without a kill.
    // The name selects both files, NAME.json and NAME.out; using it twice within a test overwrites
    // them.
    Loaded testLoad(const std::string &name, const ordered_json &config)
    {
        Child child({ executable_, "-test", "-config", write(name, config).string() }, dir_.path() / (name + ".out"));
        const int status = child.wait();
        return { status, child.output() };
    }

    TempDir dir_;
    std::string executable_;
    CoreInfo core_;
};

// With withApi false the profile has no stats, api and policy sections and no API inbound.
ordered_json compiled(const std::string &link, bool withApi = true)
{
    test::LinkLogCapture quiet;
    return XrayProfile(ShareLink::parse(link), withApi).toJson();
}

TEST_F(V2RayCore, LoadsEveryAcceptedKindOnceAdapted)
{
    const struct
    {
        const char *name;
        std::string link;
    } cases[] = {
        { "vmess_tcp", test::vmessLink(R"({"add":"v.example","port":"10086","id":")" + uuid + R"(","aid":"0","net":"tcp"})") },
        { "vmess_tcp_http", test::vmessLink(R"({"add":"v.example","port":"80","id":")" + uuid
                                + R"(","net":"tcp","type":"http","host":"a.example","path":"/x"})") },
        { "vmess_ws_tls", test::vmessLink(R"({"add":"v.example","port":"443","id":")" + uuid
                              + R"(","net":"ws","host":"cdn.example","path":"/p","tls":"tls","sni":"v.example"})") },
        { "vmess_kcp", test::vmessLink(R"({"add":"v.example","port":"443","id":")" + uuid + R"(","net":"kcp","path":"seed"})") },
        { "vless_tcp_tls", "vless://" + uuid + "@h.example:443?security=tls&sni=h.example&fp=chrome&alpn=h2,http/1.1" },
        { "trojan_tls", "trojan://pw@t.example:443?sni=t.example" },
        { "shadowsocks_aes_128_gcm", "ss://" + test::vmessLink("aes-128-gcm:pw").substr(8) + "@s.example:8388" },
        { "socks", "socks://" + test::vmessLink("user:pass").substr(8) + "@s.example:1080" },
    };
    for (const auto &c : cases) {
        const AdaptResult adapted = adaptForCore(compiled(c.link), core_);
        const Loaded loaded = testLoad(c.name, adapted.config);
        EXPECT_EQ(loaded.status, 0) << c.name << "\n" << loaded.output;
        EXPECT_NE(loaded.output.find("Configuration OK."), std::string::npos) << c.name << "\n" << loaded.output;
    }
}

// One configuration is loaded before and after adaptation. Checking the message as well as the
// status shows that the first load fails over the transport name and not for some other reason.
TEST_F(V2RayCore, RawLoadsOnlyOnceAdapted)
{
    const ordered_json config = compiled("vless://" + uuid + "@h.example:443?security=tls&sni=h.example");

    const Loaded unadapted = testLoad("raw", config);
    EXPECT_NE(unadapted.status, 0);
    EXPECT_NE(unadapted.output.find("unknown transport protocol: raw"), std::string::npos) << unadapted.output;

    const Loaded adapted = testLoad("tcp", adaptForCore(config, core_).config);
    EXPECT_EQ(adapted.status, 0) << adapted.output;
}

TEST_F(V2RayCore, RefusedFeaturesAreOnesTheCoreRejectsOrIgnores)
{
    // What the adapter refuses, with only "raw" renamed by hand: the core either rejects it or,
    // worse, loads it (REALITY, Vision) and would run it without that protection.
    const auto withTcp = [](ordered_json config) {
        // The parameter is a copy, so this reference changes nothing in the caller's
        // configuration. The network name and the key of its settings have to change together.
        ordered_json &stream = config["outbounds"][0]["streamSettings"];
        if (stream["network"] == "raw") {
            stream["network"] = "tcp";
            stream["tcpSettings"] = stream["rawSettings"];
            stream.erase("rawSettings");
        }
        return config;
    };
    const std::string pbk = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw";
    const struct
    {
        const char *name;
        std::string link;
        bool coreLoadsIt;
    } cases[] = {
        { "reality", "vless://" + uuid + "@h.example:443?security=reality&pbk=" + pbk + "&sni=www.example.com", true },
        { "vision", "vless://" + uuid + "@h.example:443?security=tls&flow=xtls-rprx-vision", true },
        { "httpupgrade", "vless://" + uuid + "@h.example:443?type=httpupgrade&path=/u", false },
        { "xhttp", "vless://" + uuid + "@h.example:443?type=xhttp&path=/x", false },
        { "ss2022", "ss://" + test::vmessLink("2022-blake3-aes-128-gcm:AAAAAAAAAAAAAAAAAAAAAA==").substr(8) + "@s:1", false },
    };
    for (const auto &c : cases) {
        const ordered_json config = compiled(c.link);
        EXPECT_THROW(adaptForCore(config, core_), CoreUnsupportedError) << c.name;
        const Loaded loaded = testLoad(c.name, withTcp(config));
        // Compares in both directions: a core that starts refusing "reality" fails the test just
        // as one that starts loading "xhttp" does.
        EXPECT_EQ(loaded.status == 0, c.coreLoadsIt) << c.name << "\n" << loaded.output;
    }
    // Only cores below 4.36, such as 4.34, are held to refusing gRPC. The configuration needs no
    // withTcp() because its network is not "raw".
    if (!core_.atLeast(4, 36)) {
        const ordered_json grpc = compiled("vless://" + uuid + "@h.example:443?security=tls&type=grpc&serviceName=s");
        EXPECT_THROW(adaptForCore(grpc, core_), CoreUnsupportedError);
        EXPECT_NE(testLoad("grpc", grpc).output.find("unknown transport protocol: grpc"), std::string::npos);
    }
}

// Runs the configuration with its proxy pointed at a listener of ours, opens one connection
// through its SOCKS inbound, and gives what the listener received first.
std::string firstRequestThrough(const std::string &executable, const fs::path &dir, ordered_json config)
{
    // Listening starts before the core does, so its connection waits in the backlog until
    // accept4() below.
    Socket server = listenOnLoopback();
    const int socksPort = freePort();
    config["inbounds"][0]["port"] = socksPort;
    // "vnext" is where VMess and VLESS outbounds keep their server; configurations of other
    // protocols do not fit this function.
    ordered_json &target = config["outbounds"][0]["settings"]["vnext"][0];
    target["address"] = "127.0.0.1";
    target["port"] = portOf(server);
    const fs::path file = dir / "run.json";
    std::ofstream(file, std::ios::binary) << config.dump(2);

    // From here every return destroys this object and so kills the core, which otherwise would go
    // on running.
    Child core({ executable, "-config", file.string() }, dir / "run.out");
    Socket client;
    // The core needs time to open its inbound: 100 attempts with pauses of 100 ms allow about 10
    // s. Each attempt takes a new socket, as the state of one after a failed connect() is
    // unspecified.
    for (int attempt = 0; attempt < 100; ++attempt) {
        Socket candidate(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = loopback(socksPort);
        if (connect(candidate.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            client = std::move(candidate);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (client.fd() < 0)
        return "<no SOCKS inbound>\n" + core.output();

    // SOCKS5 without authentication, CONNECT dest.example:80, then a few bytes to send on.
    const std::string domain = "dest.example";
    // The explicit lengths keep the zero bytes, at which a plain literal would end. The domain is
    // preceded by its length, here 12, and followed by port 80 as 0x00 0x50.
    std::string request = std::string("\x05\x01\x00\x03", 4) + static_cast<char>(domain.size()) + domain + std::string("\x00\x50", 2);
    if (!sendAll(client.fd(), std::string("\x05\x01\x00", 3)))
        return "<SOCKS greeting failed>";
    // The server's choice of method is two bytes long and has to arrive before the request is
    // sent.
    receive(client.fd(), [](const std::string &data) { return data.size() >= 2; });
    if (!sendAll(client.fd(), request) || !sendAll(client.fd(), "hello"))
        return "<SOCKS request failed>";

    // accept4() alone would block forever if the core never connected.
    pollfd waiting { server.fd(), POLLIN, 0 };
    if (poll(&waiting, 1, 10000) <= 0)
        return "<proxy never connected>\n" + core.output();
    const Socket accepted(accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    return receive(accepted.fd(), [](const std::string &data) { return data.find("\r\n\r\n") != std::string::npos; });
}

TEST_F(V2RayCore, WebSocketHostReachesTheServerOnlyOnceAdapted)
{
    // No API: its inbound would take the fixed port 10085.
    const ordered_json config = compiled(
        test::vmessLink(R"({"add":"v.example","port":"80","id":")" + uuid + R"(","net":"ws","host":"cdn.example","path":"/p"})"),
        false);

    // Both runs use the same run.json and run.out. That works because the first core has been
    // killed by the time the function returns.
    const std::string adapted = firstRequestThrough(executable_, dir_.path(), adaptForCore(config, core_).config);
    EXPECT_EQ(adapted.rfind("GET /p HTTP/1.1\r\n", 0), 0u) << adapted;
    EXPECT_NE(adapted.find("\r\nHost: cdn.example\r\n"), std::string::npos) << adapted;

    // As compiled for Xray, the core drops the host and sends the server's address instead.
    const std::string unadapted = firstRequestThrough(executable_, dir_.path(), config);
    EXPECT_EQ(unadapted.rfind("GET /p HTTP/1.1\r\n", 0), 0u) << unadapted;
    EXPECT_EQ(unadapted.find("cdn.example"), std::string::npos) << unadapted;
    // The port is left open in the comparison because the kernel picks a new one for each run.
    EXPECT_NE(unadapted.find("\r\nHost: 127.0.0.1:"), std::string::npos) << unadapted;
}

} // namespace
} // namespace corvane::links
