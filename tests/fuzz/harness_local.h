// SPDX-License-Identifier: MIT
// Helpers of the fuzz harnesses: scratch files, quiet hooks, argument
// vectors and the checks made after every parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "cmn/cmn.h"
#include "tests/support/hooks.h"

namespace hctest {

// The process's scratch directory, made on first use and removed at exit.
const std::string &ScratchDir();
// Writes `content` to "<ScratchDir()>/<name>" (created or emptied); false
// when that fails.
bool WriteScratch(const std::string &name, const std::string &content);
// The content of "<ScratchDir()>/<name>", or "" when it cannot be read.
std::string ReadScratch(const std::string &name);

// For one run: every report is counted and its message built (so that a
// placeholder that does not fit its argument shows under the sanitizers),
// nothing is printed; info messages are freed, debug prints dropped. The
// hooks before are back at the end of the scope.
class QuietHooks {
  public:
    QuietHooks();
    QuietHooks(const QuietHooks &) = delete;
    QuietHooks &operator=(const QuietHooks &) = delete;

    static long reports;         // reports that reached the hook
    static std::string message;  // the last report's message
    static std::string broken;   // what a report got wrong, or ""

  private:
    hctest::HookGuard saved_;  // puts the hooks back when the run ends
};

// Makes the scratch directory the working directory until the scope ends,
// so that the files an input names stay inside it.
class InScratch {
  public:
    InScratch();
    ~InScratch();
    InScratch(const InScratch &) = delete;
    InScratch &operator=(const InScratch &) = delete;
    bool ok() const { return ok_; }

  private:
    std::string before_;
    bool ok_ = false;
};

// An argument vector of exactly sized heap texts (a read past a text's end
// shows under AddressSanitizer), ending with a NULL pointer.
class Args {
  public:
    explicit Args(const std::vector<std::string> &texts);
    ~Args();
    Args(const Args &) = delete;
    Args &operator=(const Args &) = delete;
    int argc() const { return static_cast<int>(v_.size()) - 1; }
    char **argv() { return v_.data(); }

  private:
    std::vector<char *> v_;
};

// A table that frees itself; the teaching functions return false when a
// teaching call failed.
struct Table {
    OptionTable *t = nullptr;
    Table();
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
};
bool TeachHcsend(OptionTable *t);  // hcsend's own options, no header key
bool TeachRich(OptionTable *t);    // header key "JOB", every type and check

// The lists of one parse, freed at the end of the scope.
struct Lists {
    OptionValue *values = nullptr;
    StringList *files = nullptr;
    Lists() = default;
    ~Lists();
    Lists(const Lists &) = delete;
    Lists &operator=(const Lists &) = delete;
};

// Checks the table and the lists after a parse: names as taught and each
// once, a value exactly for keys, files with texts, depth back at 0.
std::string CheckLists(const OptionTable *t, const Lists &lists);

// Splits at NUL bytes into at most `max` texts (the rest is dropped); '/'
// becomes '_' so that no name leaves the scratch directory.
std::vector<std::string> SplitAtNul(const uint8_t *data, size_t size, size_t max);
// The bytes as text with '/' turned into '_'.
std::string Confined(const uint8_t *data, size_t size);

}  // namespace hctest
