// SPDX-License-Identifier: MIT
// Tests of the command-line parser CmdParse: argument kinds, both modes,
// parameters by type and check kind, joining, errindex and the lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>

#include "cmd/cmd.h"
#include "cmn/cmnerror.h"
#include "tests/support/failalloc.h"
#include "tests/support/hooks.h"
#include "tests/support/texts.h"
#include "cmn/cmn.h"
#include "tests/support/tempdir.h"

namespace {

// Adds the CMN_ERR_REPORTED bit to a plain code. The expected results are written as
// Shown(0x16040002) where the parser must both return the fault and mark it as already reported;
// an unmarked code would not compare equal.
constexpr ErrorCode Shown(ErrorCode code) {
    return code | CMN_ERR_REPORTED;
}

// An argument vector with writable texts (the parser may turn 'X' into 'x').
class Argv {
  public:
    // The program name goes in first, so args[0] becomes argv[1] and an expected errindex of 1
    // means the first argument of a test. The pointers are taken only after all texts are in
    // place: growing the vector moves the strings, and short strings keep their characters inside
    // the object, so earlier pointers would dangle.
    explicit Argv(const std::vector<std::string> &args) : texts_{"hcsend"} {
        texts_.insert(texts_.end(), args.begin(), args.end());
        for (std::string &t : texts_) ptrs_.push_back(t.data());
        // Ends the vector with a null pointer as main's argv does. argc() leaves it out, because
        // it counts texts_ and not ptrs_.
        ptrs_.push_back(nullptr);
    }
    // Counts the program name too: {"-speed", "2"} gives 3. Tests that expect errindex to equal
    // the argument count rely on this number.
    int argc() const { return static_cast<int>(texts_.size()); }
    char **argv() { return ptrs_.data(); }
    // The index counts the program name, so text(2) is the second argument. It reads the same
    // storage that argv() hands out, so changes the parser makes in place are visible here.
    const std::string &text(size_t i) const { return texts_[i]; }

  private:
    std::vector<std::string> texts_;
    // These point into texts_, so an Argv has to be used in place and passed by reference; a copy
    // would still point at the strings of its source.
    std::vector<char *> ptrs_;
};

// Everything a parse leaves behind. Values are "name=value", flags "name".
struct Outcome {
    ErrorCode rc = 0;
    // Starts at 0, while the rows expect -1 for no fault or an index of at least 1. A parse that
    // forgot to write it would therefore fail the comparison.
    int32_t errindex = 0;
    // -7 is not a result any test expects, so the comparison with 0 or a block length also proves
    // that the parser wrote the field.
    int32_t blocklen = -7;
    std::vector<std::string> values;
    std::vector<std::string> files;
    std::string err;
};

using hctest::Of;

// The default hook's text of the parser's internal error: the message, then
// the module and the line of the report right-aligned in four columns.
bool IsInternalErrorText(const std::string &text) {
    // The empty test has to come first, because back() on an empty string is undefined.
    if (text.empty() || text.back() != '\n') return false;
    // The final newline is cut off before the split, so the location stands at the very end of the
    // text that SplitLocation sees.
    const std::optional<hctest::Located> located =
        hctest::SplitLocation(std::string_view(text).substr(0, text.size() - 1));
    // Message and module are compared but the line number is not, so moving code inside the parser
    // does not break the tests.
    return located && located->text == "Internal Error: Internal error in CMD module" &&
           located->module == "cmdparse";
}

// One case of a table-driven test: the arguments without the program name, then what the parse
// must give. The braces in the tables follow this field order, so {{"-h"}, 0, -1, {"help"}, {},
// ""} reads as code 0, no fault index, one flag, no files and no message.
struct Row {
    std::vector<std::string> args;
    ErrorCode rc;
    int32_t errindex;
    std::vector<std::string> values;
    std::vector<std::string> files;
    std::string err;
};

// Gives each test a fresh table and two empty lists. Parse runs the parser once and collects the
// results, Check drives Parse over rows, and MemoryFailureLoop repeats one parse under failing
// allocations. Derived fixtures add the key definitions.
class CmdParseFixture : public testing::Test {
  protected:
    void SetUp() override {
        // The tests compare the text of the messages, so the handler has to be the one that writes
        // to stderr, where Parse captures it.
        CmnHandleError = CmnErrorToStderr;
        qxdebug = 0;
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // on a table that was not created.
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
    }
    // googletest calls this even when SetUp failed, which is why the three pointers below start as
    // null and not uninitialised.
    void TearDown() override {
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        CmdFreeTable(&table_);
    }

    // The device program's table, in its teaching order.
    void TeachDevice() {
        ASSERT_EQ(CmdTeach(table_, "o", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE), 0u);
        // A parameter count of 0 makes a flag. It shows up in the results as the bare name,
        // without "=".
        ASSERT_EQ(CmdTeach(table_, "continue", 0), 0u);
        // After the name come the number of parameters and, for each parameter, its type, its
        // check kind and the arguments of that check. Here 1 and 128 are the ends of the range and
        // both belong to it: the rows accept 1 and 128 and refuse 0 and 129.
        ASSERT_EQ(CmdTeach(table_, "dmasize", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 1, 128), 0u);
        ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
        ASSERT_EQ(CmdTeach(table_, "help", 0), 0u);
        ASSERT_EQ(CmdTeach(table_, "speed", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 3), 0u);
        ASSERT_EQ(CmdTeach(table_, "verbose", 0), 0u);
        // Shares its first three letters with "verbose". That makes "-v" and "-ver" ambiguous,
        // while "-verb" is the shortest form that picks one key. Renaming either key changes the
        // expected rows.
        ASSERT_EQ(CmdTeach(table_, "version", 0), 0u);
    }

    // Runs one parse on empty lists. The lists stay in the fixture afterwards, so a test can still
    // look at values_ directly, until the next Parse or TearDown frees them.
    Outcome Parse(Argv &args, int report, int probe = 0) {
        Outcome out;
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        // googletest allows one stderr capture at a time, so each capture must be ended by
        // GetCapturedStderr before the next begins. Only the parser call lies between the two.
        testing::internal::CaptureStderr();
        out.rc = CmdParse(table_, args.argc(), args.argv(), &out.errindex, &values_, &files_, probe,
                          &out.blocklen, report);
        out.err = testing::internal::GetCapturedStderr();
        // The outcome gets strings of its own, so it stays valid after a later Parse has freed the
        // lists.
        out.values = Of(values_);
        out.files = Of(files_);
        return out;
    }
    // For tests that do not look at the argument texts afterwards: the Argv lives only for this
    // call. Tests that need the rewritten texts, or probing, build an Argv themselves and use the
    // other overload.
    Outcome Parse(const std::vector<std::string> &args, int report) {
        Argv a(args);
        return Parse(a, report);
    }

