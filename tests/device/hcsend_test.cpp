// SPDX-License-Identifier: MIT
// Black-box tests of the hcsend program: each runs the built program against
// the simulated board and compares the exit status, the whole stderr, the
// requests the board saw and the bytes it stored; the messages of hcsend(1)'s
// DIAGNOSTICS as a user meets them; and the program started with a standard
// descriptor closed.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cmn/cmnversion.h"
#include "tests/device/runner.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hctest::Exists;
using hctest::Lines;
using hctest::Pattern;
using hctest::ReadFile;
using hctest::Result;
using hctest::Spawn;
using hctest::Stdin;
using hctest::SysReport;
using hctest::WriteFile;
using Trace = std::vector<std::string>;

// Heads both the usage text and the version text. Whole stderr is compared, so a changed word,
// leading blank or line end in the program's notice must be repeated here.
const char kNotice[] =
    " Copyright (c) 2016 the hcsend developers.\n"
    " All rights reserved.\n"
    " Use and redistribution are governed by the hcsend licence terms.\n";
// In the version text this stands after one blank and before a separator of 21 blanks and a line
// end, so the product line is expected with 21 trailing blanks.
const char kProduct[] = "hcsend hardcopy device output";

// The first operand is made a std::string because two character arrays cannot be joined with +.
// Tests compare this with the complete stderr, so the order of the options, their columns and the
// empty first and last lines all count.
const std::string kUsage = std::string("\n") + kNotice +
                           " -----------------------------------------------\n"
                           "  hcsend [options] [<in-files>]\n"
                           "\n"
                           "  If no <in-files> are given, the program will read from stdin.\n"
                           "\n"
                           "# Options\n"
                           "  -o <device name>  The output device name, f.ex. /dev/ihcp0.\n"
                           "  -continue         Continue on ioctl error.\n"
                           "  -dmasize <1-128>  DMA buffer size in kilobytes, default is 16.\n"
                           "  -ff               Do form feed at end.\n"
                           "  -help             Display this help text.\n"
                           "  -speed <0-3>      Set handshake speed, 0 is slowest.\n"
                           "  -verbose          Be more verbose.\n"
                           "  -version          Display version details.\n"
                           "\n";

// Goes to -o and into the expected messages and trace lines alike.
// DeviceNameLongerThan255IsRefusedWhole subtracts its length from 256 in unsigned arithmetic, so
// it must stay shorter than that.
const std::string kDev = "/dev/ihcp0";

// Trace lines of the board, in the form the board writes them.
std::string OpenOk() {
    return "open " + kDev + " O_WRONLY -> ok";
}
// The value is the one the device receives, which can differ from the option's: Req("SPEED", 4,
// "EIO") gives "ioctl SPEED 4 -> EIO" and belongs to -speed 1.
std::string Req(const std::string &name, int value, const std::string &result = "ok") {
    return "ioctl " + name + " " + std::to_string(value) + " -> " + result;
}
// Covers writes taken in full, where the count asked for and the count taken agree. Refused or
// short writes are spelled out in their tests, as in "write 16384 -> 8192".
std::string Wr(size_t n) {
    return "write " + std::to_string(n) + " -> " + std::to_string(n);
}
const std::string kVmode = Req("SET_VMODE", 1);
std::string Vfed(const std::string &result = "ok") {
    return "ioctl REMOTE_FUNCTION 2 VFED -> " + result;
}
std::string Veot(const std::string &result = "ok") {
    return "ioctl REMOTE_FUNCTION 1 VEOT -> " + result;
}
// The successful closing lines. Tests list them in the order the device must see them: form feed
// if -ff was given, end of transmission, close.
const std::string kVfed = Vfed();
const std::string kVeot = Veot();
const std::string kClose = "close -> ok";

// Trace of a block transfer of `total` bytes in blocks of `block` bytes.
Trace Writes(size_t total, size_t block) {
    Trace t;
    // The last block carries the remainder: 40000 bytes in blocks of 16384 give 16384, 16384 and
    // 7232. A total of 0 gives no line at all, and an exact multiple gives no empty write at the
    // end. The block size must not be 0, or the loop would not advance.
    for (size_t done = 0; done < total; done += block)
        t.push_back(Wr(std::min(block, total - done)));
    return t;
}

