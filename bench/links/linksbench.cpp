// Compile speed of the link compiler for each golden link in tests/fixtures/links:
//   Parse/NAME    ShareLink::parse alone
//   Compile/NAME  XrayProfile::fromLink: parse, build, prune and write the indented text
//   Probe/NAME    the latency-probe path: parse, profile without API, compact text

#include "links/sharelink.h"
#include "links/xrayprofile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvane::links::ShareLink;
using corvane::links::XrayProfile;

// Pairs each fixture's file name, without its extension, with the first line of the file.
// Directory iteration has no set order, so the sort is what keeps the benchmarks in the same order
// from run to run.
std::vector<std::pair<std::string, std::string>> fixtureLinks()
{
    std::vector<std::pair<std::string, std::string>> links;
    for (const auto &entry : std::filesystem::directory_iterator(CORVANE_LINK_FIXTURES)) {
        if (entry.path().extension() != ".link")
            continue;
        std::ifstream in(entry.path());
        std::string link;
        // Whatever follows the first line is ignored. An empty file still yields an entry, with an
        // empty link.
        std::getline(in, link);
        links.emplace_back(entry.path().stem().string(), link);
    }
    std::sort(links.begin(), links.end());
    return links;
}

void parse(benchmark::State &state, const std::string &link)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ShareLink::parse(link));
}

void compile(benchmark::State &state, const std::string &link)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(XrayProfile::fromLink(link));
}

void probe(benchmark::State &state, const std::string &link)
{
    // Parsing stays inside the loop as in Compile, so subtracting Parse/NAME leaves roughly the
    // cost of building the profile and writing compact text.
    for (auto _ : state)
        benchmark::DoNotOptimize(XrayProfile(ShareLink::parse(link), false).toJson().dump());
}

} // namespace

int main(int argc, char **argv)
{
    // The names are known only at run time, so registration must come before
    // RunSpecifiedBenchmarks. RegisterBenchmark keeps copies of the name and link, which is why
    // the temporary vector may go after the loop.
    for (const auto &[name, link] : fixtureLinks()) {
        benchmark::RegisterBenchmark(("Parse/" + name).c_str(), parse, link);
        benchmark::RegisterBenchmark(("Compile/" + name).c_str(), compile, link);
        benchmark::RegisterBenchmark(("Probe/" + name).c_str(), probe, link);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
