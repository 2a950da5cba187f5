// SPDX-License-Identifier: MIT
// Ini files on a generated file of about 1 MB (a few thousand sections and
// variables): looking up the last variable and one enumeration of all
// sections, each against the floor of reading the file once line by line,
// and setting a variable in the middle against the floor of copying the file
// once. Each is run seven times; the ratios of the medians are printed after
// the runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>
#include <string>

#include "bench_ini.h"
#include "ini/ini.h"

namespace {

constexpr int kSections = 4000;
constexpr int kVariables = 6;

std::string g_dir;
std::string g_path;  // the ini file
std::string g_copy;  // destination of the copy floor
std::string g_last_section, g_last_name, g_middle_section;

void Generate() {
    hcbench::WriteSections(g_path, kSections, kVariables);
    g_last_section = hcbench::SectionName(kSections - 1);
    g_last_name = "variable_" + std::to_string(kVariables - 1) + " ";
    g_middle_section = hcbench::SectionName(kSections / 2);
}

// Floor of a lookup and an enumeration: the file read once, line by line,
// through the stream of an open file.
void FloorReadLines(benchmark::State &state) {
    FILE *f = fopen(g_path.c_str(), "r");
    char line[4352];
    for (auto _ : state) {
        rewind(f);
        long n = 0;
        while (fgets(line, sizeof line, f) != nullptr) ++n;
        benchmark::DoNotOptimize(n);
    }
    fclose(f);
}

// Floor of a change: the file copied once into a new file, as a copy
// command does (the previous copy is removed first, so no truncation of a
// file with unwritten pages is measured).
void FloorCopy(benchmark::State &state) {
    static char buffer[64 * 1024];
    FILE *in = fopen(g_path.c_str(), "r");
    for (auto _ : state) {
        unlink(g_copy.c_str());
        FILE *out = fopen(g_copy.c_str(), "w");
        rewind(in);
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
            if (fwrite(buffer, 1, n, out) != n) abort();
        }
        if (fclose(out) != 0) abort();
    }
    fclose(in);
}

// A stricter floor: the copy written over an existing file in place, so
// that no block has to be allocated.
void FloorCopyInPlace(benchmark::State &state) {
    static char buffer[64 * 1024];
    FILE *in = fopen(g_path.c_str(), "r");
    FILE *out = fopen(g_copy.c_str(), "w");
    for (auto _ : state) {
        rewind(in);
        rewind(out);
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
            if (fwrite(buffer, 1, n, out) != n) abort();
        }
        if (fflush(out) != 0) abort();
    }
    fclose(out);
    fclose(in);
}

void Lookup(benchmark::State &state) {
    IniFile *h = nullptr;
    if (IniOpen(&h, g_path.c_str(), 0, 1) != 0 || h == nullptr) abort();
    for (auto _ : state) {
        char *value = nullptr;
        if (IniReadVariable(h, g_last_section.c_str(), g_last_name.c_str(), &value) != 0) abort();
        benchmark::DoNotOptimize(value);
    }
    IniClose(&h);
}

void EnumerateSections(benchmark::State &state) {
    IniFile *h = nullptr;
    if (IniOpen(&h, g_path.c_str(), 0, 1) != 0 || h == nullptr) abort();
    for (auto _ : state) hcbench::ListSections(h, kSections);
    IniClose(&h);
}

void SetInTheMiddle(benchmark::State &state) {
    IniFile *h = nullptr;
    if (IniOpen(&h, g_path.c_str(), 1, 1) != 0 || h == nullptr) abort();
    bool flip = false;
    for (auto _ : state) {
        // A replacement that changes the bytes every time.
        flip = !flip;
        const char *value = flip ? "value 2 of section 2000, other text" : "value 2 again";
        if (IniWriteVariable(h, g_middle_section.c_str(), "variable_2 ", value) != 0) abort();
    }
    IniClose(&h);
}

}  // namespace

int main(int argc, char **argv) {
    char tmpl[] = "/tmp/hc_ini_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    g_dir = tmpl;
    g_path = g_dir + "/bench.ini";
    g_copy = g_dir + "/copy.ini";
    Generate();

    using Body = void (*)(benchmark::State &);
    const std::pair<const char *, Body> benchmarks[] = {
        {"FloorReadLines", FloorReadLines},       {"Lookup", Lookup},
        {"EnumerateSections", EnumerateSections}, {"FloorCopy", FloorCopy},
        {"FloorCopyInPlace", FloorCopyInPlace},   {"SetInTheMiddle", SetInTheMiddle},
    };
    for (const auto &[name, body] : benchmarks) {
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    hcbench::Collecting reporter(hcbench::Collecting::Clock::kReal);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double read = reporter.Time("FloorReadLines");
    const double copy = reporter.Time("FloorCopy");
    printf("\nfile: %ju bytes, %d sections, %d variables each\n",
           static_cast<uintmax_t>(std::filesystem::file_size(g_path)), kSections, kVariables);
    auto ratio = [&](const char *name, double floor, const char *what, double goal) {
        const double t = reporter.Time(name);
        if (t <= 0 || floor <= 0) return;
        printf("%-18s %6.2f x %s", name, t / floor, what);
        if (goal > 0) printf(" (goal: within %.1f)", goal);
        printf("\n");
    };
    ratio("Lookup", read, "one line-by-line read", 1.5);
    ratio("EnumerateSections", read, "one line-by-line read", 0);
    ratio("SetInTheMiddle", copy, "one copy", 3.0);
    ratio("SetInTheMiddle", reporter.Time("FloorCopyInPlace"), "one copy in place", 0);

    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
