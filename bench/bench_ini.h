// SPDX-License-Identifier: MIT
// What the ini benchmarks share: the generated file they all read, and the
// reporter that keeps each benchmark's median for the ratios printed after
// the runs.
#ifndef BENCH_BENCH_INI_H
#define BENCH_BENCH_INI_H

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ini/ini.h"

namespace hcbench {

// The name of the generated file's section number `section`.
inline std::string SectionName(int section) {
    return "section_" + std::to_string(section);
}

// Writes `sections` sections of a comment and `variables` variables each,
// and an empty line, to `path`; ends the process when it cannot.
inline void WriteSections(const std::string &path, int sections, int variables) {
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) abort();
    for (int s = 0; s < sections; ++s) {
        fprintf(f, "[%s]\n# settings of unit %d\n", SectionName(s).c_str(), s);
        for (int v = 0; v < variables; ++v)
            fprintf(f, "variable_%d = value %d of section %d, some text\n", v, v, s);
        fputs("\n", f);
    }
    if (fclose(f) != 0) abort();
}

// One listing of every section of `h` through the C calls; ends the
// process unless it met `expected` of them.
inline void ListSections(IniFile *h, int expected) {
    char name[256] = "";
    int n = 0;
    for (;;) {
        if (IniNextSection(h, n == 0 ? nullptr : name, name, sizeof name) != 0) abort();
        if (name[0] == '\0') break;
        ++n;
    }
    if (n != expected) abort();
}

// Keeps the median time per iteration of each benchmark, real or CPU time
// (the CPU time is less moved by the other work of a shared machine).
class Collecting : public benchmark::ConsoleReporter {
  public:
    enum class Clock { kReal, kCpu };
    explicit Collecting(Clock clock) : clock_(clock) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times_[run.run_name.function_name] =
                    clock_ == Clock::kCpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median of `name`, 0 when it did not run.
    double Time(const std::string &name) const {
        auto it = times_.find(name);
        return it != times_.end() ? it->second : 0.0;
    }

  private:
    Clock clock_;
    std::map<std::string, double> times_;
};

}  // namespace hcbench

#endif