// Each part is a trace of its own, so a single line has to be put in braces. An empty part, such
// as Writes returns for an empty input, adds nothing, which lets one expression serve for runs
// with and without data.
Trace Cat(std::initializer_list<Trace> parts) {
    Trace all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// The one board fixture: each test gets its own directory for the inputs,
// the board's store and its trace.
class HcsendTest : public testing::Test {
  protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no case goes on with paths
    // built on a directory that could not be made.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string Path(const std::string &name) const { return dir_.Path(name); }
    // Returns the path so the call can stand where an argument is built. Tables call it again with
    // the same name for each case and depend on the file then holding the new data alone.
    std::string Input(const std::string &name, const std::string &data) const {
        WriteFile(Path(name), data);
        return Path(name);
    }
    // The board's environment for this test, plus `extra`.
    Spawn Board(std::vector<std::string> args, const Env &extra = {}) const {
        // Only describes the run. Nothing starts until the result goes to hctest::Execute or
        // hctest::Child, so a test can still choose standard input, standard output or argv[0] in
        // between.
        Spawn r;
        r.args = std::move(args);
        r.env = {{"SIMBOARD_OUT", Path("board.out")}, {"SIMBOARD_TRACE", Path("trace")}};
        // The faults and delays a test wants from the board, such as SIMBOARD_FAIL_WRITE, travel
        // this way and hold for that one run.
        r.env.insert(r.env.end(), extra.begin(), extra.end());
        return r;
    }
    // Clears what the previous run of a table left behind.
    void Fresh() const {
        // The results of unlink are ignored because before the first case there is nothing to
        // remove. Without the removal a case that expects no trace or no store would find the
        // files of the case before it.
        unlink(Path("trace").c_str());
        unlink(Path("board.out").c_str());
    }
    Trace BoardTrace() const { return Lines(Path("trace")); }
    // Tests expect an empty string both from a store without data and after an open that failed,
    // so this does not tell an empty store from a missing one. A test that needs the difference
    // asks Exists as well.
    std::string Stored() const { return ReadFile(Path("board.out")); }

    // googletest builds a new fixture for each test, so tests do not see each other's files. The
    // cases of one table do share the directory, which is why their loops remove the trace
    // themselves.
    hctest::TempDir dir_{"hcsend-test"};
};

// ---------------------------------------------------------------------------
// Requests: which, in which order, with which values.

TEST_F(HcsendTest, RequestsInOrderWithTheirValues) {
    // 1000 bytes fit in one block of the default 16384, so exactly one write separates the
    // requests before the data from those after it.
    const std::string data = Pattern(1000);
    // The device receives four times the option's value: -speed 3 arrives as SPEED 12. -speed 0
    // still sends a request, with value 0, while leaving the option out sends none. The speed
    // comes before the plot mode, and the form feed before the end of transmission.
    struct Case {
        std::vector<std::string> options;
        Trace before;  // requests before the data
        Trace after;   // requests after the data
    };
    // clang-format off
    const Case cases[] = {
        {{}, {kVmode}, {kVeot}},
        {{"-speed", "0"}, {Req("SPEED", 0), kVmode}, {kVeot}},
        {{"-speed", "1"}, {Req("SPEED", 4), kVmode}, {kVeot}},
        {{"-speed", "2"}, {Req("SPEED", 8), kVmode}, {kVeot}},
        {{"-speed", "3"}, {Req("SPEED", 12), kVmode}, {kVeot}},
        {{"-sp", "2"}, {Req("SPEED", 8), kVmode}, {kVeot}},
        {{"-ff"}, {kVmode}, {kVfed, kVeot}},
        {{"-speed", "3", "-ff"}, {Req("SPEED", 12), kVmode}, {kVfed, kVeot}},
    };
    // clang-format on
    std::string in = Input("plot.dat", data);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // The trace is compared as a whole, so lines left from an earlier case would make this one
        // fail.
        unlink(Path("trace").c_str());
        std::vector<std::string> args = {"-o", kDev};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in);
        Result r = hctest::Execute(Board(args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Comparing the complete trace also catches requests that should not be there, such as a
        // SPEED request in the case without options.
        EXPECT_EQ(BoardTrace(), Cat({{OpenOk()}, c.before, {Wr(1000)}, c.after, {kClose}}));
        EXPECT_EQ(Stored(), data);
    }
}

TEST_F(HcsendTest, VerboseRunNamesEveryStepInOrder) {
    std::string in = Input("plot.dat", Pattern(40000));
    // 40000 bytes make two full blocks and one of 7232. Both buffers are reported at full size
    // although the last block does not fill one.
    Result r = hctest::Execute(Board({"-o", kDev, "-speed", "2", "-verbose", in}));
    EXPECT_EQ(r.status, 0);
    // The closing requests and the close have no verbose line of their own: the expected text ends
    // with the freed buffers, while the trace below still shows VEOT and close.
    EXPECT_EQ(r.err, "Opening device = " + kDev +
                         "\nSetting speed 2\nSetting mode = PLOT\nPrinting file <" + in +
                         ">\nAllocated buff1 of 16384 bytes\nAllocated buff2 of 16384 bytes\n"
                         "Freed buff1\nFreed buff2\n");
    EXPECT_EQ(BoardTrace(), Cat({{OpenOk(), Req("SPEED", 8), kVmode},
                                 {Wr(16384), Wr(16384), Wr(7232)},
                                 {kVeot, kClose}}));
    EXPECT_EQ(Stored(), Pattern(40000));
}

// ---------------------------------------------------------------------------
// Blocks: sizes of the writes for files, pipes and block sizes.

TEST_F(HcsendTest, BlocksAreFullBuffersExceptTheLast) {
    // The option counts in units of 1024 bytes and the field in bytes, so 64 becomes 65536. "010"
    // is read as decimal ten, giving 10240; read as octal it would give 8192. The sizes 16384 and
    // 65536 fill their last block exactly and must not be followed by an empty write.
    struct Case {
        size_t size;
        std::vector<std::string> options;
        // Goes to Writes to work out the expected lines. For 300000 bytes and 131072 they are two
        // full blocks and one of 37856.
        size_t block;
    };
    // clang-format off
    const Case cases[] = {
        {0, {}, 16384},
        {1, {}, 16384},
        {16384, {}, 16384},
        {40000, {}, 16384},
        {25000, {"-dmasize", "010"}, 10240},
        {65536, {"-dmasize", "64"}, 65536},
        {300000, {"-dmasize", "128"}, 131072},
        {5000, {"-dmasize", "1"}, 1024},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + testing::PrintToString(c.options));
        unlink(Path("trace").c_str());
        std::string data = Pattern(c.size, 7);
        std::string in = Input("plot.dat", data);
        std::vector<std::string> args = {"-o", kDev};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in);
        Result r = hctest::Execute(Board(args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(BoardTrace(),
                  Cat({{OpenOk(), kVmode}, Writes(c.size, c.block), {kVeot, kClose}}));
        // The store is not removed between cases, so this also requires each run to replace what
        // the one before stored.
        EXPECT_EQ(Stored(), data);
    }
}

TEST_F(HcsendTest, PipeDeliveringSmallPiecesStillGivesFullBlocks) {
    // The pieces are far below one block, a quarter of a block, and larger than the whole input.
    // In each case the 50000 bytes must reach the device as three blocks of 16384 and one of 848,
    // so a short read from the pipe may not be passed on as a short block.
    for (size_t chunk : {100u, 1u << 12, 70000u}) {
        SCOPED_TRACE(chunk);
        unlink(Path("trace").c_str());
        Spawn run = Board({"-o", kDev, "-verbose"});
        run.in = Stdin::kPipe;
        run.stdin_data = Pattern(50000, 3);
        run.chunk = chunk;
        Result r = hctest::Execute(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Opening device = " + kDev +
                             "\nSetting mode = PLOT\nPrinting data from stdin\n"
                             "Allocated buff1 of 16384 bytes\nAllocated buff2 of 16384 bytes\n"
                             "Freed buff1\nFreed buff2\n");
        EXPECT_EQ(BoardTrace(), Cat({{OpenOk(), kVmode}, Writes(50000, 16384), {kVeot, kClose}}));
        EXPECT_EQ(Stored(), run.stdin_data);
    }
}

TEST_F(HcsendTest, FilesAreSentInOrderUpToAnEmptyName) {
    std::string a = Input("a", Pattern(20000, 1));
    std::string b = Input("b", Pattern(300, 2));
    // An empty name ends the list without an error: with a, "", b only a is sent, and with ""
    // first nothing is, yet the status stays 0 and the transmission is closed. Blocks do not span
    // files: a ends with 3616 bytes and b starts a block of 300, not one joined block of 3916. A
    // file named twice is sent twice.
    struct Case {
        std::vector<std::string> files;
        std::string stored;
        Trace writes;
    };
    // clang-format off
    const Case cases[] = {
        {{a, b}, Pattern(20000, 1) + Pattern(300, 2), {Wr(16384), Wr(3616), Wr(300)}},
        {{a, "", b}, Pattern(20000, 1), {Wr(16384), Wr(3616)}},
        {{"", a}, "", {}},
        {{b, b}, Pattern(300, 2) + Pattern(300, 2), {Wr(300), Wr(300)}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.files));
        unlink(Path("trace").c_str());
        std::vector<std::string> args = {"-o", kDev};
        args.insert(args.end(), c.files.begin(), c.files.end());
        Result r = hctest::Execute(Board(args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(BoardTrace(), Cat({{OpenOk(), kVmode}, c.writes, {kVeot, kClose}}));
        EXPECT_EQ(Stored(), c.stored);
    }
}

// ---------------------------------------------------------------------------
// Failures of the job and of the transfer: message, status, what was sent.

TEST_F(HcsendTest, FailureTable) {
    // a needs two blocks, 16384 and 3616 bytes, and b needs one. A fault on the second write
    // therefore strikes at the end of a, and b shows whether the run went on to the next file.
    std::string a = Input("a", Pattern(20000, 1));
    std::string b = Input("b", Pattern(300, 2));
    std::string missing = Path("missing");
    const std::string eio = strerror(EIO);
    // Once the device is open, each row expects an end of transmission and a close, whatever
    // failed before them. Where -ff is given the form feed is expected too, even after a failed
    // transfer, and a failed form feed does not keep VEOT from being tried.
    struct Case {
        const char *name;
        // Holds the input files as well as the options; the loop puts just -o and the device in
        // front.
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> env;
        std::string err;
        // With -continue a refused SPEED or SET_VMODE leaves the status at 0. A failed form feed,
        // end of transmission or close gives 1 although all the data arrived.
        int status;
        Trace trace;
        // What arrived before the fault stays: the short write leaves 8192 bytes and the rest of
        // that block is not sent again. It is reported as EIO, since a short count brings no error
        // number of its own. With a missing second input, the first is stored and the third is not
        // sent.
        std::string stored;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"open fails", {a}, {{"SIMBOARD_FAIL_OPEN", "EBUSY"}}, "Error opening device " + kDev + ": \n" + SysReport("", EBUSY), 1, {"open " + kDev + " O_WRONLY -> EBUSY"}, ""},
        {"speed fails", {"-speed", "1", a}, {{"SIMBOARD_FAIL_REQUEST", "SPEED"}}, SysReport("Error on ioctl SPEED_0\n", EIO), 1, {OpenOk(), Req("SPEED", 4, "EIO"), kVeot, kClose}, ""},
        {"speed fails, continue", {"-speed", "1", "-continue", "-verbose", b}, {{"SIMBOARD_FAIL_REQUEST", "SPEED"}}, "Opening device = " + kDev + "\nSetting speed 1\n" + SysReport("Error on ioctl SPEED_0\n", EIO) + "Continuing...\nSetting mode = PLOT\nPrinting file <" + b + ">\nAllocated buff1 of 16384 bytes\nAllocated buff2 of 16384 bytes\n" "Freed buff1\nFreed buff2\n", 0, {OpenOk(), Req("SPEED", 4, "EIO"), kVmode, Wr(300), kVeot, kClose}, Pattern(300, 2)},
        {"plot mode fails", {"-ff", a}, {{"SIMBOARD_FAIL_REQUEST", "SET_VMODE"}}, SysReport("Error on ioctl SET_VMODE\n", EIO), 1, {OpenOk(), Req("SET_VMODE", 1, "EIO"), kVfed, kVeot, kClose}, ""},
        {"plot mode fails, continue", {"-continue", a, b}, {{"SIMBOARD_FAIL_REQUEST", "SET_VMODE"}}, SysReport("Error on ioctl SET_VMODE\n", EIO), 0, {OpenOk(), Req("SET_VMODE", 1, "EIO"), Wr(16384), Wr(3616), Wr(300), kVeot, kClose}, Pattern(20000, 1) + Pattern(300, 2)},
        {"input missing", {b, missing, a}, {}, "Could not open file <" + missing + ">\n", 1, {OpenOk(), kVmode, Wr(300), kVeot, kClose}, Pattern(300, 2)},
        {"write fails", {a, b}, {{"SIMBOARD_FAIL_WRITE", "2"}}, SysReport("Error on write in dma_one_block", EIO) + "dma_one_block error!\n" + "Error printing file <" + a + ">\n", 1, {OpenOk(), kVmode, Wr(16384), "write 3616 -> EIO", kVeot, kClose}, Pattern(16384, 1)},
        {"short write", {"-ff", a, b}, {{"SIMBOARD_SHORT_WRITE", "1"}}, SysReport("Error on write in dma_one_block", EIO) + "dma_one_block error!\n" + "Error printing file <" + a + ">\n", 1, {OpenOk(), kVmode, "write 16384 -> 8192", kVfed, kVeot, kClose}, Pattern(8192, 1)},
        {"form feed fails", {"-ff", b}, {{"SIMBOARD_FAIL_REQUEST", "VFED"}}, SysReport("Error on ioctl VFED\n", EIO), 1, {OpenOk(), kVmode, Wr(300), Vfed("EIO"), kVeot, kClose}, Pattern(300, 2)},
        {"end of transmission fails", {"-ff", b}, {{"SIMBOARD_FAIL_REQUEST", "VEOT"}}, SysReport("Error on ioctl VEOT\n", EIO), 1, {OpenOk(), kVmode, Wr(300), kVfed, Veot("EIO"), kClose}, Pattern(300, 2)},
        {"both closing requests fail", {"-ff", b}, {{"SIMBOARD_FAIL_REQUEST", "VFED,VEOT"}}, SysReport("Error on ioctl VFED\n", EIO) + SysReport("Error on ioctl VEOT\n", EIO), 1, {OpenOk(), kVmode, Wr(300), Vfed("EIO"), Veot("EIO"), kClose}, Pattern(300, 2)},
        {"close fails", {b}, {{"SIMBOARD_FAIL_CLOSE", "1"}}, SysReport("Error on close of device", EIO), 1, {OpenOk(), kVmode, Wr(300), kVeot, "close -> EIO"}, Pattern(300, 2)},
        {"input is a directory", {dir_.path()}, {}, SysReport("Error on read file in dma_file", EISDIR) + "Error printing file <" + dir_.path() + ">\n", 1, {OpenOk(), kVmode, kVeot, kClose}, ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(Path("trace").c_str());
        // Removed together with the trace because a run that fails to open stores nothing, and old
        // contents would then be read as its result.
        unlink(Path("board.out").c_str());
        std::vector<std::string> args = {"-o", kDev};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = hctest::Execute(Board(args, c.env));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(BoardTrace(), c.trace);
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(HcsendTest, FailedTransferOfStdinNamesNoFile) {
    // A bare number selects the write that fails and leaves the error at EIO, which is what the
    // expected trace and message show.
    Spawn run = Board({"-o", kDev}, {{"SIMBOARD_FAIL_WRITE", "1"}});
    run.in = Stdin::kFile;
    run.stdin_path = Input("in", Pattern(100));
    Result r = hctest::Execute(run);
    EXPECT_EQ(r.status, 1);
    // Standard input is an ordinary file here, yet the closing "Error printing file" line of a
    // named input is missing. The difference lies in how the input was given, not in its kind.
    EXPECT_EQ(r.err, SysReport("Error on write in dma_one_block", EIO) + "dma_one_block error!\n");
    EXPECT_EQ(BoardTrace(), (Trace{OpenOk(), kVmode, "write 100 -> EIO", kVeot, kClose}));
}

// A reader that went away is a failed write like any other, not a silent
// death by signal.
TEST_F(HcsendTest, StdoutPipeWithoutReaderFailsTheWrite) {
    Spawn run;
    // Without the board the output is a real pipe, so the errors are the system's own: ENOTTY for
    // the requests and EPIPE for the write.
    run.preload = false;
    run.stdout_broken_pipe = true;
    std::string in = Input("in", Pattern(100));
    // Needed to reach the write at all: a pipe refuses SET_VMODE, and without -continue the run
    // would end there.
    run.args = {"-continue", in};
    Result r = hctest::Execute(run);
    // A write to a pipe without a reader raises SIGPIPE, whose default action kills the process.
    // EPIPE can be reported only if the program does not die of the signal, so both the signal and
    // the message are checked.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, SysReport("Error on ioctl SET_VMODE\n", ENOTTY) +
                         SysReport("Error on write in dma_one_block", EPIPE) +
                         "dma_one_block error!\nError printing file <" + in + ">\n" +
                         SysReport("Error on ioctl VEOT\n", ENOTTY));
}

TEST_F(HcsendTest, TerminalOnStdinGivesUsageAfterPreparingTheDevice) {
    Spawn run = Board({"-o", kDev, "-ff"});
    run.in = Stdin::kTerminal;
    Result r = hctest::Execute(run);
    // The same text as for -help, but with status 1, because here it means that no input was
    // given. The device is open by then, which is why the form feed and the end of transmission
    // are still expected.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(BoardTrace(), (Trace{OpenOk(), kVmode, kVfed, kVeot, kClose}));
}

TEST_F(HcsendTest, DataFromStdinFileAndEmptyStdin) {
    // An empty file must give no write and no usage text, with status 0. 33000 bytes give two full
    // blocks and one of 232.
    for (size_t size : {0u, 33000u}) {
        SCOPED_TRACE(size);
        unlink(Path("trace").c_str());
        Spawn run = Board({"-o", kDev});
        run.in = Stdin::kFile;
        run.stdin_path = Input("in", Pattern(size));
        Result r = hctest::Execute(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(BoardTrace(), Cat({{OpenOk(), kVmode}, Writes(size, 16384), {kVeot, kClose}}));
        EXPECT_EQ(Stored(), Pattern(size));
    }
}

// A lone "-" is passed over, not taken for standard input: with a file named
// only the file is sent, without one standard input is read as ever.
TEST_F(HcsendTest, LoneDashIsPassedOverNotStdin) {
    const std::string file = Input("plot.dat", Pattern(3000));
    const std::string piped = "from standard input";
    // The trace is not compared, only the stored bytes, as they alone show which input was taken.
    struct Case {
        std::vector<std::string> args;
        std::string stored;
    };
    const Case cases[] = {
        {{"-o", kDev, "-", file}, Pattern(3000)},
        {{"-o", kDev, file, "-"}, Pattern(3000)},
        {{"-o", kDev, "-"}, piped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Spawn run = Board(c.args);
        // Standard input has its own text in all three cases. If "-" stood for it, that text would
        // turn up before or after the file's bytes in the first two.
        run.in = Stdin::kFile;
        run.stdin_path = Input("in", piped);
        Result r = hctest::Execute(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Stored(), c.stored);
    }
}

// ---------------------------------------------------------------------------
// Outputs that are not the board: standard output, ordinary files, no path.

TEST_F(HcsendTest, StdoutToAnOrdinaryFile) {
    // An ordinary file does not know the device's requests, and the system answers them with
    // ENOTTY.
    const std::string notty = SysReport("Error on ioctl SET_VMODE\n", ENOTTY);
    const std::string veot = SysReport("Error on ioctl VEOT\n", ENOTTY);
    std::string in = Input("plot.dat", Pattern(20000));
    // Without -continue the refused plot mode stops the run before any data, and the file stays
    // empty. With it all 20000 bytes are written, and the refusals of SPEED and SET_VMODE are
    // reported on the way.
    struct Case {
        std::vector<std::string> options;
        std::string err;
        std::string written;
    };
    // clang-format off
    const Case cases[] = {
        {{in}, notty + veot, ""},
        {{"-continue", in}, notty + veot, Pattern(20000)},
        {{"-continue", "-speed", "0", in}, SysReport("Error on ioctl SPEED_0\n", ENOTTY) + notty + veot, Pattern(20000)},
        {{"-continue", "-ff", in}, notty + SysReport("Error on ioctl VFED\n", ENOTTY) + veot, Pattern(20000)},
        {{"-continue", "-verbose", in}, "Opening stdout as device\nSetting mode = PLOT\n" + notty + "Continuing...\nPrinting file <" + in + ">\nAllocated buff1 of 16384 bytes\nAllocated buff2 of 16384 bytes\n" "Freed buff1\nFreed buff2\n" + veot, Pattern(20000)},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        WriteFile(Path("stdout"), "");
        Spawn run = Board(c.options);
        run.stdout_path = Path("stdout");
        Result r = hctest::Execute(run);
        // The status is 1 even with -continue, because the end of transmission fails as well and
        // that option does not excuse it. Compare the "plot mode fails, continue" row of
        // FailureTable, where VEOT succeeds and the status is 0.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadFile(Path("stdout")), c.written);
        EXPECT_FALSE(Exists(Path("trace")));
    }
}

TEST_F(HcsendTest, DeviceNamingAnOrdinaryFileIsNotShortened) {
    // Ten times as long as the data, so truncating the file on open, or shortening it afterwards,
    // would show in its contents.
    const std::string old(1000, 'X');
    const std::string data = Pattern(100);
    const std::string errs = SysReport("Error on ioctl SET_VMODE\n", ENOTTY) +
                             SysReport("Error on ioctl VEOT\n", ENOTTY);
    std::string in = Input("plot.dat", data);
    std::string target = Path("existing");

    WriteFile(target, old);
    Result r = hctest::Execute(Board({"-o", target, in}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, errs);
    // Nothing was written in this run, so any change here would come from the open itself.
    EXPECT_EQ(ReadFile(target), old);

    r = hctest::Execute(Board({"-o", target, "-continue", in}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, errs);
    // The 100 new bytes overwrite the start and the other 900 stay as they were: the file is
    // written from its beginning, neither appended to nor cut.
    EXPECT_EQ(ReadFile(target), data + old.substr(data.size()));
}

TEST_F(HcsendTest, MissingDevicePathIsNotCreated) {
    std::string in = Input("plot.dat", Pattern(100));
    // The first path lies in a directory that exists, where an open that creates files would
    // succeed. The second lacks its directory too. Both must report ENOENT.
    for (std::string target : {Path("missing"), Path("nodir/missing")}) {
        SCOPED_TRACE(target);
        Result r = hctest::Execute(Board({"-o", target, "-ff", in}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error opening device " + target + ": \n" + SysReport("", ENOENT));
        EXPECT_FALSE(Exists(target));
    }
}

TEST_F(HcsendTest, DeviceNameLongerThan255IsRefusedWhole) {
    std::string in = Input("plot.dat", Pattern(100));
    // 255 characters are taken and used whole; 256 are refused before any open.
    std::string name255 = Path("");
    // Pads the test directory's path to exactly 255 characters. The subtraction is unsigned, so
    // the directory's own path must be shorter than that. No such file exists, and the ENOENT
    // expected below shows that the name got past the length check and was tried.
    name255 += std::string(255 - name255.size(), 'd');
    ASSERT_EQ(name255.size(), 255u);
    Result r = hctest::Execute(Board({"-o", name255, in}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening device " + name255 + ": \n" + SysReport("", ENOENT));

    for (size_t len : {256u, 300u, 5000u}) {
        SCOPED_TRACE(len);
        // For 256 this appends 246 characters to the ten of the device name. The message must
        // quote the name complete, even at 5000 characters.
        std::string name = kDev + std::string(len - kDev.size(), 'x');
        r = hctest::Execute(Board({"-o", name, in}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Device name too long (max 255 characters): " + name + "\n");
        EXPECT_FALSE(Exists(Path("trace")));
        // Also with -help, since -o is read before -help is looked at.
        r = hctest::Execute(Board({"-o", name, "-help"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Device name too long (max 255 characters): " + name + "\n");
    }
}

// ---------------------------------------------------------------------------
// The command line: help, version, rejected arguments.

TEST_F(HcsendTest, HelpVersionAndRejectedArguments) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // Used in two ways: after a line end it makes a line of 21 blanks, and after the product name
    // it ends that line with 21 trailing blanks.
    const std::string sep = std::string(21, ' ') + "\n";
    const std::string program = hctest::ProgramPath();
    const std::string version_head = "\n" + std::string(kNotice) + sep + " " + kProduct + sep +
                                     " Version 9.1.12\n Released on September 13, 2016\n";
    // The system's name and release come from uname at run time, which lets the expected text hold
    // on any machine.
    const std::string os = sep + " Operating system is " + u.sysname + " " + u.release + "\n";
    const std::string version = version_head + sep + " Program is " + program + "\n" + os;
    // The rows also fix what wins over what. A wrong argument beats -help, and -version beats
    // -help and an overlong device name. A name that long with -help is refused instead, as
    // DeviceNameLongerThan255IsRefusedWhole shows.
    struct Case {
        std::vector<std::string> args;
        int status;
        // An option may be cut short as long as one option fits: -h is enough for -help, but -ver
        // fits both -verbose and -version and is refused. The "DMA size" line comes before the
        // usage text whichever of -verbose and -dmasize is given first.
        std::string err;
    };
    // clang-format off
    const Case cases[] = {
        {{"-help"}, 0, kUsage},
        {{"-h"}, 0, kUsage},
        {{"-help", "-o", kDev, "-speed", "2", "-ff"}, 0, kUsage},
        {{"-dmasize", "8", "-verbose", "-help"}, 0, "DMA size = 8\n" + kUsage},
        {{"-verbose", "-dmasize", "010", "-help"}, 0, "DMA size = 10\n" + kUsage},
        {{"-version"}, 0, version},
        {{"-help", "-version"}, 0, version},
        {{"-version", "-o", std::string(400, 'y')}, 0, version},
        {{"-speed", "4"}, 1, "Error: Parameter 4 to '-speed' not in range\n"},
        {{"-speed", "-1"}, 1, "Error: Parameter -1 to '-speed' not in range\n"},
        {{"-speed", "x"}, 1, "Error: Expecting an integer as parameter to '-speed'\n"},
        {{"-dmasize", "0"}, 1, "Error: Parameter 0 to '-dmasize' not in range\n"},
        {{"-dmasize", "129"}, 1, "Error: Parameter 129 to '-dmasize' not in range\n"},
        // 2^64 + 1 does not wrap to 1: it stays beyond the 32-bit range.
        {{"-dmasize", "18446744073709551617"}, 1, "Error: Parameter 2147483647 to '-dmasize' not in range\n"},
        {{"-speed"}, 1, "Error: More parameters needed for '-speed'\n"},
        {{"-nosuch", "-help"}, 1, "Error: Unknown key or flag '-nosuch'\n"},
        {{"-ver"}, 1, "Error: Key '-ver' not unique\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Result r = hctest::Execute(Board(c.args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(Exists(Path("trace")));  // no device was opened
    }
}

TEST_F(HcsendTest, VersionTextNamesProgramTopdirAndSystem) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    const std::string sep = std::string(21, ' ') + "\n";
    const std::string head = "\n" + std::string(kNotice) + sep + " " + kProduct + sep +
                             " Version 9.1.12\n Released on September 13, 2016\n";
    const std::string os = sep + " Operating system is " + u.sysname + " " + u.release + "\n";
    // argv0 is printed as it was passed, not turned into a full path. The QXTOPDIR line depends on
    // the variable being set, not on its having a value: set but empty gives the line with nothing
    // after "is".
    struct Case {
        std::string argv0;
        std::vector<std::pair<std::string, std::string>> env;
        std::string middle;
    };
    // clang-format off
    const Case cases[] = {
        {"hcsend", {}, sep + " Program is hcsend\n"},
        {"./some/where/hcsend", {}, sep + " Program is ./some/where/hcsend\n"},
        {"hcsend", {{"QXTOPDIR", "/opt/qx"}}, sep + " Program is hcsend\n QXTOPDIR is /opt/qx\n"},
        {"hcsend", {{"QXTOPDIR", ""}}, sep + " Program is hcsend\n QXTOPDIR is \n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv0);
        Spawn run = Board({"-version"}, c.env);
        // Changes just the name the program is told it has. The values in the table need not exist
        // as files.
        run.argv0 = c.argv0;
        Result r = hctest::Execute(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, head + c.middle + os);
    }
}

// The library's generated version macros come from the project's version,
// which moves on by the ABI rule; the program's version text keeps its own
// numbers. They share the major number (the soname), and the library is
// never older than the program built on it.
TEST_F(HcsendTest, VersionTextAndTheLibraryVersionShareTheMajorNumber) {
    Result r = hctest::Execute(Board({"-version"}));
    ASSERT_EQ(r.status, 0);
    const std::string library = std::to_string(HCCOMMON_VERSION_MAJOR) + "." +
                                std::to_string(HCCOMMON_VERSION_MINOR) + "." +
                                std::to_string(HCCOMMON_VERSION_PATCH);
    // Compares the version string with one built from the three numbers, so the macros cannot
    // drift apart unnoticed.
    EXPECT_EQ(library, HCCOMMON_VERSION);
    // The leading line end and blank tie the search to the start of the version line. Its position
    // is checked before sscanf reads from it, because npos is no usable offset.
    const size_t at = r.err.find("\n Version ");
    ASSERT_NE(at, std::string::npos) << r.err;
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(sscanf(r.err.c_str() + at, "\n Version %d.%d.%d", &major, &minor, &patch), 3);
    EXPECT_EQ(major, HCCOMMON_VERSION_MAJOR);
    // Puts the program's version into one number, 9.1.12 becoming 90112, and relies on the
    // library's macro being built the same way. The order holds as long as minor and patch stay
    // below 100.
    EXPECT_GE(HCCOMMON_VERSION_NUMBER, major * 10000 + minor * 100 + patch) << r.err;
}

TEST_F(HcsendTest, DebugLevelAddsTheLocationToOptionErrors) {
    const std::string plain = "Error: Unknown key or flag '-nosuch'";
    // The rows fit a number read from the front of the text, after blanks and at most one sign,
    // and kept to 16 bits. "3abc" counts as 3 and "abc" as 0; 65537 leaves 1 and adds the
    // location, while 65536 leaves 0 and does not. Values of zero or less add nothing.
    struct Case {
        const char *value;
        bool suffix;
    };
    // clang-format off
    const Case cases[] = {
        {"1", true},
        {" 2", true},
        {"+1", true},
        {"3abc", true},
        {"65537", true},
        {"0", false},
        {"abc", false},
        {"-1", false},
        {"", false},
        {"65536", false},
        {"+-1", false},
        {"-+1", false},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Result r = hctest::Execute(Board({"-nosuch"}, {{"QXDEBUG", c.value}}));
        EXPECT_EQ(r.status, 1);
        if (c.suffix) {
            // back() on an empty string is undefined, so the test stops here if the program
            // printed nothing.
            ASSERT_FALSE(r.err.empty());
            EXPECT_EQ(r.err.back(), '\n');
            // SplitLocation gets the line without its line end, which was checked just above. The
            // view points into r.err, which must stay unchanged while it is in use.
            const std::optional<hctest::Located> located =
                hctest::SplitLocation(std::string_view(r.err).substr(0, r.err.size() - 1));
            // Must come before the result is used, since the two checks below read through the
            // optional.
            ASSERT_TRUE(located) << r.err;
            EXPECT_EQ(located->text, plain);
            EXPECT_EQ(located->module, "cmdparse");
        } else {
            EXPECT_EQ(r.err, plain + "\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Interrupts.

// Waits (without judging the time) until the board has taken a first write.
bool WaitForFirstWrite(const std::string &trace) {
    // Looks every 10 ms, 3000 times, which gives the program about 30 seconds. The caller asserts
    // the result, so a run that does not get as far as a write fails the test instead of hanging
    // it.
    for (int i = 0; i < 3000; ++i) {
        for (const auto &line : Lines(trace))
            if (line.rfind("write ", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(HcsendTest, InterruptEndsAtOnceWithStatus2) {
    // 64 blocks at 100 ms each take over six seconds. After the first write that leaves ample time
    // for the signal to arrive in the middle of the transfer.
    std::string in = Input("plot.dat", Pattern(64 * 16384));
    for (bool verbose : {true, false}) {
        SCOPED_TRACE(verbose);
        unlink(Path("trace").c_str());
        std::vector<std::string> args = {"-o", kDev, "-ff", in};
        if (verbose) args.push_back("-verbose");
        // Started without waiting for its end, unlike hctest::Execute, because the test has to
        // send the signal while the program is still writing.
        hctest::Child child(Board(args, {{"SIMBOARD_WRITE_DELAY_MS", "100"}}));
        ASSERT_TRUE(WaitForFirstWrite(Path("trace")));
        ASSERT_EQ(kill(child.pid(), SIGINT), 0);
        Result r = child.Finish();
        // An exit status, not a death by signal: the program catches the interrupt and ends
        // itself.
        EXPECT_EQ(r.status, 2);
        const std::string tail = "ZorKleenex: 2\n";
        if (verbose) {
            ASSERT_GE(r.err.size(), tail.size());
            EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
            // The buffers are not reported as freed, which shows that the run did not go through
            // its ordinary ending.
            EXPECT_EQ(r.err.find("Freed"), std::string::npos);
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Although -ff was given, neither the form feed nor the end of transmission is sent, and
        // no close is traced. The transmission stays open until a later run ends it, as in
        // EmptyRunEndsATransmissionWithoutWriting.
        for (const auto &line : BoardTrace()) {
            EXPECT_EQ(line.find("REMOTE_FUNCTION"), std::string::npos) << line;
            EXPECT_EQ(line.find("close"), std::string::npos) << line;
        }
    }
}

TEST_F(HcsendTest, InterruptIgnoredAtStartStaysIgnored) {
    std::string in = Input("plot.dat", Pattern(8 * 16384));
    Spawn run = Board({"-o", kDev, "-verbose", in}, {{"SIMBOARD_WRITE_DELAY_MS", "20"}});
    // The child starts with SIGINT ignored, as a shell does for some background jobs. The program
    // must keep that setting and not install its own handling over it.
    run.ignore_sigint = true;
    hctest::Child child(run);
    ASSERT_TRUE(WaitForFirstWrite(Path("trace")));
    kill(child.pid(), SIGINT);
    Result r = child.Finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("ZorKleenex"), std::string::npos);
    // All eight blocks and the normal closing lines are expected, so the signal may not even cut
    // the transfer short.
    EXPECT_EQ(BoardTrace(), Cat({{OpenOk(), kVmode}, Writes(8 * 16384, 16384), {kVeot, kClose}}));
    EXPECT_EQ(Stored(), Pattern(8 * 16384));
}

// ---------------------------------------------------------------------------
// The progress line: drawn and rewritten on a terminal, ended before the
// closing verbose lines, never in a file or pipe.

TEST_F(HcsendTest, ProgressLineOnATerminalOnly) {
    // 30 blocks of 1 KiB, 30 ms each: about 0.9 s, so several drawings.
    std::string in = Input("plot.dat", Pattern(30 * 1024));
    Spawn run =
        Board({"-o", kDev, "-verbose", "-dmasize", "1", in}, {{"SIMBOARD_WRITE_DELAY_MS", "30"}});
    // Everything printed before the first drawing. Together with tail it encloses the progress
    // line, whose own text varies with the timing and is cut out between them.
    const std::string head = "DMA size = 1\nOpening device = " + kDev +
                             "\nSetting mode = PLOT\nPrinting file <" + in +
                             ">\nAllocated buff1 of 1024 bytes\nAllocated buff2 of 1024 bytes\n";
    const std::string tail = "Freed buff1\nFreed buff2\n";

    run.stderr_terminal = true;
    auto start = std::chrono::steady_clock::now();
    Result tty = hctest::Execute(run);
    // The time around the whole run in full tenths of a second, so 950 ms count as 9. It includes
    // starting and ending the program and is thus no shorter than the transfer, which keeps the
    // upper limit below valid on a slow machine.
    auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count() /
                  100;
    EXPECT_EQ(tty.status, 0) << tty.err;
    // Guards the substr calls below: with a shorter text the unsigned subtractions would wrap
    // around.
    ASSERT_GE(tty.err.size(), head.size() + tail.size());
    EXPECT_EQ(tty.err.substr(0, head.size()), head);
    EXPECT_EQ(tty.err.substr(tty.err.size() - tail.size()), tail);
    std::string line = tty.err.substr(head.size(), tty.err.size() - head.size() - tail.size());
    // "\r<text>" drawings, each blanking what a longer one before left, and
    // one line end after the last.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    line.pop_back();
    // The total is fixed at 30.0 KiB, while the amount sent, the percentage and the rate may vary.
    // The time left is optional and below ten seconds. The blanks allowed at the end are those
    // that cover the rest of a longer drawing.
    static const std::regex drawing(
        R"(\rSent [0-9.]+ (B|KiB) of 30\.0 KiB \(([0-9]+) %\), [0-9.]+ (B|KiB|MiB)/s(, 0:0[0-9] left)? *)");
    std::vector<std::string> drawings;
    // Cuts the line in front of each carriage return, so each piece keeps its own at the start.
    // The search begins at at + 1 to skip the one the piece starts with. Text before the first
    // carriage return would become a piece of its own and fail the pattern.
    for (size_t at = 0; at < line.size();) {
        size_t next = line.find('\r', at + 1);
        drawings.push_back(
            line.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? line.size() : next;
    }
    // At most one per 100 ms of the run (about 0.9 s), plus the last.
    EXPECT_GE(drawings.size(), 3u) << line;
    // At 9 tenths this allows ten drawings: one for each tenth and the final one.
    EXPECT_LE(drawings.size(), static_cast<size_t>(tenths) + 1) << line;
    for (const auto &d : drawings) EXPECT_TRUE(std::regex_match(d, drawing)) << d;
    // The first 36 characters end just before the rate, which differs from run to run. The last
    // drawing must show the complete amount, even if it comes less than 100 ms after the one
    // before.
    EXPECT_EQ(drawings.back().substr(0, 36), "\rSent 30.0 KiB of 30.0 KiB (100 %), ");
    EXPECT_EQ(Stored(), Pattern(30 * 1024));

    // Standard error in a file or pipe: the verbose lines alone.
    Fresh();
    run.stderr_terminal = false;
    Result piped = hctest::Execute(run);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, head + tail);

    Fresh();
    Spawn to_file = run;
    to_file.program = "/bin/sh";
    to_file.argv0 = "sh";
    // The shell puts hcsend's standard error into a file, then runs it.
    to_file.args = {"-c", "exec \"$0\" \"$@\" 2>\"" + Path("stderr") + "\"", hctest::ProgramPath()};
    // After the command text, sh -c takes the next argument as $0, here the program's path, and
    // the rest as "$@". These are the same arguments as in the runs above. Because of exec the
    // shell is replaced, and the status checked below is hcsend's own.
    to_file.args.insert(to_file.args.end(), run.args.begin(), run.args.end());
    Result filed = hctest::Execute(to_file);
    EXPECT_EQ(filed.status, 0) << filed.err;
    EXPECT_EQ(ReadFile(Path("stderr")), head + tail);
}

TEST_F(HcsendTest, ProgressLineEndsBeforeAFailureMessage) {
    std::string in = Input("plot.dat", Pattern(20 * 1024));
    // Eleven blocks at 30 ms each pass before the twelfth fails, about a third of a second, which
    // is time enough for the progress line to have been drawn.
    Spawn run = Board({"-o", kDev, "-verbose", "-dmasize", "1", in},
                      {{"SIMBOARD_WRITE_DELAY_MS", "30"}, {"SIMBOARD_FAIL_WRITE", "12:EIO"}});
    run.stderr_terminal = true;
    Result r = hctest::Execute(run);
    EXPECT_EQ(r.status, 1);
    const std::string message = SysReport("Error on write in dma_one_block", EIO) +
                                "dma_one_block error!\nError printing file <" + in + ">\n";
    size_t at = r.err.find(message);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The failure message must be the last thing printed: no further drawing may follow it.
    EXPECT_EQ(r.err.substr(at + message.size()), "");
    // The line drawn before the failure is ended first.
    ASSERT_GT(at, 0u);
    // Without this line end the message would continue on the same row as the drawing. The
    // assertion above makes the index valid.
    EXPECT_EQ(r.err[at - 1], '\n');
    EXPECT_NE(r.err.rfind("\rSent ", at), std::string::npos) << r.err;
}

// ------------------------------------------------------------
// The messages of hcsend(1)'s DIAGNOSTICS as a user meets them: the device
// failing to open or to take a block with each error a driver can report,
// requests refused by an output that is not the device (a terminal), "@"
// arguments, and the run that ends a transmission an interrupt left open.
// Each case compares the exit status, the whole stderr and the board's trace.

// A pseudo-terminal whose slave side a child can take as standard output:
// an output that is a terminal, not the device.
class Terminal {
  public:
    Terminal() {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_CLOEXEC
        // keeps the master side out of programs the test starts.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave side can be opened only after grantpt and unlockpt have succeeded. If any step
        // fails the name stays empty, which is how a user of the class learns of it. ptsname
        // returns static storage, so the name is copied at once.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = ptsname(master_);
    }
    // A copy would own the same descriptor and close it a second time.
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal() {
        // Closing the master hangs up the slave side, so the object has to outlive the program
        // that writes to it.
        if (master_ >= 0) close(master_);
    }
    const std::string &slave() const { return slave_; }

  private:
    int master_ = -1;
    std::string slave_;
};

// The manual's diagnostics, on the same board.
class HcsendDiagnosticsTest : public HcsendTest {};

// ---------------------------------------------------------------------------
// The device cannot be opened: busy, missing, no board behind it, no right.

TEST_F(HcsendDiagnosticsTest, OpenFailureNamesTheSystemReasonAndSendsNothing) {
    // The run also asks for a speed and a form feed, so requests sent despite the failed open
    // would have something to show in the trace.
    std::string in = Input("plot.hpgl", Pattern(3000));
    struct Case {
        const char *fail;   // SIMBOARD_FAIL_OPEN
        const char *shown;  // the error name in the board's trace
        int err;
    };
    // clang-format off
    const Case cases[] = {
        {"EBUSY",  "EBUSY",  EBUSY},   // another program has the device
        {"ENOENT", "ENOENT", ENOENT},  // no such device file
        {"ENXIO",  "ENXIO",  ENXIO},   // a device file, no board behind it
        {"ENODEV", "ENODEV", ENODEV},  // a device file, no driver
        {"EACCES", "EACCES", EACCES},  // not in the device's group
        {"16",     "EBUSY",  16},      // a number works as well as a name
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        Fresh();
        Result r = hctest::Execute(
            Board({"-o", kDev, "-ff", "-speed", "1", in}, {{"SIMBOARD_FAIL_OPEN", c.fail}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error opening device " + kDev + ": \n" + SysReport("", c.err));
        // Nothing was opened, so no request follows, not even the closing ones.
        EXPECT_EQ(BoardTrace(), Trace{"open " + kDev + " O_WRONLY -> " + c.shown});
        EXPECT_FALSE(Exists(Path("board.out")));
    }
}

// ---------------------------------------------------------------------------
// A block is refused: the transfer stops there, the closing requests follow.

TEST_F(HcsendDiagnosticsTest, WriteFailureNamesTheSystemReasonAndStopsTheTransfer) {
    // 40000 bytes make three blocks, so a write can be refused at the start, in the middle and at
    // the shorter last block.
    const std::string data = Pattern(40000, 5);
    std::string a = Input("a.hpgl", data);
    std::string b = Input("b.hpgl", Pattern(100, 9));
    struct Case {
        // The number before the colon counts writes from 1, and after it comes the error's name or
        // number. "2:28" is the same error as "2:ENOSPC" on Linux.
        const char *fail;  // SIMBOARD_FAIL_WRITE
        const char *shown;
        int err;
        // The full blocks before the refused one: a fault on write 3 leaves 2 times 16384, that is
        // 32768.
        size_t kept;  // bytes the board holds afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"1:ENOSPC", "ENOSPC", ENOSPC, 0},
        {"2:ENOSPC", "ENOSPC", ENOSPC, 16384},
        {"3:EIO",    "EIO",    EIO,    32768},
        {"2",        "EIO",    EIO,    16384},  // EIO without a name
        {"2:ENXIO",  "ENXIO",  ENXIO,  16384},  // the board went away
        {"2:EBUSY",  "EBUSY",  EBUSY,  16384},
        {"2:28",     "ENOSPC", ENOSPC, 16384},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        Fresh();
        Result r =
            hctest::Execute(Board({"-o", kDev, "-ff", a, b}, {{"SIMBOARD_FAIL_WRITE", c.fail}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, SysReport("Error on write in dma_one_block", c.err) +
                             "dma_one_block error!\nError printing file <" + a + ">\n");
        Trace want = {OpenOk(), kVmode};
        for (size_t done = 0; done < c.kept; done += 16384) want.push_back("write 16384 -> 16384");
        // The length the refused write asked for. After 32768 bytes 7232 are left; in the other
        // cases a full block of 16384 is. The template argument is needed because the two operands
        // have different types.
        std::string failed = std::to_string(std::min<size_t>(16384, data.size() - c.kept));
        want.push_back("write " + failed + " -> " + c.shown);
        // b is not sent; the form feed and the end of transmission are.
        want.insert(want.end(), {kVfed, kVeot, kClose});
        EXPECT_EQ(BoardTrace(), want);
        EXPECT_EQ(Stored(), data.substr(0, c.kept));
    }
}

TEST_F(HcsendDiagnosticsTest, WriteFailureOfStandardInputNamesNoFile) {
    Spawn run = Board({"-o", kDev}, {{"SIMBOARD_FAIL_WRITE", "1:ENOSPC"}});
    run.in = Stdin::kPipe;
    run.stdin_data = Pattern(500);
    Result r = hctest::Execute(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              SysReport("Error on write in dma_one_block", ENOSPC) + "dma_one_block error!\n");
    EXPECT_EQ(BoardTrace(), (Trace{OpenOk(), kVmode, "write 500 -> ENOSPC", kVeot, kClose}));
}

// A misspelt error name must not pass for some other error: the board ends
// the run before hcsend can say anything.
TEST_F(HcsendDiagnosticsTest, BoardRefusesAnErrorItDoesNotKnow) {
    std::string in = Input("plot.hpgl", Pattern(100));
    struct Case {
        const char *var;
        const char *value;
        // For a write fault just the part after the colon is quoted. "1:" therefore quotes nothing
        // and is refused, whereas a number without a colon is accepted and means EIO.
        const char *named;  // the text the refusal quotes
    };
    // clang-format off
    const Case cases[] = {
        {"SIMBOARD_FAIL_OPEN",  "EBUSYY",   "EBUSYY"},
        {"SIMBOARD_FAIL_OPEN",  "ebusy",    "ebusy"},
        {"SIMBOARD_FAIL_OPEN",  "0",        "0"},
        {"SIMBOARD_FAIL_OPEN",  "4096",     "4096"},
        {"SIMBOARD_FAIL_OPEN",  "16x",      "16x"},
        {"SIMBOARD_FAIL_WRITE", "1:NOSPC",  "NOSPC"},
        {"SIMBOARD_FAIL_WRITE", "1:",       ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.var) + "=" + c.value);
        Fresh();
        Result r = hctest::Execute(Board({"-o", kDev, in}, {{c.var, c.value}}));
        // A status of its own, apart from the 0, 1 and 2 the other tests expect of hcsend, so a
        // mistake in a test's settings cannot look like a result of the program.
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.err, std::string("simboard: ") + c.var + ": unknown error '" + c.named + "'\n");
        EXPECT_EQ(Stored(), "");
    }
}

// ---------------------------------------------------------------------------
// Without -o standard output is the device; a terminal is not one.

TEST_F(HcsendDiagnosticsTest, RequestsFailOnATerminalBeforeTheUsageText) {
    const std::string vmode = SysReport("Error on ioctl SET_VMODE\n", ENOTTY);
    const std::string veot = SysReport("Error on ioctl VEOT\n", ENOTTY);
    struct Case {
        std::vector<std::string> args;
        std::string before;  // stderr before the usage text
        bool usage;
        std::string after;
    };
    // The usage text is taken from the program itself, because this test is about where it appears
    // between the errors. Its wording is compared with kUsage elsewhere.
    Result help = hctest::Execute(Board({"-help"}));
    ASSERT_EQ(help.status, 0);
    const std::string usage = help.err;
    const Case cases[] = {
        // Without -continue the failed plot mode ends the run: no usage text.
        {{}, vmode + veot, false, ""},
        {{"-speed", "2"}, SysReport("Error on ioctl SPEED_0\n", ENOTTY) + veot, false, ""},
        {{"-ff"}, vmode + SysReport("Error on ioctl VFED\n", ENOTTY) + veot, false, ""},
        // With it the usage text comes between the request errors.
        {{"-continue"}, vmode, true, veot},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Each case gets a new terminal, which lives to the end of the loop body and so past the
        // run that writes to it.
        Terminal out;
        ASSERT_FALSE(out.slave().empty());
        Spawn run = Board(c.args);
        // With no file named, a terminal on standard input is what brings up the usage text,
        // provided the run gets past the requests.
        run.in = Stdin::kTerminal;
        run.stdout_path = out.slave();
        Result r = hctest::Execute(run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.before + (c.usage ? usage : "") + c.after);
        EXPECT_FALSE(Exists(Path("trace")));  // the board was never involved
    }
}

// ---------------------------------------------------------------------------
// The command line as the manual describes it.

TEST_F(HcsendDiagnosticsTest, ResponseFileArgumentsAreRefused) {
    std::string response = Input("options", "-o " + kDev + "\n");
    std::string missing = Path("missing");
    // The first file exists and holds valid options, the second does not exist. Both give the same
    // two messages, so the refusal does not depend on what the file contains.
    for (const std::string &name : {response, missing}) {
        SCOPED_TRACE(name);
        Result r = hctest::Execute(Board({"-o", kDev, "@" + name}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Error: No response file header learned\n"
                  "Error: Invalid response file '" +
                      name + "'\n");
        EXPECT_FALSE(Exists(Path("trace")));
    }
    // A file whose name begins with "@" is sent when named by a path.
    std::string at = Input("@plot", Pattern(100));
    // The argument starts with the directory's path, so the "@" is not its first character and the
    // file is sent as ordinary input.
    Result r = hctest::Execute(Board({"-o", kDev, at}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Stored(), Pattern(100));
}

TEST_F(HcsendDiagnosticsTest, OptionSpellings) {
    std::string in = Input("plot.hpgl", Pattern(10));
    // Case and underscores inside an option do not count, and a unique beginning is enough. A
    // value joined with "=" is not split off: the whole word is looked up and refused.
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string err;
        Trace requests;  // before the data
    };
    const std::string speed12 = "ioctl SPEED 12 -> ok";
    const Case cases[] = {
        {{"-speed", "1", "-speed", "3"}, 0, "", {speed12, kVmode}},  // the last value counts
        {{"-SPEED", "3"}, 0, "", {speed12, kVmode}},
        {{"-sp", "3"}, 0, "", {speed12, kVmode}},
        {{"-s_p_e_e_d", "3"}, 0, "", {speed12, kVmode}},
        {{"-speed=3"}, 1, "Error: Unknown key or flag '-speed=3'\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        Fresh();
        std::vector<std::string> args = {"-o", kDev};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in);
        Result r = hctest::Execute(Board(args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Wrong options are found before the device is opened, so a refused spelling leaves no
        // trace file at all.
        if (c.status == 0) {
            Trace want = {OpenOk()};
            want.insert(want.end(), c.requests.begin(), c.requests.end());
            want.insert(want.end(), {"write 10 -> 10", kVeot, kClose});
            EXPECT_EQ(BoardTrace(), want);
        } else {
            EXPECT_FALSE(Exists(Path("trace")));
        }
    }
}

// ---------------------------------------------------------------------------
// After an interrupt the device waits for its end of transmission; a run with
// nothing to send gives it that and writes nothing.

TEST_F(HcsendDiagnosticsTest, EmptyRunEndsATransmissionWithoutWriting) {
    for (bool form_feed : {false, true}) {
        SCOPED_TRACE(form_feed);
        Fresh();
        std::vector<std::string> args = {"-o", kDev};
        if (form_feed) args.push_back("-ff");
        Spawn run = Board(args);
        // An empty input that is not a terminal: it is read to its end at once, where a terminal
        // would have brought up the usage text and status 1.
        run.in = Stdin::kDevNull;
        Result r = hctest::Execute(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        Trace want = {OpenOk(), kVmode};
        if (form_feed) want.push_back(kVfed);
        // The expected trace goes from the plot mode to the closing requests with no write line
        // between them, not even one of length 0.
        want.insert(want.end(), {kVeot, kClose});
        EXPECT_EQ(BoardTrace(), want);
        EXPECT_EQ(Stored(), "");
    }
}

// ------------------------------------------------------------
// hcsend started with a standard descriptor closed: the device never takes
// descriptor 0, 1 or 2, so closed standard error loses only the messages and
// closed standard input is never read from the device.

struct Row {
    // Becomes the last part of the test's name, so it must be unique and consist of letters,
    // digits and underscores.
    const char *label;
    int closed;       // descriptor closed before hcsend starts
    bool with_file;   // an input file is named (else standard input is read)
    // With standard input closed and no file named, there is nothing to read from, and the run
    // must fail with 1.
    int status;       // exit status
    // 100000 has to match the size of the data made in the test, since a row with the full count
    // has its contents compared too.
    size_t received;  // bytes the board stored
};

// clang-format off
const Row kRows[] = {
    {"stderr_closed_file_sent_whole", 2, true,  0, 100000},
    {"stdin_closed_file_sent_whole",  0, true,  0, 100000},
    {"stdin_closed_nothing_read",     0, false, 1, 0},
};
// clang-format on

class HcsendStdDescriptorsTest : public testing::TestWithParam<Row> {};

TEST_P(HcsendStdDescriptorsTest, DeviceStaysOffThem) {
    const Row &row = GetParam();
    const hctest::TempDir dir("hc_stdfd");
    ASSERT_FALSE(dir.path().empty());
    const std::string input = dir.Path("in.dat"), out = dir.Path("board.out");
    const std::string data = hctest::Pattern(100000);
    hctest::WriteFile(input, data);

    // With -verbose the program has messages to write in each row. If the device were opened as
    // descriptor 2, they would land among the stored bytes and change the count.
    std::vector<std::string> args = {hctest::ProgramPath(), "-o", "/dev/ihcp0", "-verbose"};
    if (row.with_file) args.push_back(input);
    // Forks here itself because the child has to rearrange its standard descriptors before the
    // program starts.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) {
            // The two descriptors that stay open lead to /dev/null, so input and messages of the
            // test runner are not involved. dup2 does nothing if null already has that number.
            if (fd != row.closed) dup2(null, fd);
        }
        // Closed only above 2, since otherwise it is itself one of the standard descriptors.
        if (null > 2) close(null);
        // Comes last, after open and dup2, so that nothing in the child takes the freed number
        // again. The program's own open is then the first that could.
        close(row.closed);
        // Set after the fork, so the board is loaded into the started program and the test's own
        // environment stays unchanged.
        setenv("LD_PRELOAD", hctest::BoardPath().c_str(), 1);
        setenv("SIMBOARD_OUT", out.c_str(), 1);
        // AddressSanitizer refuses to start when another library is loaded ahead of it, as a
        // preloaded one is. This turns that check off and has no effect in a build without it.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        std::vector<char *> argv;
        // The pointers lead into the strings of args, which must not change before execv. The list
        // has to end with a null pointer.
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves out the exit handlers and output buffers
        // copied from the test process, and 127 matches no row's expected status.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning only for a process that ended by exiting, so a death by signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.status);
    const std::string received = hctest::ReadFile(out);
    EXPECT_EQ(received.size(), row.received);
    if (row.received == data.size()) {
        // Compared as a truth value, so a mismatch does not print two strings of 100000 bytes.
        EXPECT_TRUE(received == data);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HcsendStdDescriptorsTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &param_info) {
                             // Replaces googletest's default numbering, so a failure names its
                             // row, as in DeviceStaysOffThem/stdin_closed_nothing_read.
                             return std::string(param_info.param.label);
                         });

}  // namespace
