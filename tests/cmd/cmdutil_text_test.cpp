// SPDX-License-Identifier: MIT
// The text helpers of the option facility: stripping line ends, removing
// repeated keys from a text, and copying a file's tail.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "tests/support/failalloc.h"
#include "tests/support/hooks.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The bit that a report sets in the returned code once the error has been shown. Expected codes
// below carry it where a message must appear on stderr and lack it where the failure has to be
// silent.
constexpr ErrorCode kMark = CMN_ERR_REPORTED;
// The top byte 0x16 is the CMD module and 0x08 the internal severity. Once shown, the code comes
// back with the mark as 0x16180001.
constexpr ErrorCode kInternal = 0x16080001u;

// Each test in a fresh directory, with a table of four keys: header key
// JOB, speed (one integer 0..3), title (one text) and the flag ff.
class CmdUtilTextTest : public testing::Test {
  protected:
    void SetUp() override {
        // Reports must reach stderr, because the tests compare the captured text as well as the
        // code.
        CmnHandleError = CmnErrorToStderr;
        // At level 0 ordinary errors carry no location suffix, so their lines can be compared
        // whole. Internal errors carry one even so.
        qxdebug = 0;
        // The later calls need the table, so a failure here ends the setup at once instead of
        // going on with a null pointer.
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
        ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
        ASSERT_EQ(CmdTeach(table_, "speed", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 3), 0u);
        ASSERT_EQ(CmdTeach(table_, "title", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    }
    // GoogleTest runs this even after a fatal failure in SetUp, so the table may be only partly
    // taught at this point.
    void TearDown() override { CmdFreeTable(&table_); }

    static void Write(const std::string &name, const std::string &content) {
        hctest::WriteFile(name, content);
    }

    hctest::HookGuard hooks_;
    hctest::TempDir dir_{"hc_text"};
    // Declaration order matters: here_ takes its path from dir_ and is destroyed before it, so the
    // working directory is released before the directory it stands in.
    hctest::WorkingDirectory here_{dir_.path()};
    OptionTable *table_ = nullptr;
};

// ---- CmdStripLineEnds ----

TEST(CmdUtilTextStripTest, RemovesEveryCrAndLf) {
    // clang-format off
    struct {
        const char *in, *out;
    } rows[] = {
        {"a\r\nb\n", "ab"},
        {"", ""},
        {"\r\n\r", ""},
        {"no ends", "no ends"},
        {"x\ry\nz", "xyz"},
    };
    // clang-format on
    for (const auto &r : rows) {
        // The helper edits its argument in place, so each literal is copied into writable memory
        // first.
        std::string s = r.in;
        CmdStripLineEnds(s.data());
        // Compared as a C string, since shortening the text in place leaves the size of the
        // std::string as it was.
        EXPECT_STREQ(s.c_str(), r.out);
    }
    // A null text is accepted; the check is simply that the call returns.
    CmdStripLineEnds(nullptr);
}

// ---- CmdRemoveRepeated ----

struct RepeatRow {
    const char *name;
    const char *in;
    const char *out;
    // Rows with a non-zero code repeat the input in `out`: a text that cannot be parsed must come
    // back unchanged, even where a later flag is repeated.
    ErrorCode rc;
};
// Shown by its name in test output.
void PrintTo(const RepeatRow &row, std::ostream *out) {
    *out << row.name;
}

// clang-format off
const RepeatRow kRepeatRows[] = {
    {"repeated_key", "-speed 1 -ff -speed 2", "-ff -speed 2", 0},
    {"no_repeat", "-speed 1 -ff", "-speed 1 -ff", 0},
    {"flag_thrice", "-ff -ff -ff", "-ff", 0},
    {"blanks_kept", "  -ff  -ff ", "  -ff ", 0},
    {"quoted_value", "-title \"a b\" -speed 1 -title c", "-speed 1 -title c", 0},
    {"key_inside_quotes", "-title \"a -ff b\" -ff -ff", "-title \"a -ff b\" -ff", 0},
    {"case_blind", "-SPEED 1 -speed 2 -Speed 3", "-Speed 3", 0},
    {"header_key", "-JOB -speed 1 -JOB", "-JOB -speed 1 -JOB", 0},
    {"empty", "", "", 0},
    {"unknown_key", "-nosuch 1 -ff -ff", "-nosuch 1 -ff -ff", kInternal | kMark},
    {"no_key_first", "plain -ff -ff", "plain -ff -ff", kInternal | kMark},
};
// clang-format on

class CmdUtilTextRepeatTest : public CmdUtilTextTest,
                              public testing::WithParamInterface<RepeatRow> {};

// An earlier occurrence goes together with its value: "-speed 1 -ff -speed 2" loses "-speed 1" and
// keeps the rest in order. Keys match without regard to case, quoted text is not searched for
// keys, and the header key stays however often it appears.
TEST_P(CmdUtilTextRepeatTest, KeepsTheLastOccurrence) {
    const RepeatRow &row = GetParam();
    std::string text = row.in;
    CaptureStderr();
    EXPECT_EQ(CmdRemoveRepeated(table_, text.data()), row.rc);
    const std::string err = GetCapturedStderr();
    EXPECT_STREQ(text.c_str(), row.out);
    if (row.rc == 0) {
        EXPECT_EQ(err, "");
    } else {
        ASSERT_FALSE(err.empty());
        // The internal error ends in a module and line number. Splitting that off, after dropping
        // the final line break, keeps the test independent of the line that reports.
        const std::optional<hctest::Located> located =
            hctest::SplitLocation(std::string_view(err).substr(0, err.size() - 1));
        ASSERT_TRUE(located) << err;
        EXPECT_EQ(located->text, "Internal Error: Internal error in CMD module");
        EXPECT_EQ(located->module, "cmdutil");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdUtilTextRepeatTest, testing::ValuesIn(kRepeatRows),
                         [](const testing::TestParamInfo<RepeatRow> &param_info) {
                             // The row name becomes part of the test name, so it must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(param_info.param.name);
                         });

TEST_F(CmdUtilTextTest, RemoveRepeatedCountsOccurrences) {
    std::string text = "-speed 1 -ff -speed 2 -speed 3";
    ASSERT_EQ(CmdRemoveRepeated(table_, text.data()), 0u);
    EXPECT_STREQ(text.c_str(), "-ff -speed 3");
    for (OptionSpec *s = table_->specs; s != nullptr; s = s->next) {
        const std::string name = s->name;
        // The count includes the removed occurrences: speed appears three times and gives 3 though
        // one remains, ff gives 1, and JOB and title stay at 0.
        EXPECT_EQ(s->occur, name == "speed" ? 3 : name == "ff" ? 1 : 0) << name;
    }
}

TEST_F(CmdUtilTextTest, RemoveRepeatedMemoryFailureLeavesTextAlone) {
    const std::string original = "-speed 1 -ff -speed 2";
    // Room for the 21 characters of the text and its terminator. The text is written afresh before
    // each run, because a successful run shortens it.
    char text[64];
    ErrorCode rc = 0;
    long runs = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare = [&] { std::snprintf(text, sizeof text, "%s", original.c_str()); },
            .run = [&] { rc = CmdRemoveRepeated(table_, text); },
            .check =
                [&](const hctest::FaultRun &run) {
                    // Nothing is printed even when memory runs out: the code comes back without
                    // the mark, leaving the report to the caller. CmdCopyFileTail differs and
                    // reports it itself.
                    EXPECT_EQ(run.err, "");
                    if (run.failed) {
                        EXPECT_EQ(rc, CMN_ERR_NO_MEMORY);
                        // A failed call must not leave a half-edited text behind.
                        EXPECT_EQ(text, original);
                    } else {
                        EXPECT_EQ(rc, 0u);
                        EXPECT_STREQ(text, "-ff -speed 2");
                    }
                },
            .cleanup = {},
            .after = {},
        });
    EXPECT_GE(runs, 1);
}

// ---- CmdCopyFileTail ----

using hctest::ReadFile;

TEST_F(CmdUtilTextTest, CopyFileTailCopiesWithoutTheHead) {
    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
    data[100] = '\0';  // binary data passes unchanged
    Write("src", data);
    Write("dst", "old contents that must go");
    struct {
        // The tails shrink from row to row (200000, 199997, 130000 and 0 bytes), so a target that
        // was not emptied first would show leftover bytes. Skipping exactly the file's size is
        // valid and gives an empty file.
        int64_t skip;
    } rows[] = {{0}, {3}, {70000}, {static_cast<int64_t>(data.size())}};
    for (const auto &r : rows) {
        CaptureStderr();
        EXPECT_EQ(CmdCopyFileTail("src", "dst", r.skip), 0u) << r.skip;
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(ReadFile("dst"), data.substr(static_cast<size_t>(r.skip))) << r.skip;
    }
}

TEST_F(CmdUtilTextTest, CopyFileTailFailures) {
    Write("src", "0123456789");
    struct {
        const char *path, *target;
        // The source has 10 bytes, so 11 is the first skip past its end and counts as a read
        // error.
        int64_t skip;
        ErrorCode rc;
        const char *err;
        // clang-format off
    } rows[] = {
        {"src", "dst", 11, CMN_ERR_CANNOT_READ | kMark, "Error: Cannot read src\n"},
        // clang-format on
        {"nosuch", "dst", 0, CMN_ERR_CANNOT_OPEN | kMark, "Error: Cannot open nosuch\n"},
        {"src", "nodir/dst", 0, CMN_ERR_CANNOT_OPEN | kMark, "Error: Cannot open nodir/dst\n"},
        {"src", "src", 2, CMN_ERR_CANNOT_OPEN | kMark, "Error: Cannot open src\n"},
        {"src", "./src", 0, CMN_ERR_CANNOT_OPEN | kMark, "Error: Cannot open ./src\n"},
    };
    // The last two rows copy the file onto itself, once under another spelling, so comparing the
    // names as text would not be enough to refuse them. The message names the target.
    for (const auto &r : rows) {
        CaptureStderr();
        EXPECT_EQ(CmdCopyFileTail(r.path, r.target, r.skip), r.rc) << r.target;
        EXPECT_EQ(GetCapturedStderr(), r.err);
    }
    // Opening the target for writing would empty it, so a copy onto itself has to be refused
    // before that.
    EXPECT_EQ(ReadFile("src"), "0123456789") << "the source is never emptied";
}

TEST_F(CmdUtilTextTest, CopyFileTailWriteFailureIsReported) {
    // Writes to this Linux device fail as if the disk were full; systems without it skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    struct {
        std::string data;
        int64_t skip;
    } rows[] = {
        {std::string(200000, 'x'), 0},  // a write fails while copying
        {"0123456789", 4},              // the tail stays buffered: only the close fails
    };
    for (const auto &r : rows) {
        Write("src", r.data);
        CaptureStderr();
        // Both rows expect the same code and message, so an error that appears only on closing
        // must not be lost.
        EXPECT_EQ(CmdCopyFileTail("src", "/dev/full", r.skip), CMN_ERR_CANNOT_WRITE | kMark)
            << r.data.size();
        EXPECT_EQ(GetCapturedStderr(), "Error: Cannot write /dev/full\n") << r.data.size();
    }
}

TEST_F(CmdUtilTextTest, CopyFileTailMemoryFailureIsReported) {
    Write("src", "0123456789");
    ErrorCode rc = 0;
    long runs = hctest::FaultLoop(hctest::AllocSeam(),
                                  {
                                      .prepare = {},
                                      .run = [&] { rc = CmdCopyFileTail("src", "dst", 4); },
                                      .check =
                                          [&](const hctest::FaultRun &run) {
                                              if (run.failed) {
                                                  // Marked, since the message below has already been
                                                  // shown.
                                                  EXPECT_EQ(rc, CMN_ERR_NO_MEMORY | kMark);
                                                  EXPECT_EQ(run.err, "Error: Not enough memory\n");
                                              } else {
                                                  EXPECT_EQ(rc, 0u);
                                                  // Skipping 4 bytes drops "0123". The target is
                                                  // checked only after a run without a failed
                                                  // allocation.
                                                  EXPECT_EQ(ReadFile("dst"), "456789");
                                              }
                                          },
                                      .cleanup = {},
                                      .after = {},
                                  });
    EXPECT_GE(runs, 1);
}

}  // namespace
