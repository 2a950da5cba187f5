// SPDX-License-Identifier: MIT
// The built backend, run as the print server runs it, against the simulated
// board: discovery, a job sent exactly as hcsend sends it (copies of a file
// in one transmission, standard input once), the status lines and exit
// codes, a board that comes later, and a cancelled job.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/device/runner.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hctest::Lines;
using hctest::Pattern;
using hctest::ReadFile;
using hctest::Result;
using hctest::Spawn;
using hctest::Stdin;
using hctest::WriteFile;
using Env = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

constexpr int kOk = 0, kFailed = 1, kStop = 4;

// Lines of `text` that begin with `prefix`.
std::vector<std::string> Prefixed(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

// Every line a backend writes is one the print server reads: a status line
// with its prefix, or (from hcsend's own job) a message it logs as debug.
void ExpectOnlyStatusLinesOrJobMessages(const std::string &err) {
    static const std::regex status("^(ERROR|WARNING|INFO|STATE|DEBUG): .*");
    for (const auto &line : Prefixed(err, "")) {
        if (std::regex_match(line, status)) continue;
        EXPECT_TRUE(line.rfind("Error", 0) == 0 || line.rfind(": ", 0) == 0 ||
                    line == "dma_one_block error!")
            << "stray line: " << line;
    }
}

class BackendTest : public testing::Test {
  protected:
    std::string Path(const std::string &name) const { return dir_.Path(name); }
    // The backend as cupsd starts it: argv[0] and DEVICE_URI the URI,
    // job-id user title copies options [file].
    Spawn Job(const std::string &uri, std::vector<std::string> args, const Env &extra = {},
              const std::string &tag = "") const {
        Spawn r;
        r.program = HC_BACKEND;
        r.argv0 = uri;
        r.args = std::move(args);
        r.env = {{"DEVICE_URI", uri},
                 {"SIMBOARD_OUT", Path("board.out" + tag)},
                 {"SIMBOARD_TRACE", Path("trace" + tag)}};
        r.env.insert(r.env.end(), extra.begin(), extra.end());
        return r;
    }
    // hcsend itself with `args`, its board in files of its own.
    Result Hcsend(std::vector<std::string> args, const Env &extra = {}) const {
        Spawn r;
        r.args = std::move(args);
        r.env = {{"SIMBOARD_OUT", Path("hcsend.out")}, {"SIMBOARD_TRACE", Path("hcsend.trace")}};
        r.env.insert(r.env.end(), extra.begin(), extra.end());
        return hctest::Execute(r);
    }
    void Fresh() const {
        for (const char *f : {"trace", "board.out", "hcsend.trace", "hcsend.out"})
            unlink(Path(f).c_str());
    }
    hctest::TempDir dir_{"hcsend-backend"};
};

TEST_F(BackendTest, DiscoveryWithoutArguments) {
    Spawn run;
    run.program = HC_BACKEND;
    run.preload = false;
    run.stdout_path = Path("stdout");
    WriteFile(run.stdout_path, "");
    Result r = hctest::Execute(run);
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(r.err, "");
    // Whatever this machine has: boards, or the scheme line alone.
    std::vector<std::string> lines = Lines(run.stdout_path);
    ASSERT_FALSE(lines.empty());
    static const std::regex board(R"(^direct hcsend:/dev/ihcp[0-9][^ ]* "Unknown" "[^"]+"$)");
    if (lines.size() == 1 && lines[0].find("direct hcsend \"Unknown\" ") == 0) return;
    for (const auto &l : lines) EXPECT_TRUE(std::regex_match(l, board)) << l;
}

// A job sends what hcsend sends with the same settings: the same requests,
// the same blocks, the same bytes.
TEST_F(BackendTest, JobSendsWhatHcsendSends) {
    const std::string data = Pattern(40000);
    WriteFile(Path("plot"), data);
    struct Case {
        std::string query;
        std::vector<std::string> options;  // hcsend's for the same
        const char *copies;
        bool from_stdin;
        int repeat;  // copies that arrive
    };
    const Case cases[] = {
        {"", {}, "1", false, 1},
        {"?speed=2&ff=yes", {"-speed", "2", "-ff"}, "3", false, 3},
        {"?dmasize=1&speed=0", {"-dmasize", "1", "-speed", "0"}, "2", false, 2},
        {"?dmasize=128&continue=yes", {"-dmasize", "128", "-continue"}, "1", false, 1},
        // From standard input the print server has made the copies already.
        {"?ff=on", {"-ff"}, "3", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("query " + c.query + ", copies " + c.copies);
        Fresh();
        std::vector<std::string> args = {"7", "alice", "rosette", c.copies, ""};
        if (!c.from_stdin) args.push_back(Path("plot"));
        Spawn job = Job("hcsend:/dev/ihcp0" + c.query, args);
        if (c.from_stdin) {
            job.in = Stdin::kPipe;
            job.stdin_data = data;
            job.chunk = 1000;
        }
        Result r = hctest::Execute(job);
        EXPECT_EQ(r.status, kOk) << r.err;
        ExpectOnlyStatusLinesOrJobMessages(r.err);
        std::string expected;
        for (int i = 0; i < c.repeat; ++i) expected += data;
        EXPECT_TRUE(ReadFile(Path("board.out")) == expected);

        std::vector<std::string> hcsend = {"-o", "/dev/ihcp0"};
        hcsend.insert(hcsend.end(), c.options.begin(), c.options.end());
        for (int i = 0; i < c.repeat; ++i) hcsend.push_back(Path("plot"));
        EXPECT_EQ(Hcsend(hcsend).status, 0);
        EXPECT_EQ(Lines(Path("trace")), Lines(Path("hcsend.trace")));
        const std::string total = c.from_stdin ? "" : " of " + std::to_string(expected.size());
        std::vector<std::string> info = Prefixed(r.err, "INFO: Sent ");
        ASSERT_FALSE(info.empty());
        EXPECT_EQ(info.back(), "INFO: Sent " + std::to_string(expected.size()) + total + " bytes");
    }
}

TEST_F(BackendTest, StatusesAndExitCodes) {
    const std::string data = Pattern(5000);
    WriteFile(Path("plot"), data);
    const std::string open = "open /dev/ihcp0 O_WRONLY -> ok", vmode = "ioctl SET_VMODE 1 -> ok",
                      veot = "ioctl REMOTE_FUNCTION 1 VEOT -> ok", close = "close -> ok",
                      vfed = "ioctl REMOTE_FUNCTION 2 VFED -> ok", write = "write 5000 -> 5000";
    struct Case {
        std::string uri;
        std::vector<std::string> args;
        Env env;
        int status;
        std::string line;  // the ERROR or WARNING line expected, whole
        std::vector<std::string> trace;
    };
    const std::string plot = Path("plot");
    const std::vector<std::string> job = {"1", "bob", "t", "1", "", plot};
    const Case cases[] = {
        // A bad setting: nothing is opened.
        {"hcsend:/dev/ihcp0?speed=9",
         job,
         {},
         kStop,
         "ERROR: Bad device URI hcsend:/dev/ihcp0?speed=9: speed=9: the speed is 0, 1, 2 or 3",
         {}},
        {"hcsend:/dev/ihcp0?colour=red",
         job,
         {},
         kStop,
         "ERROR: Bad device URI hcsend:/dev/ihcp0?colour=red: unknown setting 'colour' (speed, ff, "
         "continue, dmasize)",
         {}},
        {"ipp://host/printers/p",
         job,
         {},
         kStop,
         "ERROR: Bad device URI ipp://host/printers/p: not an hcsend: URI",
         {}},
        // A password in a URI is never shown.
        {"ipp://joe:secret@host/printers/p",
         job,
         {},
         kStop,
         "ERROR: Bad device URI ipp://host/printers/p: not an hcsend: URI",
         {}},
        // Plot mode refused: the closing requests still go, as hcsend sends them.
        {"hcsend:/dev/ihcp0?ff=yes",
         job,
         {{"SIMBOARD_FAIL_REQUEST", "SET_VMODE"}},
         kFailed,
         "ERROR: The device refused plot mode on /dev/ihcp0: Input/output error",
         {open, "ioctl SET_VMODE 1 -> EIO", vfed, veot, close}},
        {"hcsend:/dev/ihcp0?continue=yes",
         job,
         {{"SIMBOARD_FAIL_REQUEST", "SET_VMODE"}},
         kOk,
         "WARNING: The device refused plot mode on /dev/ihcp0: Input/output error",
         {open, "ioctl SET_VMODE 1 -> EIO", write, veot, close}},
        {"hcsend:/dev/ihcp0?speed=1",
         job,
         {{"SIMBOARD_FAIL_REQUEST", "SPEED"}},
         kFailed,
         "ERROR: The device refused the speed setting on /dev/ihcp0: Input/output error",
         {open, "ioctl SPEED 4 -> EIO", veot, close}},
        {"hcsend:/dev/ihcp0",
         job,
         {{"SIMBOARD_FAIL_WRITE", "1:ENOSPC"}},
         kFailed,
         "ERROR: The device refused data on /dev/ihcp0: No space left on device",
         {open, vmode, "write 5000 -> ENOSPC", veot, close}},
        {"hcsend:/dev/ihcp0",
         job,
         {{"SIMBOARD_FAIL_REQUEST", "VEOT"}},
         kFailed,
         "ERROR: The device refused the end of transmission on /dev/ihcp0: Input/output error",
         {open, vmode, write, "ioctl REMOTE_FUNCTION 1 VEOT -> EIO", close}},
        // The print server's user may not write to the board: the queue stops.
        {"hcsend:/dev/ihcp0",
         job,
         {{"SIMBOARD_FAIL_OPEN", "EACCES"}},
         kStop,
         "ERROR: Cannot open the device /dev/ihcp0: Permission denied (the user lp must be able "
         "to write to it)",
         {"open /dev/ihcp0 O_WRONLY -> EACCES"}},
        // The job itself is wrong: nothing is opened.
        {"hcsend:/dev/ihcp0",
         {"1", "bob", "t", "1", "", Path("missing")},
         {},
         kFailed,
         "ERROR: Cannot open the job's file " + Path("missing") + ": No such file or directory",
         {}},
        {"hcsend:/dev/ihcp0",
         {"1", "bob", "t", "0", "", plot},
         {},
         kFailed,
         "ERROR: Bad number of copies '0' (1 to 99999)",
         {}},
        {"hcsend:/dev/ihcp0",
         {"1", "bob", "t", "2x", "", plot},
         {},
         kFailed,
         "ERROR: Bad number of copies '2x' (1 to 99999)",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri + " " + (c.env.empty() ? "" : c.env[0].first + "=" + c.env[0].second));
        Fresh();
        Result r = hctest::Execute(Job(c.uri, c.args, c.env));
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> lines = Prefixed(r.err, c.status == kOk ? "WARNING: " : "ERROR: ");
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << r.err;
        EXPECT_EQ(Lines(Path("trace")), c.trace);
        ExpectOnlyStatusLinesOrJobMessages(r.err);
    }
}

TEST_F(BackendTest, WrongArgumentsGiveTheUsage) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"1"},
          std::vector<std::string>{"1", "u", "t", "1", "", "f", "x"}}) {
        Result r = hctest::Execute(Job("hcsend:/dev/ihcp0", args));
        EXPECT_EQ(r.status, kFailed);
        EXPECT_EQ(r.err, "Usage: hcsend job-id user title copies options [file]\n");
    }
}

