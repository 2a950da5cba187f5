// SPDX-License-Identifier: MIT
#include "tests/device/runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace hctest {

// Starts a program with chosen standard streams, feeds its input while collecting its standard
// error, and turns the wait status into a Result. The Child constructor opens the pipes and
// terminals and forks; Finish() runs the feeding and reading loop and then reaps the child, so it
// is to be called once. The destructor kills and collects a child that was not finished.
// Descriptors and pid_ go back to -1 once released, which is how the methods tell what is still
// open or running.
std::string ProgramPath() {
    return HC_PROGRAM;
}
std::string BoardPath() {
    return HC_BOARD;
}

namespace {

std::vector<std::string> BaseEnvironment(const Spawn &run) {
    // Built from nothing rather than copied, so that apart from the sanitizer options the tester's
    // own variables do not reach the child.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    // Sanitizer settings pass through; the board is preloaded ahead of the
    // sanitizer runtime, which must not object to that.
    std::string asan = "verify_asan_link_order=0";
    if (const char *a = getenv("ASAN_OPTIONS")) asan = std::string(a) + ":" + asan;
    env.push_back("ASAN_OPTIONS=" + asan);
    for (const char *name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = getenv(name)) env.push_back(std::string(name) + "=" + v);
    if (run.preload) env.push_back("LD_PRELOAD=" + BoardPath());
    for (const auto &[k, v] : run.env) env.push_back(k + "=" + v);
    return env;
}

// Runs between fork and exec, hence plain write() and _exit(): stdio buffers and exit handlers
// copied from the parent must not run a second time. Until the dup2 calls are done, descriptor 2
// is still the parent's standard error; after them the text arrives in Result::err.
[[noreturn]] void ChildFail(const char *what) {
    const char *e = strerror(errno);
    if (write(2, what, strlen(what)) < 0 || write(2, ": ", 2) < 0 || write(2, e, strlen(e)) < 0) {
    }
    _exit(127);
}

}  // namespace

