// The corvane-link tool, run as a real child process.

#include "linktestsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the corvane-link executable once per case and checks its exit status, standard output and
// standard error. runTool does the whole cycle: it writes the input to a file, starts the child
// with its three standard streams on files, waits for it and returns what it left behind. The
// tests fix the meaning of the exit status: 0 when the links compile, 1 when a link fails, 2 when
// the command line is wrong. POSIX leaves the declaration of environ to the program; it is handed
// on so that the child gets the same environment.
extern char **environ;

namespace corvane::links {
namespace {

struct ToolRun
{
    // Stays -1 when the child could not be started or was ended by a signal. An exit status lies
    // between 0 and 255, so the two cannot be confused.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the given arguments and standard input; files stand in for the pipes so
// that no output size can block the child.
ToolRun runTool(const std::vector<std::string> &args, const std::string &input = "")
{
    // The process id keeps test processes that run side by side apart. Calls within one process
    // share the directory and remove it at the end, so they must not overlap.
    const auto dir = std::filesystem::temp_directory_path() / ("corvane-link-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in").string(), out = (dir / "out").string(), err = (dir / "err").string();
    {
        // The temporary stream is closed at the end of this statement, so the input is completely
        // written before the child opens it.
        std::ofstream(in, std::ios::binary) << input;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The files are opened in the child, as descriptors 0, 1 and 2, before the tool starts. The
    // mode 0 has no effect here because nothing is created; the two output files get 0600.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // The first entry is both the program's path and its argv[0]. posix_spawn does not search
    // PATH, so this must be a usable path.
    std::vector<std::string> argvText { CORVANE_LINK_TOOL };
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers lead into argvText, which must not change from here until the child has been
    // started.
    for (auto &arg : argvText)
        argv.push_back(arg.data());
    // The argument list has no count and ends at a null pointer.
    argv.push_back(nullptr);

    ToolRun run;
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Output is read after the child has ended, so the files are complete.
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = test::readFile(out);
    run.err = test::readFile(err);
    std::filesystem::remove_all(dir);
    return run;
}

std::string fixture(const std::string &name)
{
    return std::string(CORVANE_LINK_FIXTURES) + "/" + name;
}

TEST(CorvaneLinkTool, CompilePrintsTheConfiguration)
{
    const ToolRun run = runTool({ "compile", test::readLink(fixture("vless.link")) });
    EXPECT_EQ(run.status, 0);
    // Compared byte for byte, so indentation, member order and the final newline count as well.
    EXPECT_EQ(run.out, test::readFile(fixture("vless.json")));
    EXPECT_EQ(run.err, "");
}

TEST(CorvaneLinkTool, NoApiLeavesOutTheStatisticsApi)
{
    const ToolRun run = runTool({ "compile", "--no-api", "socks://h:1080" });
    EXPECT_EQ(run.status, 0);
    const auto config = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(config["inbounds"].size(), 1u);
    EXPECT_FALSE(config.contains("api"));
    // Searches the whole text and not just the api member. A later test expects the same number
    // when --no-api is absent.
    EXPECT_EQ(run.out.find("10085"), std::string::npos);
}

TEST(CorvaneLinkTool, BadLinkPrintsTheErrorAndExitsWithOne)
{
    const ToolRun run = runTool({ "compile", "VLESS://id@h" });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The scheme in capitals is refused, and the link is repeated on the line after the message.
    EXPECT_EQ(run.err, "Not a vless link\nVLESS://id@h\n");
}

TEST(CorvaneLinkTool, WarningsGoToStandardError)
{
    const ToolRun run = runTool({ "compile", "vless://id@h.example?security=tls&allowInsecure=1" });
    // A warning leaves the exit status at 0 and the configuration is still printed.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "warning: allowInsecure=1 ignored for h.example: removed from Xray core, use pcs/vcn\n");
    EXPECT_FALSE(run.out.empty());
}

TEST(CorvaneLinkTool, StandardInputGivesOneCompactDocumentPerLink)
{
    // Four kinds of line in one input: one with a carriage return, a blank one, one that fails,
    // and a last one without a newline.
    const std::string input = "trojan://pw@t.example\r\n"
                              "\n"
                              "http://nope\n"
                              "socks://h:1080";
    const ToolRun run = runTool({ "compile", "--no-api", "-" }, input);
    // One failed link is enough for status 1, although the links after it are still compiled.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unsupported link scheme\nhttp\n");

    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    // Four input lines give three output lines: trojan, an empty line for the failed http link,
    // and socks. The blank input line gives none, so results line up with the links and not with
    // the raw lines.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(nlohmann::ordered_json::parse(lines[0])["outbounds"][0]["protocol"], "trojan");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(nlohmann::ordered_json::parse(lines[2])["outbounds"][0]["protocol"], "socks");
    EXPECT_EQ(lines[2].find('\n'), std::string::npos);
    EXPECT_FALSE(nlohmann::ordered_json::parse(lines[2]).contains("api"));
}

TEST(CorvaneLinkTool, StandardInputOfGoodLinksExitsWithZero)
{
    const ToolRun run = runTool({ "compile", "-" }, "socks://h:1080\nss://YWVzLTI1Ni1nY206cHc@s:1\n");
    EXPECT_EQ(run.status, 0);
    // Two compact documents, each ended by one newline.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
    EXPECT_NE(run.out.find("10085"), std::string::npos);
}

TEST(CorvaneLinkTool, CoreOptionFitsTheConfigurationToTheCore)
{
    const std::string link = "vless://id@h.example:443?security=tls&sni=h.example";
    const ToolRun v2ray = runTool({ "compile", "--core", "v2ray-4.34", link });
    EXPECT_EQ(v2ray.status, 0) << v2ray.err;
    const auto config = nlohmann::ordered_json::parse(v2ray.out);
    EXPECT_EQ(config["outbounds"][0]["streamSettings"]["network"], "tcp");
    EXPECT_EQ(v2ray.err,
        "warning: outbound \"proxy\": TLS fingerprint \"firefox\" dropped, the core sends Go's own ClientHello "
        "(v2ray 4.34)\n");
    // A link given as an argument is printed with indentation, unlike the one-line documents for
    // standard input.
    EXPECT_EQ(v2ray.out.substr(0, 12), "{\n  \"log\": {");

    const ToolRun xray = runTool({ "compile", "--core", "xray-1.8.4", link });
    EXPECT_EQ(xray.status, 0);
    // Naming this Xray core gives the same text as naming no core at all, and no warning.
    EXPECT_EQ(xray.out, runTool({ "compile", link }).out);
    EXPECT_EQ(xray.err, "");
}

TEST(CorvaneLinkTool, CoreOptionRefusesWhatTheCoreCannotRun)
{
    const ToolRun one = runTool({ "compile", "--core", "v2ray-4.34", "vless://id@h.example?security=reality&pbk=k" });
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.err, "REALITY is not supported by v2ray 4.34\n");

    // From standard input, a refused link gives an empty line like any failed one.
    const ToolRun many = runTool({ "compile", "--no-api", "--core", "v2ray-4.34", "-" },
        "vless://id@h.example?type=xhttp\ntrojan://pw@t.example\n");
    EXPECT_EQ(many.status, 1);
    // The first link is refused, so the output starts with its empty line. The second is compiled
    // and already carries v2ray's name for the TCP settings.
    EXPECT_EQ(many.out.substr(0, 1), "\n");
    EXPECT_NE(many.out.find("\"tcpSettings\""), std::string::npos);
    // Looked up and not compared whole, which leaves room for warnings about the second link.
    EXPECT_NE(many.err.find("XHTTP transport is not supported by v2ray 4.34\n"), std::string::npos);
}

TEST(CorvaneLinkTool, HelpAndUsageErrors)
{
    const ToolRun help = runTool({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: corvane-link compile [--no-api] [--core CORE] LINK"), std::string::npos);

    // In turn: no command, an unknown command, no link, an unknown option, two links, --core
    // without a value, a core without a version, and a core of an unknown family.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>> {
             {}, { "build", "x" }, { "compile" }, { "compile", "--fast", "x" }, { "compile", "a", "b" },
             { "compile", "--core" }, { "compile", "--core", "v2ray", "x" }, { "compile", "--core", "sing-box-1.8", "x" } }) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("corvane-link --help"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
} // namespace corvane::links
