// SPDX-License-Identifier: MIT
// Runs the built hcsend as a child process, with the simulated board
// preloaded, and collects its exit status, its stderr and the board's trace.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/texts.h"

namespace hctest {

// What the child's standard input is.
enum class Stdin {
    kDevNull,   // /dev/null
    kFile,      // the file `stdin_path`
    kPipe,      // a pipe fed with `stdin_data` in pieces of `chunk` bytes
    kTerminal,  // the slave side of a fresh pseudo-terminal
};

struct Spawn {
    std::vector<std::string> args;                         // after argv[0]
    std::vector<std::pair<std::string, std::string>> env;  // added to the base environment
    Stdin in = Stdin::kDevNull;
    std::string stdin_path;
    std::string stdin_data;
    size_t chunk = 4096;
    std::string stdout_path;          // "" = /dev/null; the file is opened without truncation
    bool stdout_broken_pipe = false;  // stdout is a pipe whose reading end is already closed
    bool preload = true;              // preload the simulated board
    bool ignore_sigint = false;
    std::string argv0;             // "" = the program's path
    std::string program;           // "" = the built hcsend
    bool stderr_terminal = false;  // stderr is a fresh pseudo-terminal, read as `err`
};

struct Result {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the ending signal, if any
    std::string err;  // everything written to standard error
};

// Path of the built program and of the board library.
std::string ProgramPath();
std::string BoardPath();

// A started child; Finish() collects it.
class Child {
  public:
    explicit Child(const Spawn &run);
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();
    pid_t pid() const { return pid_; }
    Result Finish();

  private:
    pid_t pid_ = -1;
    int err_fd_ = -1;
    int feed_fd_ = -1;  // write end of the stdin pipe
    int pty_master_ = -1;
    std::string data_;
    size_t chunk_ = 0;
};

// Starts and finishes in one go.
Result Execute(const Spawn &run);

// Bytes 0, 1, 2, ... 250, 0, 1, ... (a pattern that shows any shift or loss).
std::string Pattern(size_t size, unsigned seed = 0);
// "<prefix>\n: <strerror(e)>\n"-style report as written by perror.
std::string SysReport(const std::string &prefix, int e);

}  // namespace hctest