// A chunk of 0 becomes 1, since writes of no bytes would never get the input to its end.
Child::Child(const Spawn &run) : data_(run.stdin_data), chunk_(run.chunk ? run.chunk : 1) {
    int err_pipe[2];
    // Close-on-exec keeps the spare pipe ends out of the program. Without it the child would hold
    // the write end of its own stdin and never see the end of input. The copies dup2 makes on 0, 1
    // and 2 do not carry the flag.
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int in_pipe[2] = {-1, -1};
    if (run.in == Stdin::kPipe && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int out_pipe[2] = {-1, -1};
    if (run.stdout_broken_pipe) {
        if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        close(out_pipe[0]);  // nobody will ever read
    }
    if (run.stderr_terminal) {
        // The pipe's reading end is replaced by the terminal's master side.
        close(err_pipe[0]);
        close(err_pipe[1]);
        err_pipe[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (err_pipe[0] < 0 || grantpt(err_pipe[0]) != 0 || unlockpt(err_pipe[0]) != 0)
            throw std::runtime_error("pty");
        // Opened here and held by the child from the fork on, so that the
        // master cannot see a hang-up before the child has started.
        err_pipe[1] = open(ptsname(err_pipe[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (err_pipe[1] < 0) throw std::runtime_error("pty");
        // Raw: the line ends arrive as written, without \r added.
        termios t{};
        if (tcgetattr(err_pipe[1], &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(err_pipe[1], TCSANOW, &t);
        }
    }
    std::string slave;
    if (run.in == Stdin::kTerminal) {
        pty_master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty_master_ < 0 || grantpt(pty_master_) != 0 || unlockpt(pty_master_) != 0)
            throw std::runtime_error("pty");
        // Copied at once, because ptsname returns a static buffer.
        slave = ptsname(pty_master_);
    }

    // Everything the child needs is prepared before the fork.
    std::string program = run.program.empty() ? ProgramPath() : run.program;
    std::vector<std::string> argv_s = {run.argv0.empty() ? program : run.argv0};
    argv_s.insert(argv_s.end(), run.args.begin(), run.args.end());
    // These pointers refer to the strings in argv_s, which must not change from here on; the same
    // goes for envp and env_s.
    std::vector<char *> argv;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = BaseEnvironment(run);
    std::vector<char *> envp;
    for (auto &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string in_path = run.in == Stdin::kFile ? run.stdin_path : "/dev/null";
    std::string out_path = run.stdout_path.empty() ? "/dev/null" : run.stdout_path;

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        int in = -1;
        if (run.in == Stdin::kPipe)
            in = in_pipe[0];
        else if (run.in == Stdin::kTerminal)
            in = open(slave.c_str(), O_RDWR | O_NOCTTY);
        else
            in = open(in_path.c_str(), O_RDONLY);
        if (in < 0) ChildFail("stdin");
        // Without O_CREAT a stdout_path must name an existing file.
        int out = run.stdout_broken_pipe ? out_pipe[1] : open(out_path.c_str(), O_WRONLY);
        if (out < 0) ChildFail("stdout");
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err_pipe[1], 2) < 0) ChildFail("dup2");
        if (in > 2) close(in);
        if (out > 2) close(out);
        // Ignored signals and the signal mask survive execve, so both are set here whatever the
        // test runner inherited. SIGPIPE at its default lets a broken stdout end the child by
        // signal.
        signal(SIGINT, run.ignore_sigint ? SIG_IGN : SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        ChildFail("execve");
    }
    // The parent's copy has to go, or reading standard error would never come to an end.
    close(err_pipe[1]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    err_fd_ = err_pipe[0];
    if (run.in == Stdin::kPipe) {
        close(in_pipe[0]);
        feed_fd_ = in_pipe[1];
    }
}

Child::~Child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Finish();
    }
}

Result Child::Finish() {
    Result r;
    // Feed standard input and drain standard error together, so that neither
    // side can block the other.
    size_t fed = 0;
    // Writable in poll() does not promise room for a whole chunk; a blocking write could wait on a
    // child that itself waits for its standard error to be drained.
    if (feed_fd_ >= 0) fcntl(feed_fd_, F_SETFL, O_NONBLOCK);
    if (feed_fd_ >= 0 && data_.empty()) {
        close(feed_fd_);
        feed_fd_ = -1;
    }
    // Ends when standard error closes, even if input is left over.
    while (err_fd_ >= 0) {
        pollfd fds[2] = {{err_fd_, POLLIN, 0}, {feed_fd_, POLLOUT, 0}};
        int n = poll(fds, feed_fd_ >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event counts, not just POLLIN: a hang-up also has to reach read(), which then
        // reports the end.
        if (fds[0].revents != 0) {
            char buf[4096];
            ssize_t got = read(err_fd_, buf, sizeof buf);
            if (got > 0) {
                r.err.append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // A terminal's master reads EIO once the child's side is closed.
                close(err_fd_);
                err_fd_ = -1;
            }
        }
        if (feed_fd_ >= 0 && fds[1].revents != 0) {
            // With 10000 bytes and a chunk of 4096 the pieces are at most 4096, 4096 and 1808; a
            // short write only moves fed by what was taken.
            size_t len = std::min(chunk_, data_.size() - fed);
            ssize_t w = write(feed_fd_, data_.data() + fed, len);
            if (w > 0) fed += static_cast<size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || fed == data_.size()) {
                close(feed_fd_);
                feed_fd_ = -1;
            }
        }
    }
    // Must come before waitpid: a child that closed its standard error but still reads its input
    // would otherwise wait forever, and so would the parent.
    if (feed_fd_ >= 0) {
        close(feed_fd_);
        feed_fd_ = -1;
    }
    int ws = 0;
    while (waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
    }
    // Tells the destructor that there is nothing left to kill.
    pid_ = -1;
    // Held open until the child has ended, since closing the master hangs up the child's terminal.
    if (pty_master_ >= 0) {
        close(pty_master_);
        pty_master_ = -1;
    }
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    return r;
}

Result Execute(const Spawn &run) {
    Child c(run);
    return c.Finish();
}

std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    // 251 does not divide the usual block sizes, so blocks differ: with seed 0, byte 4096 is 80,
    // not 0.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i + seed) % 251);
    return s;
}

std::string SysReport(const std::string &prefix, int e) {
    if (prefix.empty()) return std::string(strerror(e)) + "\n";
    return prefix + ": " + strerror(e) + "\n";
}

}  // namespace hctest