    // Runs each row and compares every observable.
    void Check(const std::vector<Row> &rows, int report) {
        // The rows run one after another on the same table, and only the lists are emptied in
        // between. State kept in the table, such as its dash flag, carries over from row to row.
        for (const Row &row : rows) {
            std::string shown;
            // Brackets keep an empty or blank argument visible in a failure message: "" is shown
            // as [].
            for (const std::string &a : row.args) shown += " [" + a + "]";
            SCOPED_TRACE("args:" + shown + (report ? " (reporting)" : " (quiet)"));
            Outcome out = Parse(row.args, report);
            EXPECT_EQ(out.rc, row.rc) << std::hex << out.rc;
            EXPECT_EQ(out.errindex, row.errindex);
            EXPECT_EQ(out.values, row.values);
            EXPECT_EQ(out.files, row.files);
            EXPECT_EQ(out.err, row.err);
            // Check never asks for probing, since the default probe of 0 applies, so no response
            // block can be found and the length must have been set to 0.
            EXPECT_EQ(out.blocklen, 0);
            // The parser records the mode of the call in the table; this checks that it holds the
            // value of this run and not of an earlier one.
            EXPECT_EQ(table_->report, report);
        }
    }

    // Every allocation of the parse of `argv` fails in turn: the code is the
    // reported "Not enough memory" at an argument of the vector, the lists
    // hold only whole entries, and the run that completes gives `all_values`
    // and `all_files`. Returns the number of failing runs.
    long MemoryFailureLoop(Argv &argv, const std::vector<std::string> &all_values,
                           const std::vector<std::string> &all_files) {
        // Shared by the callbacks below through capture by reference: the run writes the code,
        // errindex and block length, and the check fills in the rest before comparing.
        Outcome out;
        return hctest::FaultLoop(
            hctest::AllocSeam(),
            {
                .prepare = {},
                .run =
                    [&] {
                        // The lists are left as the parser made them, because the check still has
                        // to read them; they are freed in the cleanup step.
                        out.rc = CmdParse(table_, argv.argc(), argv.argv(), &out.errindex, &values_,
                                          &files_, 0, &out.blocklen, 1);
                    },
                .check =
                    [&](const hctest::FaultRun &run) {
                        out.err = run.err;
                        out.values = Of(values_);
                        out.files = Of(files_);
                        // The run in which no allocation failed must give the complete result. It
                        // proves that the failures before it left nothing in the table that spoils
                        // a later parse.
                        if (!run.failed) {
                            EXPECT_EQ(out.rc, 0u);
                            EXPECT_EQ(out.errindex, -1);
                            EXPECT_EQ(out.values, all_values);
                            EXPECT_EQ(out.files, all_files);
                            EXPECT_EQ(out.err, "");
                            return;
                        }
                        EXPECT_EQ(out.rc, Shown(CMN_ERR_NO_MEMORY)) << std::hex << out.rc;
                        // The failing allocation differs from run to run, so the exact index is
                        // not known here. It must name a real argument, from 1 to argc - 1, and
                        // not -1 or argc as other outcomes do.
                        EXPECT_GE(out.errindex, 1);
                        EXPECT_LT(out.errindex, argv.argc());
                        EXPECT_EQ(out.err, "Error: Not enough memory\n");
                        // Entries stored before the failure may remain, so the size can be
                        // anything from empty to complete, but a failing run must not leave more
                        // entries than a full one.
                        EXPECT_LE(out.values.size(), all_values.size());
                        EXPECT_LE(out.files.size(), all_files.size());
                    },
                // Freeing the lists releases every block of the parse.
                .cleanup =
                    [&] {
                        CmdFreeValues(&values_);
                        CmdFreeFiles(&files_);
                    },
                .after = {},
            });
    }

    // Finds a definition by its exact, full name; abbreviations are not resolved as they are on
    // the command line. Callers use the result at once, so the name must have been taught before.
    // A missing one is recorded as a test failure.
    OptionSpec *Def(const char *name) {
        for (OptionSpec *s = table_->specs; s != nullptr; s = s->next) {
            if (std::strcmp(s->name, name) == 0) return s;
        }
        ADD_FAILURE() << "no definition " << name;
        return nullptr;
    }