// Without DEVICE_URI the URI is argv[0], as backend(7) has it; a job from a
// terminal is refused before the board is touched.
TEST_F(BackendTest, UriFromArgv0AndNoTerminalInput) {
    WriteFile(Path("plot"), Pattern(3000));
    Spawn run = Job("hcsend:/dev/ihcp0?ff=yes", {"2", "bob", "t", "2", "", Path("plot")});
    run.env.erase(run.env.begin());  // DEVICE_URI
    Result r = hctest::Execute(run);
    EXPECT_EQ(r.status, kOk) << r.err;
    EXPECT_TRUE(ReadFile(Path("board.out")) == Pattern(3000) + Pattern(3000));
    EXPECT_EQ(Lines(Path("trace")).at(Lines(Path("trace")).size() - 3),
              "ioctl REMOTE_FUNCTION 2 VFED -> ok");

    Fresh();
    Spawn tty = Job("hcsend:/dev/ihcp0", {"2", "bob", "t", "1", ""});
    tty.in = Stdin::kTerminal;
    r = hctest::Execute(tty);
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, "ERROR: No file named and standard input is a terminal\n");
    EXPECT_EQ(Lines(Path("trace")), std::vector<std::string>{});
}

// A board that is absent or busy at first: the job waits, says so, and
// prints once when the board is there.
TEST_F(BackendTest, WaitsForABoardThatComesLater) {
    const std::string data = Pattern(20000);
    WriteFile(Path("plot"), data);
    const char *errors[] = {"ENOENT", "ENODEV", "ENXIO", "EBUSY"};
    std::vector<std::unique_ptr<hctest::Child>> jobs;
    for (const char *e : errors) {
        WriteFile(Path(std::string("absent.") + e), "");
        jobs.push_back(std::make_unique<hctest::Child>(
            Job("hcsend:/dev/ihcp0", {"3", "carol", "t", "2", "", Path("plot")},
                {{"SIMBOARD_FAIL_OPEN", e},
                 {"SIMBOARD_FAIL_OPEN_WHILE", Path(std::string("absent.") + e)}},
                std::string(".") + e)));
    }
    // Each board appears once its job has tried twice, seen in its trace.
    for (const char *e : errors) {
        const std::string failed = std::string("open /dev/ihcp0 O_WRONLY -> ") + e;
        auto tried_twice = [&] {
            size_t n = 0;
            for (const auto &l : Lines(Path(std::string("trace.") + e))) n += l == failed;
            return n >= 2;
        };
        for (auto end = Clock::now() + std::chrono::seconds(10);
             !tried_twice() && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unlink(Path(std::string("absent.") + e).c_str());
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(errors[i]);
        Result r = jobs[i]->Finish();
        EXPECT_EQ(r.status, kOk) << r.err;
        const std::string tag = std::string(".") + errors[i];
        EXPECT_TRUE(ReadFile(Path("board.out" + tag)) == data + data);
        std::vector<std::string> trace = Lines(Path("trace" + tag));
        ASSERT_GE(trace.size(), 3u);
        // Tried more than once, failing with the error, then opened once.
        size_t failed = 0, opened = 0;
        for (const auto &l : trace) {
            failed += l == std::string("open /dev/ihcp0 O_WRONLY -> ") + errors[i];
            opened += l == "open /dev/ihcp0 O_WRONLY -> ok";
        }
        EXPECT_GE(failed, 2u);
        EXPECT_EQ(opened, 1u);
        EXPECT_EQ(trace.back(), "close -> ok");
        size_t plus = r.err.find("STATE: +connecting-to-device\n");
        size_t minus = r.err.find("STATE: -connecting-to-device\n");
        EXPECT_NE(plus, std::string::npos) << r.err;
        EXPECT_NE(minus, std::string::npos) << r.err;
        EXPECT_LT(plus, minus);
        EXPECT_EQ(Prefixed(r.err, "INFO: Waiting for the device /dev/ihcp0: ").size(), 1u) << r.err;
    }
}

// The progress line for the print server: bytes sent of the total, at most
// once a second, and the whole at the end.
TEST_F(BackendTest, ProgressAtMostOnceASecond) {
    const std::string data = Pattern(26 * 1024);
    WriteFile(Path("plot"), data);
    // 26 blocks of 1 KiB, 100 ms each: about 2.6 s.
    auto start = Clock::now();
    Result r = hctest::Execute(Job("hcsend:/dev/ihcp0?dmasize=1",
                                   {"4", "dave", "t", "1", "", Path("plot")},
                                   {{"SIMBOARD_WRITE_DELAY_MS", "100"}}));
    EXPECT_EQ(r.status, kOk) << r.err;
    std::vector<std::string> info = Prefixed(r.err, "INFO: Sent ");
    ASSERT_GE(info.size(), 2u) << r.err;
    // One a second at most while sending (two or three), then the end.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    EXPECT_LE(info.size(), static_cast<size_t>(seconds) + 1) << r.err;
    static const std::regex progress(R"(^INFO: Sent ([0-9]+) of 26624 bytes$)");
    uint64_t before = 0;
    for (const auto &l : info) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, progress)) << l;
        uint64_t sent = std::stoull(m[1]);
        EXPECT_GT(sent, before);
        before = sent;
    }
    EXPECT_EQ(info.back(), "INFO: Sent 26624 of 26624 bytes");
}

