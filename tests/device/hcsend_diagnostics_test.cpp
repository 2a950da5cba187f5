// The messages of hcsend(1)'s DIAGNOSTICS as a user meets them: the device
// failing to open or to take a block with each error a driver can report,
// requests refused by an output that is not the device (a terminal), "@"
// arguments, and the run that ends a transmission an interrupt left open.
// Each case compares the exit status, the whole stderr and the board's trace.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/device/runner.h"
#include "tests/support/tempdir.h"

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
using Env = std::vector<std::pair<std::string, std::string>>;
using Trace = std::vector<std::string>;

const std::string kDev = "/dev/ihcp0";
const std::string kOpenOk = "open " + kDev + " O_WRONLY -> ok";
const std::string kVmode = "ioctl SET_VMODE 1 -> ok";
const std::string kVfed = "ioctl REMOTE_FUNCTION 2 VFED -> ok";
const std::string kVeot = "ioctl REMOTE_FUNCTION 1 VEOT -> ok";
const std::string kClose = "close -> ok";

// A pseudo-terminal whose slave side a child can take as standard output:
// an output that is a terminal, not the device.
class Terminal {
  public:
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = ptsname(master_);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    ~Terminal() {
        if (master_ >= 0) close(master_);
    }
    const std::string &slave() const { return slave_; }

  private:
    int master_ = -1;
    std::string slave_;
};

class DiagnosticsTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string Path(const std::string &name) const { return dir_.Path(name); }
    std::string Input(const std::string &name, const std::string &data) const {
        WriteFile(Path(name), data);
        return Path(name);
    }
    Spawn Board(std::vector<std::string> args, const Env &extra = {}) const {
        Spawn r;
        r.args = std::move(args);
        r.env = {{"SIMBOARD_OUT", Path("board.out")}, {"SIMBOARD_TRACE", Path("trace")}};
        r.env.insert(r.env.end(), extra.begin(), extra.end());
        return r;
    }
    // Clears what the previous run of a table left behind.
    void Fresh() const {
        unlink(Path("trace").c_str());
        unlink(Path("board.out").c_str());
    }
    Trace BoardTrace() const { return Lines(Path("trace")); }
    std::string Stored() const { return ReadFile(Path("board.out")); }

    hctest::TempDir dir_{"hcsend-diag"};
};

// ---------------------------------------------------------------------------
// The device cannot be opened: busy, missing, no board behind it, no right.

TEST_F(DiagnosticsTest, OpenFailureNamesTheSystemReasonAndSendsNothing) {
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

TEST_F(DiagnosticsTest, WriteFailureNamesTheSystemReasonAndStopsTheTransfer) {
    const std::string data = Pattern(40000, 5);
    std::string a = Input("a.hpgl", data);
    std::string b = Input("b.hpgl", Pattern(100, 9));
    struct Case {
        const char *fail;  // SIMBOARD_FAIL_WRITE
        const char *shown;
        int err;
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
        Trace want = {kOpenOk, kVmode};
        for (size_t done = 0; done < c.kept; done += 16384) want.push_back("write 16384 -> 16384");
        std::string failed = std::to_string(std::min<size_t>(16384, data.size() - c.kept));
        want.push_back("write " + failed + " -> " + c.shown);
        // b is not sent; the form feed and the end of transmission are.
        want.insert(want.end(), {kVfed, kVeot, kClose});
        EXPECT_EQ(BoardTrace(), want);
        EXPECT_EQ(Stored(), data.substr(0, c.kept));
    }
}

TEST_F(DiagnosticsTest, WriteFailureOfStandardInputNamesNoFile) {
    Spawn run = Board({"-o", kDev}, {{"SIMBOARD_FAIL_WRITE", "1:ENOSPC"}});
    run.in = Stdin::kPipe;
    run.stdin_data = Pattern(500);
    Result r = hctest::Execute(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              SysReport("Error on write in dma_one_block", ENOSPC) + "dma_one_block error!\n");
    EXPECT_EQ(BoardTrace(), (Trace{kOpenOk, kVmode, "write 500 -> ENOSPC", kVeot, kClose}));
}

// A misspelt error name must not pass for some other error: the board ends
// the run before hcsend can say anything.
TEST_F(DiagnosticsTest, BoardRefusesAnErrorItDoesNotKnow) {
    std::string in = Input("plot.hpgl", Pattern(100));
    struct Case {
        const char *var;
        const char *value;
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
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.err, std::string("simboard: ") + c.var + ": unknown error '" + c.named + "'\n");
        EXPECT_EQ(Stored(), "");
    }
}

// ---------------------------------------------------------------------------
// Without -o standard output is the device; a terminal is not one.

TEST_F(DiagnosticsTest, RequestsFailOnATerminalBeforeTheUsageText) {
    const std::string vmode = SysReport("Error on ioctl SET_VMODE\n", ENOTTY);
    const std::string veot = SysReport("Error on ioctl VEOT\n", ENOTTY);
    struct Case {
        std::vector<std::string> args;
        std::string before;  // stderr before the usage text
        bool usage;
        std::string after;
    };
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
        Terminal out;
        ASSERT_FALSE(out.slave().empty());
        Spawn run = Board(c.args);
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

TEST_F(DiagnosticsTest, ResponseFileArgumentsAreRefused) {
    std::string response = Input("options", "-o " + kDev + "\n");
    std::string missing = Path("missing");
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
    Result r = hctest::Execute(Board({"-o", kDev, at}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Stored(), Pattern(100));
}

TEST_F(DiagnosticsTest, OptionSpellings) {
    std::string in = Input("plot.hpgl", Pattern(10));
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
        if (c.status == 0) {
            Trace want = {kOpenOk};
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

TEST_F(DiagnosticsTest, EmptyRunEndsATransmissionWithoutWriting) {
    for (bool form_feed : {false, true}) {
        SCOPED_TRACE(form_feed);
        Fresh();
        std::vector<std::string> args = {"-o", kDev};
        if (form_feed) args.push_back("-ff");
        Spawn run = Board(args);
        run.in = Stdin::kDevNull;
        Result r = hctest::Execute(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        Trace want = {kOpenOk, kVmode};
        if (form_feed) want.push_back(kVfed);
        want.insert(want.end(), {kVeot, kClose});
        EXPECT_EQ(BoardTrace(), want);
        EXPECT_EQ(Stored(), "");
    }
}

}  // namespace