    // Members are constructed before SetUp runs, so the guard already exists when SetUp replaces
    // the error handler.
    hctest::HookGuard hooks_;
    OptionTable *table_ = nullptr;
    OptionValue *values_ = nullptr;
    StringList *files_ = nullptr;
};

class CmdParseDeviceTest : public CmdParseFixture {
  protected:
    void SetUp() override {
        // The base part has to run first, since it creates the table that TeachDevice fills.
        CmdParseFixture::SetUp();
        TeachDevice();
    }
};

// The rows show the matching rules: a key may be shortened to a unique prefix, and case,
// underscores and quotes do not count. The text after an unknown key is dropped as its parameter
// unless it begins with a dash, so "-nosuch file1 file2" keeps only file2. When parameters run
// out, errindex equals argc: {"-speed"} has argc 2 and gives 2.
TEST_F(CmdParseDeviceTest, ReportingMode) {
    // Numbers above the 32-bit range are shown as its upper limit. 4294967297 is 2^32 + 1 and
    // would become 1 if cut to 32 bits, which lies inside 1..128 and would be accepted; the row
    // expecting this text catches that.
    const std::string kTooBig = "Error: Parameter 2147483647 to '-dmasize' not in range\n";
    // clang-format off
    Check(
        {
            {{}, 0, -1, {}, {}, ""},
            {{"-verb"}, 0, -1, {"verbose"}, {}, ""},
            {{"-v"}, Shown(0x16040008), 1, {}, {}, "Error: Key '-v' not unique\n"},
            {{"-ver"}, Shown(0x16040008), 1, {}, {}, "Error: Key '-ver' not unique\n"},
            {{"-h"}, 0, -1, {"help"}, {}, ""},
            {{"-c"}, 0, -1, {"continue"}, {}, ""},
            {{"-DMA_SIZE", "64"}, 0, -1, {"dmasize=64"}, {}, ""},
            {{"-d", "1"}, 0, -1, {"dmasize=1"}, {}, ""},
            {{"-dmasize", "128"}, 0, -1, {"dmasize=128"}, {}, ""},
            {{"-dmasize", "0"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter 0 to '-dmasize' not in range\n"},
            {{"-dmasize", "129"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter 129 to '-dmasize' not in range\n"},
            // Values beyond 32 bits are never in range and never wrap into it.
            {{"-dmasize", "4294967297"}, Shown(0x1604000C), 2, {}, {}, kTooBig},
            {{"-dmasize", "99999999999999999999999999"}, Shown(0x1604000C), 2, {}, {}, kTooBig},
            // 2^64 + 1 and its negative: wrapping at 64 bits would give 1 and -1.
            {{"-dmasize", "18446744073709551617"}, Shown(0x1604000C), 2, {}, {}, kTooBig},
            {{"-dmasize", "-18446744073709551617"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter -2147483648 to '-dmasize' not in range\n"},
            {{"-dmasize", "-4294967295"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter -2147483648 to '-dmasize' not in range\n"},
            {{"-o", "/dev/ihcp0"}, 0, -1, {"o=/dev/ihcp0"}, {}, ""},
            {{"-SPEED", "0"}, 0, -1, {"speed=0"}, {}, ""},
            {{"-s", "3"}, 0, -1, {"speed=3"}, {}, ""},
            {{"-speed", "003"}, 0, -1, {"speed=003"}, {}, ""},
            {{"-speed", "4"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter 4 to '-speed' not in range\n"},
            {{"-speed", "-1"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter -1 to '-speed' not in range\n"},
            {{"-speed", "x"}, Shown(0x1604000E), 2, {}, {}, "Error: Expecting an integer as parameter to '-speed'\n"},
            // A lone minus sign passes the integer syntax but has no value.
            {{"-speed", "-"}, Shown(0x1604000E), 2, {}, {}, "Error: Expecting an integer as parameter to '-speed'\n"},
            {{"-speed"}, Shown(0x16040005), 2, {}, {}, "Error: More parameters needed for '-speed'\n"},
            {{"-ff", "-speed"}, Shown(0x16040005), 3, {"ff"}, {}, "Error: More parameters needed for '-speed'\n"},
            {{"-o", "-speed"}, 0, -1, {"o=-speed"}, {}, ""},
            {{"-o=/dev/x"}, Shown(0x16040002), 1, {}, {}, "Error: Unknown key or flag '-o=/dev/x'\n"},
            {{"-nosuch", "file1", "file2"}, Shown(0x16040002), 1, {}, {"file2"}, "Error: Unknown key or flag '-nosuch'\n"},
            {{"-nosuch", "-ff"}, Shown(0x16040002), 1, {"ff"}, {}, "Error: Unknown key or flag '-nosuch'\n"},
            {{"-v", "x", "-ff", "y"}, Shown(0x16040008), 1, {"ff"}, {"y"}, "Error: Key '-v' not unique\n"},
            // The unknown code wins over a later code; errindex names the last fault.
            {{"-nosuch", "-v"}, Shown(0x16040002), 2, {}, {}, "Error: Unknown key or flag '-nosuch'\nError: Key '-v' not unique\n"},
            // Only quotes and underscores: a prefix of every name.
            {{"-_\""}, Shown(0x16040008), 1, {}, {}, "Error: Key '-_\"' not unique\n"},
            {{"-"}, 0, -1, {}, {}, ""},
            {{"-ff", "-ff"}, 0, -1, {"ff"}, {}, ""},
            {{"-speed", "1", "-speed", "2"}, 0, -1, {"speed=2"}, {}, ""},
            {{"-speed", "2", "-speed", "9", "-ff"}, Shown(0x1604000C), 4, {"speed=2"}, {}, "Error: Parameter 9 to '-speed' not in range\n"},
            {{"-o", "/dev/ihcp0", "-speed", "2", "-ff", "plot.dat", "", "b.dat"}, 0, -1, {"o=/dev/ihcp0", "speed=2", "ff"}, {"plot.dat", "", "b.dat"}, ""},
        },
        1);
    // clang-format on
}

// Unknown and ambiguous keys give code 0 and no message here, yet errindex still names them, so a
// caller can tell that something was skipped. Parsing goes on: "-v -ff" gives errindex 1 and the
// flag ff.
TEST_F(CmdParseDeviceTest, QuietMode) {
    // clang-format off
    Check(
        {
            {{"-nosuch"}, 0, 1, {}, {}, ""},
            {{"-nosuch", "a", "b"}, 0, 1, {}, {"b"}, ""},
            {{"-v", "-ff"}, 0, 1, {"ff"}, {}, ""},
            // Range, integer and missing-parameter faults are reported in both modes.
            {{"-speed", "4"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter 4 to '-speed' not in range\n"},
            {{"-speed", "x"}, Shown(0x1604000E), 2, {}, {}, "Error: Expecting an integer as parameter to '-speed'\n"},
            {{"-speed"}, Shown(0x16040005), 2, {}, {}, "Error: More parameters needed for '-speed'\n"},
            {{"-verb", "in"}, 0, -1, {"verbose"}, {"in"}, ""},
        },
        0);
    // clang-format on
}

// A single dash is neither a key nor an input file. It leaves both lists alone and is passed on
// only through the table's dash field.
TEST_F(CmdParseDeviceTest, LoneDashSetsTheTableFlag) {
    // Checked before the parse so that the 1 found afterwards can only come from the lone dash.
    EXPECT_EQ(table_->dash, 0);
    Outcome out = Parse({"-ff", "-"}, 1);
    EXPECT_EQ(out.rc, 0u);
    EXPECT_EQ(table_->dash, 1);
    EXPECT_EQ(out.values, std::vector<std::string>{"ff"});
    EXPECT_TRUE(out.files.empty());
}

TEST_F(CmdParseDeviceTest, ArgcIsAuthoritative) {
    // The vector holds a value after "-speed", but argc stops before it.
    Argv args({"-speed", "2"});
    Outcome out;
    testing::internal::CaptureStderr();
    // The literal 2 stands in place of args.argc(), which would be 3, so "-speed" is the last
    // argument the parser may look at. The fault is placed at index 2, the end of the counted
    // arguments.
    out.rc =
        CmdParse(table_, 2, args.argv(), &out.errindex, &values_, &files_, 0, &out.blocklen, 1);
    out.err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rc, Shown(0x16040005));
    EXPECT_EQ(out.errindex, 2);
    EXPECT_EQ(out.err, "Error: More parameters needed for '-speed'\n");
    EXPECT_EQ(values_, nullptr);

    // argc 0 and 1 parse nothing, whatever the vector holds.
    for (int argc : {0, 1, -3}) {
        // A value that no result here can have, set again in each round, so that the -1 below must
        // have been written by this call.
        out.errindex = 5;
        out.rc = CmdParse(table_, argc, args.argv(), &out.errindex, &values_, &files_, 0,
                          &out.blocklen, 1);
        EXPECT_EQ(out.rc, 0u);
        EXPECT_EQ(out.errindex, -1);
        EXPECT_EQ(values_, nullptr);
    }
}

// A null pointer at an index below argc is a broken call and not a user's mistake. The cases put
// the hole where an argument starts, where "-o" expects its parameter, and behind an unknown key;
// errindex names the hole each time, and what was stored before it stays.
TEST_F(CmdParseDeviceTest, HoleInTheVectorIsAnInternalError) {
    struct Case {
        std::vector<const char *> argv;
        int32_t errindex;
        std::vector<std::string> values;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"hcsend", nullptr, "x"}, 1, {}},
        {{"hcsend", "-ff", "-o", nullptr}, 3, {"ff"}},
        {{"hcsend", "-nosuch", nullptr}, 2, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        std::vector<char *> argv;
        // The pointers lead to string literals, which must not be written to. The device table has
        // no size or geometry key, the kinds for which the tests expect the text to be changed in
        // place.
        for (const char *a : c.argv) argv.push_back(const_cast<char *>(a));
        CmdFreeValues(&values_);
        int32_t errindex = 0, blocklen = 0;
        testing::internal::CaptureStderr();
        // argv.size() counts the null entries, so each hole lies inside the argument count. The
        // last argument selects quiet mode: the internal error has to be reported even there.
        ErrorCode rc = CmdParse(table_, static_cast<int>(argv.size()), argv.data(), &errindex,
                                &values_, &files_, 0, &blocklen, 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, Shown(0x16080001));
        EXPECT_EQ(errindex, c.errindex);
        EXPECT_EQ(Of(values_), c.values);
        EXPECT_TRUE(IsInternalErrorText(err)) << err;
    }
}

// A table with one key per type and check kind.
class CmdParseTypedTest : public CmdParseFixture {
  protected:
    void SetUp() override {
        CmdParseFixture::SetUp();
        // The number after CMD_CHECK_ALLOWED tells how many permitted texts follow and has to
        // match them. Both texts begin with P, so "P" is ambiguous while "Po" and "pl" are not.
        ASSERT_EQ(
            CmdTeach(table_, "mode", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "Portrait", "Plain"),
            0u);
        // One permitted text is a prefix of the other. Without preference for an exact match, "a"
        // could never be chosen.
        ASSERT_EQ(CmdTeach(table_, "style", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "a", "ab"), 0u);
        ASSERT_EQ(CmdTeach(table_, "export", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "all", "none"),
                  0u);
        // A permitted list with no entries refuses whatever text is given.
        ASSERT_EQ(CmdTeach(table_, "pick", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 0), 0u);
        ASSERT_EQ(CmdTeach(table_, "raw", 1, CMD_TYPE_RAW, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "raw3", 1, CMD_TYPE_RAW2, CMD_CHECK_NONE), 0u);
        // Only the third integer has a range, 0..99. That is why "-20" passes as the second
        // parameter, while "-3" fails as the third and is reported at index 4.
        ASSERT_EQ(CmdTeach(table_, "box", 3, CMD_TYPE_INT, CMD_CHECK_NONE, CMD_TYPE_INT,
                           CMD_CHECK_NONE, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 99),
                  0u);
        // This key and the next hold the same two types in opposite order. Together they show that
        // the value kept is the last parameter, not the one of a particular type.
        ASSERT_EQ(
            CmdTeach(table_, "mix", 2, CMD_TYPE_INT, CMD_CHECK_NONE, CMD_TYPE_TEXT, CMD_CHECK_NONE),
            0u);
        ASSERT_EQ(
            CmdTeach(table_, "xim", 2, CMD_TYPE_TEXT, CMD_CHECK_NONE, CMD_TYPE_INT, CMD_CHECK_NONE),
            0u);
        // The permitted numbers leave a gap at 3, so a check that only compared with the smallest
        // and the largest would wrongly accept it.
        ASSERT_EQ(CmdTeach(table_, "level", 1, CMD_TYPE_INT, CMD_CHECK_ALLOWED, 3, 1, 2, 4), 0u);
        ASSERT_EQ(CmdTeach(table_, "count", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 2147483647), 0u);
        // 0.5 and 2.5 are exact in binary floating point, so the tests can tell the bounds
        // themselves from the nearest doubles outside them.
        ASSERT_EQ(CmdTeach(table_, "gamma", 1, CMD_TYPE_FLOAT, CMD_CHECK_RANGE, 0.5, 2.5), 0u);
        ASSERT_EQ(CmdTeach(table_, "scale", 1, CMD_TYPE_FLOAT, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "size", 1, CMD_TYPE_SIZE, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "geometry", 1, CMD_TYPE_GEOMETRY, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "offset", 1, CMD_TYPE_OFFSET, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    }
};

// The stored value is the permitted text as it was taught, not as it was typed: "Po" and
// "PORTRAIT" both give Portrait. An ambiguous text ends the parse, so the following "-ff" is
// missing, whereas a text that is not allowed lets it go on and ff is stored.
TEST_F(CmdParseTypedTest, PermittedTextsReporting) {
    // clang-format off
    Check(
        {
            {{"-mode", "Po"}, 0, -1, {"mode=Portrait"}, {}, ""},
            {{"-mode", "pl"}, 0, -1, {"mode=Plain"}, {}, ""},
            {{"-mode", "PORTRAIT"}, 0, -1, {"mode=Portrait"}, {}, ""},
            {{"-mode", "\"pl_ain\""}, 0, -1, {"mode=Plain"}, {}, ""},
            {{"-style", "a"}, 0, -1, {"style=a"}, {}, ""},  // exact match beats prefixes
            {{"-style", "A_B"}, 0, -1, {"style=ab"}, {}, ""},
            {{"-mode", "P", "-ff"}, Shown(0x16040007), 2, {}, {}, "Error: Parameter P to '-mode' not unique\n"},
            {{"-mode", "other", "-ff"}, Shown(0x16040006), 2, {"ff"}, {}, "Error: Parameter other to '-mode' not allowed\n"},
            {{"-pick", "x"}, Shown(0x16040006), 2, {}, {}, "Error: Parameter x to '-pick' not allowed\n"},
        },
        1);
    // clang-format on
}

// In quiet mode an ambiguous or unlisted text drops the key without a trace: code 0 and errindex
// -1, unlike an unknown key, which still sets errindex. Parsing also goes on after the ambiguous
// "P", where reporting mode stops.
TEST_F(CmdParseTypedTest, PermittedTextsQuiet) {
    // clang-format off
    Check(
        {
            {{"-mode", "Po"}, 0, -1, {"mode=Portrait"}, {}, ""},
            {{"-mode", "P", "-ff"}, 0, -1, {"ff"}, {}, ""},
            {{"-mode", "other", "-ff"}, 0, -1, {"ff"}, {}, ""},
            // "export" names what is asked for: an unlisted name is always reported.
            {{"-export", "some", "-ff"}, Shown(0x16040006), 2, {"ff"}, {}, "Error: Parameter some to '-export' not allowed\n"},
            {{"-export", "NO"}, 0, -1, {"export=none"}, {}, ""},
        },
        0);
    // clang-format on
}

// Integer parameters of one key are joined with single blanks, and if one of them fails the key is
// not stored at all, even when the earlier ones were fine. A number outside a permitted list and
// one outside a range share the same wording but have different codes, 0x1604000B and 0x1604000C.
TEST_F(CmdParseTypedTest, IntegersAndJoining) {
    // Three hundred digits fit no integer type. The text is still accepted for a parameter without
    // a range, because there the digits are kept as text.
    const std::string big(300, '7');
    // clang-format off
    Check(
        {
            {{"-box", "10", "20", "30"}, 0, -1, {"box=10 20 30"}, {}, ""},
            // Joined texts keep every digit, however long.
            {{"-box", big, big, "5"}, 0, -1, {"box=" + big + " " + big + " 5"}, {}, ""},
            {{"-box", "10", "-20", "-3"}, Shown(0x1604000C), 4, {}, {}, "Error: Parameter -3 to '-box' not in range\n"},
            {{"-box", "10", "x", "30"}, Shown(0x1604000E), 3, {}, {}, "Error: Expecting an integer as parameter to '-box'\n"},
            {{"-box", "10", "20"}, Shown(0x16040005), 4, {}, {}, "Error: More parameters needed for '-box'\n"},
            // Mixed types: the last stored parameter is the value.
            {{"-mix", "5", "txt"}, 0, -1, {"mix=txt"}, {}, ""},
            {{"-xim", "txt", "7"}, 0, -1, {"xim=7"}, {}, ""},
            {{"-level", "4"}, 0, -1, {"level=4"}, {}, ""},
            {{"-level", "3"}, Shown(0x1604000B), 2, {}, {}, "Error: Parameter 3 to '-level' not in range\n"},
            {{"-level", "4294967297"}, Shown(0x1604000B), 2, {}, {}, "Error: Parameter 2147483647 to '-level' not in range\n"},
            // One past 32 bits against a range that ends at 2^31-1: read
            // saturating at 32 bits it would pass as 2147483647.
            {{"-count", "2147483647"}, 0, -1, {"count=2147483647"}, {}, ""},
            {{"-count", "2147483648"}, Shown(0x1604000C), 2, {}, {}, "Error: Parameter 2147483647 to '-count' not in range\n"},
        },
        1);
    // clang-format on
}

// The joined value of a key with several integers is built in C++ strings:
// every allocation of it fails in turn, and each failure is the reported
// "Not enough memory", never an exception or a lost block.
TEST_F(CmdParseTypedTest, JoiningMemoryFailureLoop) {
    // Long texts matter here: a short joined value could fit into a string's inline buffer and
    // would need no allocation that can fail.
    const std::string big(300, '7');
    Argv argv({"-box", big, big, "5", "-mix", "5", "txt", "-ff"});
    // "-mix" contributes only its text, since its last parameter replaces the integer before it.
    const std::vector<std::string> all_values = {"box=" + big + " " + big + " 5", "mix=txt", "ff"};
    long failures = MemoryFailureLoop(argv, all_values, {});
    // The loop returns the number of runs in which an allocation failed. A lower bound keeps the
    // test from passing when the injected failures hardly reached the parser.
    EXPECT_GT(failures, 3);
}

// A raw parameter may begin with a dash and is taken as it stands. Floats need a digit before the
// point, so "-7." passes and ".5" does not, and the accepted text is stored as typed. Size,
// geometry and offset each have their own code and message for a text of the wrong form.
TEST_F(CmdParseTypedTest, TextsFloatsAndForms) {
    // clang-format off
    Check(
        {
            {{"-raw", "-any thing"}, 0, -1, {"raw=-any thing"}, {}, ""},
            {{"-raw3", ""}, 0, -1, {"raw3="}, {}, ""},
            {{"-gamma", "1.5"}, 0, -1, {"gamma=1.5"}, {}, ""},
            // Both ends of the range 0.5..2.5 belong to it; the nearest doubles
            // beyond them do not, though they are shown as the bounds.
            {{"-gamma", "0.5"}, 0, -1, {"gamma=0.5"}, {}, ""},
            {{"-gamma", "2.5"}, 0, -1, {"gamma=2.5"}, {}, ""},
            {{"-gamma", "0.49999999999999994"}, Shown(0x1604000D), 2, {}, {}, "Error: Parameter 0.500000 to '-gamma' not in range\n"},
            {{"-gamma", "2.5000000000000004"}, Shown(0x1604000D), 2, {}, {}, "Error: Parameter 2.500000 to '-gamma' not in range\n"},
            {{"-gamma", "1.2.3"}, 0, -1, {"gamma=1.2.3"}, {}, ""},
            {{"-gamma", "3"}, Shown(0x1604000D), 2, {}, {}, "Error: Parameter 3.000000 to '-gamma' not in range\n"},
            {{"-gamma", "-0.1"}, Shown(0x1604000D), 2, {}, {}, "Error: Parameter -0.100000 to '-gamma' not in range\n"},
            {{"-scale", "-7."}, 0, -1, {"scale=-7."}, {}, ""},
            {{"-scale", ".5"}, Shown(0x1604000F), 2, {}, {}, "Error: Expecting a float as parameter to '-scale'\n"},
            // Texts without a digit have no value.
            {{"-gamma", "-"}, Shown(0x1604000F), 2, {}, {}, "Error: Expecting a float as parameter to '-gamma'\n"},
            {{"-scale", "-.."}, Shown(0x1604000F), 2, {}, {}, "Error: Expecting a float as parameter to '-scale'\n"},
            {{"-size", "100X200"}, 0, -1, {"size=100x200"}, {}, ""},
            {{"-size", "100x"}, Shown(0x16040010), 2, {}, {}, "Error: Expecting a parameter of the form <X>x<Y> to '-size'\n"},
            {{"-geometry", "100x200+10+20"}, 0, -1, {"geometry=100x200+10+20"}, {}, ""},
            {{"-geometry", "100x+10+20"}, Shown(0x16040011), 2, {}, {}, "Error: Expecting a parameter of the form <X>x<Y>+<OX>+<OY> to '-geometry'\n"},
            {{"-offset", "-10+-20"}, 0, -1, {"offset=-10+-20"}, {}, ""},
            {{"-offset", "10+"}, Shown(0x16040013), 2, {}, {}, "Error: Expecting a parameter of the form <OX>+<OY> to '-offset'\n"},
        },
        1);
    // clang-format on
}

// A text that is no float is dropped silently here, code 0 and errindex -1, and the next argument
// is still parsed. A float outside its range and a malformed size are reported as in the other
// mode.
TEST_F(CmdParseTypedTest, MalformedFloatsQuiet) {
    // clang-format off
    Check(
        {
            {{"-gamma", "abc", "-ff"}, 0, -1, {"ff"}, {}, ""},
            {{"-gamma", "-.", "-ff"}, 0, -1, {"ff"}, {}, ""},
            {{"-gamma", "7"}, Shown(0x1604000D), 2, {}, {}, "Error: Parameter 7.000000 to '-gamma' not in range\n"},
            {{"-size", "a"}, Shown(0x16040010), 2, {}, {}, "Error: Expecting a parameter of the form <X>x<Y> to '-size'\n"},
        },
        0);
    // clang-format on
}

TEST_F(CmdParseTypedTest, SizeTurnsTheCallersTextToLowerX) {
    // The Argv is held by the test, because the parser writes into these texts and they are
    // inspected after the call.
    Argv args({"-size", "4X5", "-geometry", "1X2+3+4"});
    Outcome out = Parse(args, 1);
    EXPECT_EQ(out.rc, 0u);
    // Index 2 is the parameter of "-size", behind the program name and the key. The capital X in
    // the caller's own buffer must have been replaced, not only the one in the stored value.
    EXPECT_EQ(args.text(2), "4x5");
    EXPECT_EQ(args.text(4), "1x2+3+4");
    EXPECT_EQ(out.values, (std::vector<std::string>{"size=4x5", "geometry=1x2+3+4"}));
}

TEST_F(CmdParseTypedTest, TypeOrCheckWithoutRuleIsAnInternalError) {
    // Float is combined with a permitted list here, a pair for which the parser has no rule even
    // though teaching it succeeds.
    ASSERT_EQ(CmdTeach(table_, "fpick", 1, CMD_TYPE_FLOAT, CMD_CHECK_ALLOWED, 1, 1.0), 0u);
    ASSERT_EQ(CmdTeach(table_, "t1", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE), 0u);
    ASSERT_EQ(CmdTeach(table_, "t9", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE), 0u);
    ASSERT_EQ(CmdTeach(table_, "i3", 1, CMD_TYPE_INT, CMD_CHECK_NONE), 0u);
    ASSERT_EQ(CmdTeach(table_, "f3", 1, CMD_TYPE_FLOAT, CMD_CHECK_NONE), 0u);
    // Definitions a program could not teach cleanly, made by hand.
    Def("t1")->check[0] = CMD_CHECK_RANGE;
    // The keys are first taught in a valid form so that Def can find them, and then changed
    // through the returned pointer. The table belongs to this test alone, so the damage does not
    // reach other tests.
    Def("t9")->type[0] = 9;
    Def("i3")->check[0] = 103;
    Def("f3")->check[0] = 103;
    for (const char *key : {"-fpick", "-t1", "-t9", "-i3", "-f3"}) {
        // Both modes must behave alike: an internal error is reported even when quiet.
        for (int report : {1, 0}) {
            SCOPED_TRACE(std::string(key) + (report ? " reporting" : " quiet"));
            // The arguments count from the program name: "-ff" is 1, the key 2 and its parameter
            // "1" is 3, which is the expected errindex. The flag before the fault is kept, and
            // "-raw" behind it must not appear because the parse ends there.
            Outcome out = Parse({"-ff", key, "1", "-raw", "r"}, report);
            EXPECT_EQ(out.rc, Shown(0x16080001)) << std::hex << out.rc;
            EXPECT_EQ(out.errindex, 3);
            EXPECT_EQ(out.values, std::vector<std::string>{"ff"});
            EXPECT_TRUE(IsInternalErrorText(out.err)) << out.err;
        }
    }
}

// The header-count rule for arguments of a top-level response file (depth 1).
TEST_F(CmdParseDeviceTest, HeaderCountAtDepthOne) {
    // The count -1 marks the key as the header of response files. It is neither a flag nor a key
    // with a value.
    ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
    // Argument 0 names where the arguments came from: a file for the reader's
    // nested parse, the program here.
    const std::string bad = "Error: Invalid response file 'hcsend'\n";
    // At depth 1 the header key has to appear an even number of times and at least twice: two and
    // four pass, none and one fail. "-J" counts as well, being an abbreviation of it. The failure
    // is placed at the end of the arguments, so {"-JOB", "-ff"} with argc 3 gives errindex 3.
    // Depths 0 and 2 are not counted.
    struct Case {
        int depth;
        std::vector<std::string> args;
        ErrorCode rc;
        int32_t errindex;
        std::string err;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {1, {"-JOB", "-ff", "-JOB"}, 0, -1, ""},
        {1, {"-JOB", "-ff"}, Shown(0x1604000A), 3, bad},
        {1, {"-ff"}, Shown(0x1604000A), 2, bad},
        {1, {}, Shown(0x1604000A), 1, bad},
        {1, {"-JOB", "-JOB", "-JOB", "-J", "-ff"}, 0, -1, ""},
        // The unknown code still wins over the count's failure.
        {1, {"-JOB", "-nosuch"}, Shown(0x16040002), 3, "Error: Unknown key or flag '-nosuch'\n" + bad},
        {0, {"-JOB", "-ff"}, 0, -1, ""},
        {2, {"-JOB"}, 0, -1, ""},
        {2, {}, 0, -1, ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", " + std::to_string(c.args.size()) +
                     " args");
        // Set by hand to make the parser believe it is inside a response file. It is set again for
        // each case because the table is shared by all of them.
        table_->depth = c.depth;
        Outcome out = Parse(c.args, 1);
        EXPECT_EQ(out.rc, c.rc) << std::hex << out.rc;
        EXPECT_EQ(out.errindex, c.errindex);
        EXPECT_EQ(out.err, c.err);
        // The parser may change the depth while it works but must leave it as it found it.
        EXPECT_EQ(table_->depth, c.depth);
    }
}

// Gives the path of a prepared file in the source tree. The same string is used as argument and
// inside the expected messages, so the parser has to show the name exactly as it was given.
std::string Fixture(const std::string &name) {
    return hctest::SourcePath("tests/cmd/parse_fixtures/" + name);
}

// Response files named by "@" and a probed first input file, with the header
// key JOB taught beside the device program's keys.
class CmdParseResponseTest : public CmdParseDeviceTest {
  protected:
    void SetUp() override {
        // Runs the base part first: it creates the table and teaches the device keys, to which JOB
        // is then added.
        CmdParseDeviceTest::SetUp();
        ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
    }
};

// The options and files of a response file are put into the caller's lists at the place of its "@"
// argument: "plot1" comes before "a.dat" and "speed=2" after "ff". errindex counts the arguments
// of the outer command line, so it points at the "@" argument and not at a place inside the file.
// A file that cannot be opened ends the parse.
TEST_F(CmdParseResponseTest, NamedFiles) {
    const std::string job = Fixture("job.rsp"), odd = Fixture("odd.rsp");
    const std::string missing = Fixture("missing.rsp"), half = Fixture("halfpair.rsp");
    // clang-format off
    Check(
        {
            {{"-ff", "@" + job, "a.dat"}, 0, -1, {"ff", "speed=2"}, {"plot1", "a.dat"}, ""},
            {{"@" + missing, "-ff"}, Shown(0x1604000A), 1, {}, {}, "Error: Cannot open " + missing + "\nError: Invalid response file '" + missing + "'\n"},
            {{"-ff", "@" + odd}, Shown(0x1604000A), 2, {"ff"}, {}, "Error: Invalid response file '" + odd + "'\n"},
            // Unknown keys inside the file are shown there and do not end this parse.
            {{"@" + Fixture("unknown.rsp"), "b.dat"}, 0, -1, {"ff"}, {"b.dat"}, "Error: Unknown key or flag '-nosuch'\n"},
            // An even count of JOB texts, but only one header key among the arguments.
            {{"@" + half}, Shown(0x1604000A), 1, {"ff"}, {}, "Error: Invalid response file '" + half + "'\nError: Invalid response file '" + half + "'\n"},
        },
        1);
    // clang-format on
    EXPECT_EQ(table_->depth, 0);
}

// Uses the same job.rsp that parses cleanly in NamedFiles. The only difference is that this
// fixture has not taught JOB, and without a header key no response file can be read.
TEST_F(CmdParseDeviceTest, NamedFileWithoutHeaderKey) {
    const std::string job = Fixture("job.rsp");
    // clang-format off
    Check(
        {
            {{"@" + job}, Shown(0x1604000A), 1, {}, {}, "Error: No response file header learned\nError: Invalid response file '" + job + "'\n"},
        },
        1);
    // clang-format on
}

TEST_F(CmdParseResponseTest, ProbedFirstInputFile) {
    // A name far longer than any fixed work area, still naming probe.rsp.
    std::string longname = Fixture("");
    // Each "./" stays in the same directory, so the path grows by 300 characters and still leads
    // to the same file.
    for (int i = 0; i < 150; ++i) longname += "./";
    longname += "probe.rsp";
    struct Case {
        std::string first;
        ErrorCode rc;
        int32_t errindex;  // a failing probe leaves it at -1: the result says it all
        // Stays 0 when the file holds no response block. Where one is found the file itself still
        // counts as input and is listed, so its reader needs the length to tell the block from
        // what follows.
        int32_t blocklen;
        std::vector<std::string> values;
        std::vector<std::string> files;
        std::string err;
    };
    // Two ways of finding no block: a readable file without one is a plain input file and parsing
    // continues, while a file that cannot be opened ends the parse before "z" is listed.
    const std::string plain = Fixture("plain.dat"), missing = Fixture("missing.dat");
    // clang-format off
    const std::vector<Case> cases = {
        {Fixture("probe.rsp"), 0, -1, 17, {"speed=2"}, {Fixture("probe.rsp"), "z"}, ""},
        {longname, 0, -1, 17, {"speed=2"}, {longname, "z"}, ""},
        {plain, 0, -1, 0, {}, {plain, "z"}, ""},
        {missing, Shown(CMN_ERR_CANNOT_OPEN), -1, 0, {}, {}, "Error: Cannot open " + missing + "\n"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        Argv args({c.first, "z"});
        // The last argument switches probing on; the parser then looks into the first input file
        // for a response block.
        Outcome out = Parse(args, 1, 1);
        EXPECT_EQ(out.rc, c.rc) << std::hex << out.rc;
        EXPECT_EQ(out.errindex, c.errindex);
        EXPECT_EQ(out.blocklen, c.blocklen);
        EXPECT_EQ(out.values, c.values);
        EXPECT_EQ(out.files, c.files);
        EXPECT_EQ(out.err, c.err);
    }
}

// Every allocation of a parse fails in turn: the code is reported and
// returned, the lists hold only whole entries, and a rerun completes.
TEST_F(CmdParseDeviceTest, MemoryFailureLoop) {
    // "-speed" comes twice so that the failures also hit the replacing of a stored value, besides
    // adding values, flags and files.
    const std::vector<std::string> args = {"-o",    "/dev/ihcp0", "-ff", "-speed",   "2",
                                           "a.dat", "-speed",     "3",   "-verbose", "b.dat"};
    // The second "-speed" replaces the first, so one entry remains, with the value 3.
    const std::vector<std::string> all_values = {"o=/dev/ihcp0", "ff", "speed=3", "verbose"};
    const std::vector<std::string> all_files = {"a.dat", "b.dat"};
    Argv argv(args);
    long failures = MemoryFailureLoop(argv, all_values, all_files);
    // With no failing run at all the loop would have tested nothing but an ordinary parse.
    EXPECT_GT(failures, 0);
}

// ------------------------------------------------------------
// Randomised parses: argument vectors and response files built from a pool of
// awkward tokens, in both modes, with and without probing. Every message is
// built (so a placeholder that does not fit its argument shows under the
// sanitizers), and after each parse the lists and the table must be sane.

// Builds every reported message without printing it.
void BuildMessage(ErrorCode code) {
    // Both extra arguments are null: only the construction of the message is exercised, and
    // thousands of rounds stay silent on the terminal.
    const char *text = CmnErrorMessage(code, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
}

// Has to name each key taught in the SetUp below, because CheckSane looks up stored names here.
// The names are the full ones: "-d" must be stored as dmasize, so an abbreviation left in a list
// is noticed.
const std::set<std::string> kNames = {"JOB",  "o",   "dmasize", "speed", "mode",
                                      "size", "geo", "off",     "pair",  "f",
                                      "raw",  "ff",  "verbose", "export"};

// Stands on its own table, which mixes header key, flags, checked numbers and texts, raw text and
// the size forms. A round draws arguments with Token and ResponseFile, parses them, and hands the
// lists to CheckSane, which inspects and frees them.
class CmdParseRandomTest : public testing::Test {
  protected:
    void SetUp() override {
        CmnHandleError = BuildMessage;
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
        ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
        ASSERT_EQ(CmdTeach(table_, "o", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "dmasize", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 1, 128), 0u);
        // The permitted numbers skip 1, which is among the tokens, so refused values occur as well
        // as accepted ones.
        ASSERT_EQ(CmdTeach(table_, "speed", 1, CMD_TYPE_INT, CMD_CHECK_ALLOWED, 3, 0, 2, 3), 0u);
        // Both texts begin with f, so the token "f" is ambiguous here while "FA" selects fast.
        ASSERT_EQ(CmdTeach(table_, "mode", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "fast", "fine"),
                  0u);
        ASSERT_EQ(CmdTeach(table_, "size", 1, CMD_TYPE_SIZE, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "geo", 1, CMD_TYPE_GEOMETRY, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "off", 1, CMD_TYPE_OFFSET, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "pair", 2, CMD_TYPE_INT, CMD_CHECK_NONE, CMD_TYPE_INT,
                           CMD_CHECK_RANGE, -5, 5),
                  0u);
        ASSERT_EQ(CmdTeach(table_, "f", 1, CMD_TYPE_FLOAT, CMD_CHECK_RANGE, -1.5, 2.5), 0u);
        ASSERT_EQ(CmdTeach(table_, "raw", 1, CMD_TYPE_RAW, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
        ASSERT_EQ(CmdTeach(table_, "verbose", 0), 0u);
        ASSERT_EQ(CmdTeach(table_, "export", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 1, "all"), 0u);
    }
    // Only the table is left to free: the lists are released by CheckSane at the end of each
    // round.
    void TearDown() override { CmdFreeTable(&table_); }

    std::string Token(std::mt19937 &rng) {
        // Holds full, shortened and ambiguous keys, numbers at and beyond the limits taught above,
        // broken forms, texts with format characters and very long words. It is static, so it is
        // built once and not for each draw.
        static const std::vector<std::string> kPool = {"-o",
                                                       "-dmasize",
                                                       "-dma_size",
                                                       "-d",
                                                       "-speed",
                                                       "-sp",
                                                       "-s",
                                                       "-mode",
                                                       "-m",
                                                       "-size",
                                                       "-geo",
                                                       "-g",
                                                       "-off",
                                                       "-pair",
                                                       "-f",
                                                       "-raw",
                                                       "-ff",
                                                       "-v",
                                                       "-verb",
                                                       "-export",
                                                       "-e",
                                                       "-JOB",
                                                       "-nosuch",
                                                       "-",
                                                       "--",
                                                       "-\"o\"",
                                                       "-=",
                                                       "@",
                                                       "@missing",
                                                       "",
                                                       " ",
                                                       "0",
                                                       "1",
                                                       "-1",
                                                       "128",
                                                       "129",
                                                       "4294967297",
                                                       "-2147483649",
                                                       "99999999999999999999",
                                                       "2.5",
                                                       "-.",
                                                       "-",
                                                       "1.2.3",
                                                       "x",
                                                       "X7",
                                                       "10x20",
                                                       "10X20+1+2",
                                                       "1x2x3",
                                                       "+1+2",
                                                       "1+2+3",
                                                       "fast",
                                                       "FA",
                                                       "f",
                                                       "fine",
                                                       "all",
                                                       "none",
                                                       "\"quoted\"",
                                                       "JOB",
                                                       "JOBX",
                                                       "plot",
                                                       "a b",
                                                       "%s%d%n",
                                                       "\\b\\b",
                                                       std::string(300, '9'),
                                                       std::string(200, 'x') + "1",
                                                       "-" + std::string(120, 'o')};
        // Plain modulo on the generator's output: std::mt19937 yields a fixed sequence for a given
        // seed, so a failing round comes back on the next run. Adding or removing a token shifts
        // what all later rounds draw.
        return kPool[rng() % kPool.size()];
    }

    // Writes a random response file and returns its path. The index becomes part of the file name,
    // so callers must pass a different one for each file they want to keep.
    std::string ResponseFile(std::mt19937 &rng, int index) {
        std::string text;
        int lines = static_cast<int>(rng() % 12);
        // One file in four does not open with the header line, so files that are not response
        // files are tried too.
        if (rng() % 4 != 0) text += "JOB\n";
        for (int i = 0; i < lines; ++i) {
            switch (rng() % 6) {
                case 0:
                    text += "# " + Token(rng) + "\n";
                    break;
                case 1:
                    // A header in the middle of the file, with a carriage return before the
                    // newline, upsets the pairing of headers that the parser counts.
                    text += "JOB\r\n";
                    break;
                case 2:
                    text += "  " + Token(rng) + "  " + Token(rng) + " \r\n";
                    break;
                // Half of the lines, the draws 3, 4 and 5, are plain pairs of tokens.
                default:
                    text += Token(rng) + " " + Token(rng) + "\n";
                    break;
            }
        }
        // The closing header and the final newline are drawn separately, so a file may lack either
        // one, and may end directly after the last letter of JOB.
        if (rng() % 3 != 0) text += "JOB";
        if (rng() % 2 != 0) text += "\n";
        std::string path = dir_.Path("r" + std::to_string(index));
        hctest::WriteFile(path, text);
        return path;
    }

    // Checks what has to hold after a parse whatever its result was, then frees the lists so that
    // the next round starts empty.
    void CheckSane(int argc, int32_t errindex) {
        EXPECT_GE(errindex, -1);
        // argc itself is allowed, because a key whose parameters run out is reported at the end of
        // the arguments.
        EXPECT_LE(errindex, argc);
        EXPECT_EQ(table_->depth, 0);
        std::set<std::string> seen;
        for (const OptionValue *v = values_; v != nullptr; v = v->next) {
            ASSERT_NE(v->name, nullptr);
            EXPECT_TRUE(kNames.count(v->name)) << v->name;
            // insert() reports in its second member whether the name was new, so a key listed
            // twice fails here. A repeated key has to replace its entry.
            EXPECT_TRUE(seen.insert(v->name).second) << v->name;
            // These two are the keys taught with no parameters. They must have no value, and all
            // other listed names must have one, so a half-built entry is caught in either
            // direction.
            bool flag = std::string(v->name) == "ff" || std::string(v->name) == "verbose";
            EXPECT_EQ(v->value == nullptr, flag) << v->name;
        }
        for (const StringList *f = files_; f != nullptr; f = f->next) ASSERT_NE(f->str, nullptr);
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        // The next round passes the same two heads to the parser, so freeing must also have reset
        // them to null.
        EXPECT_EQ(values_, nullptr);
        EXPECT_EQ(files_, nullptr);
    }

    OptionTable *table_ = nullptr;
    OptionValue *values_ = nullptr;
    StringList *files_ = nullptr;
    hctest::HookGuard hooks_;
    hctest::TempDir dir_{"cmdparse-random"};
};

TEST_F(CmdParseRandomTest, ArgumentVectorsLeaveSaneLists) {
    std::mt19937 rng(20261218);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> texts = {"hcsend"};
        int n = static_cast<int>(rng() % 9);
        for (int i = 0; i < n; ++i) {
            // About one argument in ten is a freshly written response file. There are at most
            // eight arguments per round, so round * 10 + i never repeats and no file overwrites an
            // earlier one.
            if (rng() % 10 == 0) {
                texts.push_back("@" + ResponseFile(rng, round * 10 + i));
            } else {
                texts.push_back(Token(rng));
            }
        }
        std::vector<char *> argv;
        // Done in a loop of its own after texts is complete, because push_back above may move the
        // strings.
        for (std::string &t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        // -7 lies outside what CheckSane accepts, so a parse that returns without setting the
        // index is noticed.
        int32_t errindex = -7;
        int32_t blocklen = -7;
        int report = static_cast<int>(rng() % 2);
        int probe = static_cast<int>(rng() % 2);
        // The returned code is ignored on purpose: with random arguments success and failure are
        // both valid, and only the state left behind is judged.
        CmdParse(table_, static_cast<int>(texts.size()), argv.data(), &errindex, &values_, &files_,
                 probe, &blocklen, report);
        EXPECT_GE(blocklen, 0);
        CheckSane(static_cast<int>(texts.size()), errindex);
    }
}

TEST_F(CmdParseRandomTest, ProbedResponseFilesLeaveSaneLists) {
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string path = ResponseFile(rng, round);
        // The file is the first argument and therefore the first input file, the one that probing
        // looks into. One random token follows it.
        std::vector<std::string> texts = {"hcsend", path, Token(rng)};
        std::vector<char *> argv;
        for (std::string &t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        int32_t errindex = -7;
        int32_t blocklen = -7;
        CmdParse(table_, static_cast<int>(texts.size()), argv.data(), &errindex, &values_, &files_,
                 1, &blocklen, static_cast<int>(rng() % 2));
        // A block length, when one was found, never reaches past the file.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg() is the size in bytes, and binary mode keeps
        // carriage returns in the count. If the file could not be opened tellg() gives -1, and the
        // two comparisons cannot both hold.
        EXPECT_LE(blocklen, static_cast<int32_t>(in.tellg()));
        EXPECT_GE(blocklen, 0);
        CheckSane(static_cast<int>(texts.size()), errindex);
    }
}

}  // namespace
