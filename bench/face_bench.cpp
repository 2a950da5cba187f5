// SPDX-License-Identifier: MIT
// The cost of the C++ face: a lookup of the last variable and one listing of
// all sections of a generated file of about 1.3 MB, each through the face
// (hccommon::ini_file::get, sections()) and through the C calls it makes
// (IniReadVariable, IniNextSection), run interleaved, fifteen times each.
// Prints the ratios of the medians of the CPU time, face against C, and the
// median of the ratios of 101 pairs of runs made back to back, in turn
// C first and face first, each timed by the thread's CPU clock: the pairs
// keep a busy stretch of a shared machine from falling on one side only.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <hccommon/hccommon.hpp>

#include "bench_ini.h"

namespace {

constexpr int kSections = 4000;
constexpr int kVariables = 6;

std::string g_path;
std::string g_last_section, g_last_name;

void Generate() {
    hcbench::WriteSections(g_path, kSections, kVariables);
    g_last_section = hcbench::SectionName(kSections - 1);
    g_last_name = "variable_" + std::to_string(kVariables - 1) + " ";
}

// One listing of all sections, through the C calls or through the face.
void OneCListing(IniFile *h) {
    hcbench::ListSections(h, kSections);
}

void OneFaceListing(hccommon::ini_file &ini) {
    int n = 0;
    for (std::string_view name : ini.sections()) {
        benchmark::DoNotOptimize(name.data());
        ++n;
    }
    if (n != kSections) abort();
}

void OneCLookup(IniFile *h) {
    char *value = nullptr;
    if (IniReadVariable(h, g_last_section.c_str(), g_last_name.c_str(), &value) != 0) abort();
    std::string copy(value);  // what a caller keeps of it
    benchmark::DoNotOptimize(copy);
}

void OneFaceLookup(hccommon::ini_file &ini) {
    std::optional<std::string> value = ini.get(g_last_section, g_last_name);
    if (!value) abort();
    benchmark::DoNotOptimize(value);
}

// The same four, each run over and over by the benchmark library.
void CLookup(benchmark::State &state) {
    IniFile *h = nullptr;
    if (IniOpen(&h, g_path.c_str(), 0, 1) != 0 || h == nullptr) abort();
    for (auto _ : state) OneCLookup(h);
    IniClose(&h);
}

void FaceLookup(benchmark::State &state) {
    hccommon::ini_file ini = hccommon::ini_file::open(g_path);
    for (auto _ : state) OneFaceLookup(ini);
}

void CSections(benchmark::State &state) {
    IniFile *h = nullptr;
    if (IniOpen(&h, g_path.c_str(), 0, 1) != 0 || h == nullptr) abort();
    for (auto _ : state) OneCListing(h);
    IniClose(&h);
}

void FaceSections(benchmark::State &state) {
    hccommon::ini_file ini = hccommon::ini_file::open(g_path);
    for (auto _ : state) OneFaceListing(ini);
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median over 101 pairs of face time / C time, each side run `reps`
// times in a row, the order of the two sides alternating.
template <typename C, typename Face>
double PairedRatio(C &&c, Face &&face, int reps) {
    std::vector<double> ratios;
    for (int pair = 0; pair < 101; ++pair) {
        double tc = 0, tf = 0;
        for (int side = 0; side < 2; ++side) {
            const bool c_side = (side == 0) == (pair % 2 == 0);
            const double t0 = ThreadSeconds();
            for (int r = 0; r < reps; ++r) c_side ? c() : face();
            (c_side ? tc : tf) = ThreadSeconds() - t0;
        }
        ratios.push_back(tf / tc);
    }
    std::nth_element(ratios.begin(), ratios.begin() + 50, ratios.end());
    return ratios[50];
}

}  // namespace

int main(int argc, char **argv) {
    char tmpl[] = "/tmp/hc_face_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    const std::string dir = tmpl;
    g_path = dir + "/bench.ini";
    Generate();

    using Body = void (*)(benchmark::State &);
    const std::pair<const char *, Body> benchmarks[] = {
        {"CLookup", CLookup},
        {"FaceLookup", FaceLookup},
        {"CSections", CSections},
        {"FaceSections", FaceSections},
    };
    for (const auto &[name, body] : benchmarks) {
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(15)
            ->ReportAggregatesOnly(true);
    }
    // Interleaved, so that a slow stretch of a shared machine falls on both.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    hcbench::Collecting reporter(hcbench::Collecting::Clock::kCpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nfile: %ju bytes, %d sections, %d variables each\n",
           static_cast<uintmax_t>(std::filesystem::file_size(g_path)), kSections, kVariables);
    auto ratio = [&](const char *face, const char *c, const char *what) {
        const double t = reporter.Time(face);
        const double floor = reporter.Time(c);
        if (t <= 0 || floor <= 0) return;
        printf("%-22s %6.3f x the C calls (goal: within 1.03)\n", what, t / floor);
    };
    ratio("FaceLookup", "CLookup", "lookup through the face");
    ratio("FaceSections", "CSections", "section listing");

    IniFile *h = nullptr;
    if (IniOpen(&h, g_path.c_str(), 0, 1) != 0 || h == nullptr) abort();
    hccommon::ini_file ini = hccommon::ini_file::open(g_path);
    printf("%-22s %6.3f x the C calls, median of 101 pairs (goal: within 1.03)\n",
           "lookup through the face",
           PairedRatio([&] { OneCLookup(h); }, [&] { OneFaceLookup(ini); }, 3));
    printf("%-22s %6.3f x the C calls, median of 101 pairs (goal: within 1.03)\n",
           "section listing",
           PairedRatio([&] { OneCListing(h); }, [&] { OneFaceListing(ini); }, 3));
    IniClose(&h);

    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