// Waits until the file at `path` has a line beginning with `prefix`, for at
// most five seconds.
bool AwaitLine(const std::string &path, const std::string &prefix) {
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
        for (const auto &l : Lines(path))
            if (l.rfind(prefix, 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Cancelled while sending: it stops within two seconds after the block being
// written, sends the form feed (with ff) and the end of transmission, closes
// the board and ends by the signal, as the print server expects.
TEST_F(BackendTest, CancelledWhileSendingEndsTheTransmission) {
    const std::string data = Pattern(64 * 1024);
    WriteFile(Path("plot"), data);
    hctest::Child job(Job("hcsend:/dev/ihcp0?ff=yes&dmasize=4",
                          {"5", "eve", "t", "1", "", Path("plot")},
                          {{"SIMBOARD_WRITE_DELAY_MS", "300"}}));
    ASSERT_TRUE(AwaitLine(Path("trace"), "write "));
    auto sent = Clock::now();
    ASSERT_EQ(kill(job.pid(), SIGTERM), 0);
    Result r = job.Finish();
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    std::vector<std::string> trace = Lines(Path("trace"));
    ASSERT_GE(trace.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(trace.end() - 3, trace.end()),
              (std::vector<std::string>{"ioctl REMOTE_FUNCTION 2 VFED -> ok",
                                        "ioctl REMOTE_FUNCTION 1 VEOT -> ok", "close -> ok"}));
    std::string stored = ReadFile(Path("board.out"));
    EXPECT_LT(stored.size(), data.size());
    EXPECT_EQ(stored.size() % 4096, 0u);  // whole blocks only
    EXPECT_TRUE(data.compare(0, stored.size(), stored) == 0);

    // The next job starts a transmission of its own and arrives whole.
    Fresh();
    Result next =
        hctest::Execute(Job("hcsend:/dev/ihcp0?ff=yes", {"6", "eve", "t", "1", "", Path("plot")}));
    EXPECT_EQ(next.status, kOk) << next.err;
    EXPECT_TRUE(ReadFile(Path("board.out")) == data);
}

TEST_F(BackendTest, CancelledWhileWaitingOpensNothing) {
    WriteFile(Path("plot"), "x");
    hctest::Child job(Job("hcsend:/dev/ihcp0", {"8", "eve", "t", "1", "", Path("plot")},
                          {{"SIMBOARD_FAIL_OPEN", "EBUSY"}}));
    ASSERT_TRUE(AwaitLine(Path("trace"), "open "));
    auto sent = Clock::now();
    ASSERT_EQ(kill(job.pid(), SIGTERM), 0);
    Result r = job.Finish();
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
    EXPECT_EQ(r.signal, SIGTERM);
    for (const auto &l : Lines(Path("trace"))) EXPECT_EQ(l, "open /dev/ihcp0 O_WRONLY -> EBUSY");
}

}  // namespace
