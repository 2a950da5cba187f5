// SPDX-License-Identifier: MIT
// Response files: reading a header block into the parser's lists (the nested
// parse, the block length, every failure and its report), nesting, long lines
// and blocks, allocation failures, and the ordering of arguments by block.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>
#include <signal.h>
#include <filesystem>
#include <optional>

#include "cmd/cmd.h"
#include "cmd/cmdutil_seam.h"
#include "tests/support/failalloc.h"
#include "tests/support/hooks.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"
#include "tests/support/reportlog.h"
#include "tests/support/signals.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr ErrorCode kMark = CMN_ERR_REPORTED;
constexpr ErrorCode kInvalid = 0x1604000Au;
constexpr ErrorCode kNoHeader = 0x16040012u;

enum class How { kAt, kProbe };

// What a parse left behind.
struct Outcome {
    ErrorCode rc = 0;
    int32_t errindex = 0;
    int32_t blocklen = 0;
    std::string values;  // "name=value;flag;..."
    std::string files;   // "a,b,..."
    std::string err;     // everything written to standard error
};

std::string Values(const OptionValue *v) {
    return hctest::Join(hctest::Of(v), ";");
}

std::string Files(const StringList *f) {
    return hctest::Join(hctest::Of(f), ",");
}

// The fixture beside the parser's tests that holds this case.
std::string Fixture(const std::string &name) {
    return hctest::ReadFile(hctest::SourcePath("tests/cmd/parse_fixtures/" + name));
}
// A response file with one block: -speed 2 and the input file plot1.
const std::string &Job() {
    static const std::string text = Fixture("job.rsp");
    return text;
}

// Runs each test in a fresh directory holding two plain data files, with a
// table of four keys: header key JOB, speed (one integer 0..3), title (one text)
// and the flag ff.
class CmdUtilResponseTest : public testing::Test {
  protected:
    void SetUp() override {
        CmnHandleError = CmnErrorToStderr;
        qxdebug = 0;
        Write("plot1", "plain data\n");
        Write("plot2", "plain data\n");
        table_ = MakeTable(true);
    }
    void TearDown() override { CmdFreeTable(&table_); }

    static OptionTable *MakeTable(bool with_header) {
        OptionTable *t = nullptr;
        EXPECT_EQ(CmdCreateTable(&t), 0u);
        if (with_header) {
            EXPECT_EQ(CmdTeach(t, "JOB", -1), 0u);
        }
        EXPECT_EQ(CmdTeach(t, "speed", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 3), 0u);
        EXPECT_EQ(CmdTeach(t, "title", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE), 0u);
        EXPECT_EQ(CmdTeach(t, "ff", 0), 0u);
        return t;
    }

    static void Write(const std::string &name, const std::string &content) {
        hctest::WriteFile(name, content);
    }

    // Parses "prog @<file> last" (kAt, reporting mode, probe 0) or
    // "prog <file>" (kProbe, probe 1).
    Outcome Parse(const std::string &file, How how, OptionTable *table = nullptr) {
        if (table == nullptr) table = table_;
        std::vector<std::string> args = {"prog"};
        if (how == How::kAt) {
            args.push_back("@" + file);
            args.push_back("last");
        } else {
            args.push_back(file);
        }
        return ParseArgs(args, how == How::kProbe ? 1 : 0, table);
    }

    static Outcome ParseArgs(std::vector<std::string> args, int probe, OptionTable *table) {
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        Outcome o;
        OptionValue *values = nullptr;
        StringList *files = nullptr;
        CaptureStderr();
        o.rc = CmdParse(table, static_cast<int>(argv.size()), argv.data(), &o.errindex, &values,
                        &files, probe, &o.blocklen, 1);
        o.err = GetCapturedStderr();
        o.values = Values(values);
        o.files = Files(files);
        CmdFreeValues(&values);
        CmdFreeFiles(&files);
        EXPECT_EQ(table->depth, 0) << "depth must be back at 0 after every way out";
        return o;
    }

    // Calls the reader itself; the block length starts at -7 to show when it is stored.
    Outcome Read(const std::string &file, int probe = 0) {
        Outcome o;
        o.errindex = -5;
        o.blocklen = -7;
        OptionValue *values = nullptr;
        StringList *files = nullptr;
        table_->report = 1;
        CaptureStderr();
        o.rc = CmdReadResponseFile(table_, file.c_str(), &o.errindex, &values, &files, probe,
                                   &o.blocklen);
        o.err = GetCapturedStderr();
        o.values = Values(values);
        o.files = Files(files);
        CmdFreeValues(&values);
        CmdFreeFiles(&files);
        EXPECT_EQ(table_->depth, 0);
        return o;
    }

    hctest::HookGuard hooks_;
    hctest::TempDir dir_{"hc_response"};
    hctest::WorkingDirectory here_{dir_.path()};
    OptionTable *table_ = nullptr;
};

// ---- The header block, its arguments and the nested parse ("@" argument) ----

struct AtRow {
    const char *name;     // file written as <name>.rsp
    std::string content;  // the file
    ErrorCode rc;         // the outer parse's result, mark removed
    int32_t errindex;
    const char *values;
    const char *files;  // the outer "last" comes after the file's own
    const char *err;
};
// Shown by its name in test output.
void PrintTo(const AtRow &row, std::ostream *out) {
    *out << row.name;
}

// clang-format off
const AtRow kAtRows[] = {
    {"four", Job(), 0, -1, "speed=2", "plot1,last", ""},
    {"jobx", "JOBX\n-speed 2\nJOBX\n", 0, -1, "", "last", ""},
    {"blankfirst", " JOB\n-speed 2\nJOB\n", 0, -1, "", "last", ""},
    {"tabafter", "JOB\t\n-speed 2\nJOB\t\n", 0, -1, "", "last", ""},
    {"emptyfirst", "\nJOB\n-speed 2\nJOB\n", 0, -1, "", "last", ""},
    {"comments", "# one\n#JOB and JOB\nJOB\n-speed 1\nJOB\n", 0, -1, "speed=1", "last", ""},
    {"onlycomments", "# one\n# two\n", kInvalid, 1, "", "", "Error: Cannot read onlycomments.rsp\nError: Invalid response file 'onlycomments.rsp'\n"},
    {"empty", "", kInvalid, 1, "", "", "Error: Cannot read empty.rsp\nError: Invalid response file 'empty.rsp'\n"},
    {"once", "JOB\n-speed 2\n", kInvalid, 1, "", "", "Error: Invalid response file 'once.rsp'\n"},
    {"thrice", "#JOB\nJOB\n-speed 2\nJOB\n", kInvalid, 1, "", "", "Error: Invalid response file 'thrice.rsp'\n"},
    {"overlap", "JOB\n#JOBJOB\n-speed 2\nJOB\n", 0, -1, "speed=2", "last", ""},
    {"jobonly", "JOB", kInvalid, 1, "", "", "Error: Invalid response file 'jobonly.rsp'\n"},
    {"after", "JOB\n-speed 2\nJOB\nplot2\n-ff\n", 0, -1, "speed=2", "last", ""},
    {"blanks", "JOB\n-title  Big   Plot  \nJOB\n", 0, -1, "title=Big   Plot", "last", ""},
    {"quoted", "JOB\n-title \"Big Plot\"\nJOB\n", 0, -1, "title=Big Plot", "last", ""},
    {"lonequote", "JOB\n-title \"\nJOB\n", 0, -1, "title=", "last", ""},
    {"quotedfile", "JOB\n\"plot 3\"\nJOB\n", 0, -1, "", "plot 3,last", ""},
    {"hashvalue", "JOB\n-title #x\nJOB\n", 0, -1, "title=x", "last", ""},
    {"hashline", "JOB\n  # -speed 3\nJOB\n", 0, -1, "", "last", ""},
    {"indent", "JOB\n   -speed 3\n\tplot1  \nJOB\n", 0, -1, "speed=3", "\tplot1,last", ""},
    {"crlf", "JOB\r\n-speed 2\r\nplot1\r\n-title a \r\n-ff \r\nJOB\r\n", 0, -1, "speed=2;title=a;ff", "plot1,last", ""},
    {"straycr", "JOB\n-title Big\rPlot\nplot1\rplot2\nJOB\n", 0, -1, "title=Big", "plot1,last", ""},
    {"joblist", "JOB\n# JOB keeps the count even\n-title JOBlist\nJOB\n", 0, -1, "title=-JOB", "last", ""},
    {"twoblocks", "JOB\n-speed 1\nJOB\nJOB\n-speed 2\nJOB\n", 0, -1, "speed=1", "last", ""},
    {"blockfiles", "JOB\nplot1\nJOB\nJOB\nplot2\nJOB\n", 0, -1, "", "plot2,plot1,last", ""},
    {"unknown", Fixture("unknown.rsp"), 0, -1, "ff", "last", "Error: Unknown key or flag '-nosuch'\n"},
    {"noeol", "JOB\n-speed 2\nplot1\nJOB", 0, -1, "speed=2", "plot1,last", ""},
    {"noeolvalue", "JOB\n-title abc\n-ff JOB", 0, -1, "title=abc;ff", "last", ""},
    // Even in the file, but the parser counts three header keys (one is a parameter).
    {"headercount", "JOB\n-title JOB\nJOB\nJOB\n", kInvalid, 1, "title=-JOB", "", "Error: Invalid response file 'headercount.rsp'\nError: Invalid response file " "'headercount.rsp'\n"},
    {"badvalue", "JOB\n-speed 9\nJOB\n", kInvalid, 1, "", "", "Error: Parameter 9 to '-speed' not in range\nError: Invalid response file " "'badvalue.rsp'\n"},
};
// clang-format on

class CmdUtilResponseAtTest : public CmdUtilResponseTest,
                              public testing::WithParamInterface<AtRow> {};

TEST_P(CmdUtilResponseAtTest, NestedParseLeavesListsAndReports) {
    const AtRow &row = GetParam();
    const std::string file = std::string(row.name) + ".rsp";
    Write(file, row.content);
    const Outcome o = Parse(file, How::kAt);
    EXPECT_EQ(CMN_ERR_PLAIN(o.rc), row.rc);
    EXPECT_EQ(o.errindex, row.errindex);
    EXPECT_EQ(o.values, row.values);
    EXPECT_EQ(o.files, row.files);
    EXPECT_EQ(o.err, row.err);
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdUtilResponseAtTest, testing::ValuesIn(kAtRows),
                         [](const testing::TestParamInfo<AtRow> &param_info) {
                             return std::string(param_info.param.name);
                         });

TEST_F(CmdUtilResponseTest, MissingFileIsReportedByNameTwice) {
    const Outcome o = Parse("missing.rsp", How::kAt);
    EXPECT_EQ(CMN_ERR_PLAIN(o.rc), kInvalid);
    EXPECT_EQ(o.errindex, 1);
    EXPECT_EQ(o.err,
              "Error: Cannot open missing.rsp\nError: Invalid response file 'missing.rsp'\n");
}

TEST_F(CmdUtilResponseTest, CrLfFileReadsLikeLfFile) {
    const std::string lf = "# note\nJOB\n-speed 1\n-title  Big  Plot \nplot1\n-ff\nJOB\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Write("lf.rsp", lf);
    Write("crlf.rsp", crlf);
    const Outcome a = Parse("lf.rsp", How::kAt);
    const Outcome b = Parse("crlf.rsp", How::kAt);
    EXPECT_EQ(a.rc, 0u);
    EXPECT_EQ(a.values, "speed=1;title=Big  Plot;ff");
    EXPECT_EQ(b.rc, a.rc);
    EXPECT_EQ(b.values, a.values);
    EXPECT_EQ(b.files, a.files);
    EXPECT_EQ(b.err, a.err);
}

TEST_F(CmdUtilResponseTest, OverlappingHeaderNamesAllCount) {
    // "JJJ" holds JJ twice; counted once, the file would hold an odd number.
    OptionTable *t = nullptr;
    ASSERT_EQ(CmdCreateTable(&t), 0u);
    ASSERT_EQ(CmdTeach(t, "JJ", -1), 0u);
    ASSERT_EQ(CmdTeach(t, "ff", 0), 0u);
    Write("jj.rsp", "JJ\n#JJJ\n-ff\nJJ\n");
    const Outcome o = Parse("jj.rsp", How::kAt, t);
    EXPECT_EQ(o.rc, 0u);
    EXPECT_EQ(o.values, "ff");
    Write("jj3.rsp", "JJ\n#JJ\n-ff\nJJ\n");
    EXPECT_EQ(CMN_ERR_PLAIN(Parse("jj3.rsp", How::kAt, t).rc), kInvalid);
    CmdFreeTable(&t);
}

// ---- Probed first input file: the block length ----

struct ProbeRow {
    const char *name;
    std::string content;
    ErrorCode rc;  // exact: the reader's result comes back unchanged
    int32_t blocklen;
    const char *values;
    const char *files;
    const char *err;
};
// Shown by its name in test output.
void PrintTo(const ProbeRow &row, std::ostream *out) {
    *out << row.name;
}

// clang-format off
const ProbeRow kProbeRows[] = {
    {"four", Job(), 0, 23, "speed=2", "plot1,four.rsp", ""},
    {"after", "JOB\n-speed 2\nJOB\nplot2\n-ff\n", 0, 17, "speed=2", "after.rsp", ""},
    {"crlf", "JOB\r\n-speed 2\r\nplot1\r\nJOB\r\n", 0, 27, "speed=2", "plot1,crlf.rsp", ""},
    {"noeol", "JOB\n-speed 2\nplot1\nJOB", 0, 22, "speed=2", "plot1,noeol.rsp", ""},
    {"comments", "#JOB JOB\nJOB\nJOB\ndata", 0, 17, "", "comments.rsp", ""},
    {"jobx", "JOBX\n-speed 2\nJOBX\n", 0, 0, "", "jobx.rsp", ""},
    {"once", "JOB\n-speed 2\n", kInvalid, 0, "", "", ""},
    {"onlycomments", "# one\n", CMN_ERR_CANNOT_READ | kMark, 0, "", "", "Error: Cannot read onlycomments.rsp\n"},
    // The parser's count of header keys fails; its report is the only line, so it names the file.
    {"headercount", "JOB\n-title JOB\nJOB\nJOB\n", kInvalid | kMark, 23, "title=-JOB", "", "Error: Invalid response file 'headercount.rsp'\n"},
};
// clang-format on

class CmdUtilResponseProbeTest : public CmdUtilResponseTest,
                                 public testing::WithParamInterface<ProbeRow> {};

TEST_P(CmdUtilResponseProbeTest, BlockLengthAndResult) {
    const ProbeRow &row = GetParam();
    const std::string file = std::string(row.name) + ".rsp";
    Write(file, row.content);
    const Outcome o = Parse(file, How::kProbe);
    EXPECT_EQ(o.rc, row.rc);
    EXPECT_EQ(o.blocklen, row.blocklen);
    EXPECT_EQ(o.values, row.values);
    EXPECT_EQ(o.files, row.files);
    EXPECT_EQ(o.err, row.err);
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdUtilResponseProbeTest, testing::ValuesIn(kProbeRows),
                         [](const testing::TestParamInfo<ProbeRow> &param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- The reader's own results: which failures it reports ----

struct ReaderRow {
    const char *name;
    const char *content;  // nullptr: no such file
    ErrorCode rc;         // exact, mark included
    int32_t blocklen;     // -7: not stored
    const char *err;
};
// Shown by its name in test output.
void PrintTo(const ReaderRow &row, std::ostream *out) {
    *out << row.name;
}

// clang-format off
const ReaderRow kReaderRows[] = {
    {"missing", nullptr, CMN_ERR_CANNOT_OPEN | kMark, -7, "Error: Cannot open missing.rsp\n"},
    {"onlycomments", "#a\n#b", CMN_ERR_CANNOT_READ | kMark, -7, "Error: Cannot read onlycomments.rsp\n"},
    {"notheader", "JOBX\nJOBX\n", 0, -7, ""},
    {"odd", "JOB\nJOB\nJOB\n", kInvalid, -7, ""},
    {"good", "JOB\n-ff\nJOB\nrest\n", 0, 12, ""},
    {"unknown", "JOB\n-nosuch 1\nJOB\n", 0, 18, "Error: Unknown key or flag '-nosuch'\n"},
    {"nestedfail", "JOB\n-speed x\nJOB\n", 0x1604000Eu | kMark, 17, "Error: Expecting an integer as parameter to '-speed'\n"},
};
// clang-format on

class CmdUtilResponseReaderTest : public CmdUtilResponseTest,
                                  public testing::WithParamInterface<ReaderRow> {};

TEST_P(CmdUtilResponseReaderTest, ResultReportAndBlockLength) {
    const ReaderRow &row = GetParam();
    const std::string file = std::string(row.name) + ".rsp";
    if (row.content != nullptr) Write(file, row.content);
    const Outcome o = Read(file);
    EXPECT_EQ(o.rc, row.rc);
    EXPECT_EQ(o.blocklen, row.blocklen);
    EXPECT_EQ(o.err, row.err);
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdUtilResponseReaderTest, testing::ValuesIn(kReaderRows),
                         [](const testing::TestParamInfo<ReaderRow> &param_info) {
                             return std::string(param_info.param.name);
                         });

// ---- No header key taught ----

TEST_F(CmdUtilResponseTest, WithoutHeaderKeyAnAtArgumentFails) {
    OptionTable *plain = MakeTable(false);
    Write("four.rsp", Job());
    const Outcome o = Parse("four.rsp", How::kAt, plain);
    EXPECT_EQ(CMN_ERR_PLAIN(o.rc), kInvalid);
    EXPECT_EQ(o.errindex, 1);
    EXPECT_EQ(o.values, "");
    EXPECT_EQ(o.err,
              "Error: No response file header learned\nError: Invalid response file "
              "'four.rsp'\n");
    // Under probe too: the parser hands "@" files to the named entry.
    const Outcome p = ParseArgs({"prog", "@four.rsp"}, 1, plain);
    EXPECT_EQ(CMN_ERR_PLAIN(p.rc), kInvalid);
    EXPECT_EQ(p.err, o.err);
    CmdFreeTable(&plain);
}

TEST_F(CmdUtilResponseTest, WithoutHeaderKeyAProbedFileIsData) {
    OptionTable *plain = MakeTable(false);
    Write("four.rsp", Job());
    const Outcome o = Parse("four.rsp", How::kProbe, plain);
    EXPECT_EQ(o.rc, 0u);
    EXPECT_EQ(o.blocklen, 0);
    EXPECT_EQ(o.files, "four.rsp");
    EXPECT_EQ(o.err, "");
    CmdFreeTable(&plain);
}

TEST_F(CmdUtilResponseTest, WithoutHeaderKeyTheNamedEntryFailsUnderProbeToo) {
    OptionTable *plain = MakeTable(false);
    Write("four.rsp", "JOB\nJOB\n");
    int32_t errindex = -1, blocklen = -7;
    OptionValue *values = nullptr;
    StringList *files = nullptr;
    CaptureStderr();
    ErrorCode rc =
        hc::cmd::ReadNamedResponseFile(plain, "four.rsp", &errindex, &values, &files, 1, &blocklen);
    EXPECT_EQ(GetCapturedStderr(), "Error: No response file header learned\n");
    EXPECT_EQ(rc, kNoHeader | kMark);
    EXPECT_EQ(blocklen, -7);
    CmdFreeTable(&plain);
}

// ---- Nesting ----

TEST_F(CmdUtilResponseTest, NestedFilesAreFollowed) {
    Write("outer.rsp", "JOB\n-speed 1\n@inner.rsp\nplot1\nJOB\n");
    Write("inner.rsp", "JOB\n-title deep\nplot2\nJOB\n");
    const Outcome o = Parse("outer.rsp", How::kAt);
    EXPECT_EQ(o.rc, 0u);
    EXPECT_EQ(o.values, "speed=1;title=deep");
    EXPECT_EQ(o.files, "plot2,plot1,last");
    EXPECT_EQ(o.err, "");
}

// A chain f1 -> f2 -> ... -> fn, the last file holding -speed 3.
void WriteChain(int n) {
    for (int i = 1; i <= n; ++i) {
        const std::string next = i < n ? "@f" + std::to_string(i + 1) + ".rsp\n" : "-speed 3\n";
        hctest::WriteFile("f" + std::to_string(i) + ".rsp", "JOB\n" + next + "JOB\n");
    }
}

TEST_F(CmdUtilResponseTest, ChainAtTheDepthLimitIsRead) {
    WriteChain(hc::cmd::kMaxResponseDepth);
    const Outcome o = Parse("f1.rsp", How::kAt);
    EXPECT_EQ(o.rc, 0u);
    EXPECT_EQ(o.values, "speed=3");
    EXPECT_EQ(o.err, "");
}

TEST_F(CmdUtilResponseTest, ChainPastTheDepthLimitFailsNamingTheFile) {
    const int n = hc::cmd::kMaxResponseDepth + 1;
    WriteChain(n);
    const Outcome o = Parse("f1.rsp", How::kAt);
    EXPECT_EQ(CMN_ERR_PLAIN(o.rc), kInvalid);
    EXPECT_EQ(o.values, "");
    // The reader names the file past the limit; then every parse level names
    // the file of its own "@" argument, innermost first.
    std::string expected = "Error: Invalid response file 'f" + std::to_string(n) + ".rsp'\n";
    for (int i = n; i >= 1; --i) {
        expected += "Error: Invalid response file 'f" + std::to_string(i) + ".rsp'\n";
    }
    EXPECT_EQ(o.err, expected);
}

TEST_F(CmdUtilResponseTest, SelfReferenceStopsAtOnce) {
    Write("self.rsp", "JOB\n-ff\n@self.rsp\nJOB\n");
    const Outcome o = Parse("self.rsp", How::kAt);
    EXPECT_EQ(CMN_ERR_PLAIN(o.rc), kInvalid);
    EXPECT_EQ(o.errindex, 1);
    EXPECT_EQ(o.values, "ff");
    std::istringstream lines(o.err);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line, "Error: Invalid response file 'self.rsp'");
        ++count;
    }
    // One from the reader that meets the file open further up, one from
    // each of the two parse levels.
    EXPECT_EQ(count, 3);
}

TEST_F(CmdUtilResponseTest, MutualReferenceStopsAtTheDepthLimit) {
    Write("a.rsp", "JOB\n@b.rsp\nJOB\n");
    Write("b.rsp", "JOB\n@a.rsp\nJOB\n");
    const Outcome o = Parse("a.rsp", How::kAt);
    EXPECT_EQ(CMN_ERR_PLAIN(o.rc), kInvalid);
    EXPECT_EQ(o.err.rfind("Error: Invalid response file 'a.rsp'\n", 0), 0u);
}

// ---- Long lines and large blocks ----

TEST_F(CmdUtilResponseTest, LineLongerThanTheBufferIsOneArgument) {
    const std::string title(100000, 't');
    Write("long.rsp", "JOB\n-title " + title + "\nplot1\nJOB\n");
    const Outcome o = Parse("long.rsp", How::kProbe);
    EXPECT_EQ(o.rc, 0u);
    EXPECT_EQ(o.values, "title=" + title);
    EXPECT_EQ(o.files, "plot1,long.rsp");
    EXPECT_EQ(o.blocklen, static_cast<int32_t>(4 + 7 + title.size() + 1 + 6 + 4));
}

TEST_F(CmdUtilResponseTest, HeaderNameAcrossABufferPieceIsCounted) {
    // The third JOB starts one byte before the end of the first 32767-byte
    // piece; missed, the count would be even and the file accepted.
    std::string head = "JOB\n-speed 2\nJOB\n#";
    head += std::string(32766 - head.size(), 'a');
    Write("odd.rsp", head + "JOB\n");
    EXPECT_EQ(Read("odd.rsp").rc, kInvalid);
    // With a fourth one in the same long line the count is even and the block
    // runs through the end of that line.
    const std::string even = head + "JOB JOB\nplot2\n";
    Write("even.rsp", even);
    const Outcome o = Parse("even.rsp", How::kProbe);
    EXPECT_EQ(o.rc, 0u);
    EXPECT_EQ(o.values, "speed=2");
    EXPECT_EQ(o.blocklen, static_cast<int32_t>(even.size() - 6));
}

TEST_F(CmdUtilResponseTest, MultiMegabyteBlockIsReadWhole) {
    std::string block = "JOB\n";
    int i = 0;
    while (block.size() < 4u * 1024 * 1024) {
        block += "-title v" + std::to_string(i++) + "\n";
    }
    block += "-speed 3\nplot1\nJOB\n";
    Write("big.rsp", block + "trailing data JOX\n");
    const Outcome o = Parse("big.rsp", How::kProbe);
    EXPECT_EQ(o.rc, 0u);
    EXPECT_EQ(o.blocklen, static_cast<int32_t>(block.size()));
    EXPECT_EQ(o.values, "title=v" + std::to_string(i - 1) + ";speed=3");
    EXPECT_EQ(o.files, "plot1,big.rsp");
}

// ---- Allocation failures ----

TEST_F(CmdUtilResponseTest, AllocationFailuresGiveACleanCode) {
    Write("four.rsp", "# c\nJOB\n-speed 2\n-title \"a b\"\nplot1\n-ff\nJOB\n");
    OptionValue *values = nullptr;
    StringList *files = nullptr;
    int32_t errindex = -1, blocklen = 0;
    ErrorCode rc = 0;
    std::string arg0 = "prog", arg1 = "@four.rsp", arg2 = "last";
    char *argv[] = {arg0.data(), arg1.data(), arg2.data()};
    long runs = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare =
                [&] {
                    errindex = -1;
                    blocklen = 0;
                },
            .run =
                [&] {
                    rc = CmdParse(table_, 3, argv, &errindex, &values, &files, 0, &blocklen, 1);
                },
            .check =
                [&](const hctest::FaultRun &run) {
                    if (!run.failed) {
                        EXPECT_EQ(rc, 0u);
                        EXPECT_EQ(Values(values), "speed=2;title=a b;ff");
                        EXPECT_EQ(Files(files), "plot1,last");
                    } else {
                        const ErrorCode plain = CMN_ERR_PLAIN(rc);
                        EXPECT_TRUE(plain == kInvalid || plain == CMN_ERR_NO_MEMORY)
                            << std::hex << rc;
                        EXPECT_NE(run.err.find("Error: "), std::string::npos);
                    }
                    for (OptionValue *v = values; v != nullptr; v = v->next)
                        EXPECT_NE(v->name, nullptr);
                    for (StringList *f = files; f != nullptr; f = f->next)
                        EXPECT_NE(f->str, nullptr);
                    EXPECT_EQ(table_->depth, 0);
                },
            .cleanup =
                [&] {
                    CmdFreeValues(&values);
                    CmdFreeFiles(&files);
                },
            .after = {},
        });
    EXPECT_GT(runs, 8);
}

TEST_F(CmdUtilResponseTest, ReaderAllocationFailuresAreNotEnoughMemory) {
    Write("four.rsp", Job());
    OptionValue *values = nullptr;
    StringList *files = nullptr;
    int32_t errindex = -1, blocklen = 0;
    ErrorCode rc = 0;
    long runs = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare =
                [&] {
                    errindex = -1;
                    blocklen = 0;
                    table_->report = 1;
                },
            .run =
                [&] {
                    rc = CmdReadResponseFile(table_, "four.rsp", &errindex, &values, &files, 0,
                                             &blocklen);
                },
            .check =
                [&](const hctest::FaultRun &run) {
                    if (run.failed) {
                        EXPECT_EQ(CMN_ERR_PLAIN(rc), CMN_ERR_NO_MEMORY);
                        // Reported exactly when the mark says so.
                        EXPECT_EQ((rc & kMark) != 0, run.err == "Error: Not enough memory\n")
                            << run.err;
                    } else {
                        EXPECT_EQ(rc, 0u);
                    }
                    EXPECT_EQ(table_->depth, 0);
                },
            .cleanup =
                [&] {
                    CmdFreeValues(&values);
                    CmdFreeFiles(&files);
                },
            .after = {},
        });
    EXPECT_GT(runs, 5);
}

// ---- CmdOrderResponseArgs ----

struct OrderRow {
    const char *name;
    std::vector<std::string> in;  // elements 1 onward
    std::vector<std::string> out;
};
// Shown by its name in test output.
void PrintTo(const OrderRow &row, std::ostream *out) {
    *out << row.name;
}

// clang-format off
const OrderRow kOrderRows[] = {
    {"one_block", {"-JOB", "-speed", "2", "plot1", "-JOB"}, {"-JOB", "-speed", "2", "plot1", "-JOB"}},
    {"two_blocks", {"-JOB", "-speed", "1", "-JOB", "-JOB", "-speed", "2", "-JOB"}, {"-JOB", "-speed", "2", "-JOB", "-JOB", "-speed", "1", "-JOB"}},
    {"between_blocks", {"-JOB", "a", "-JOB", "b", "-JOB", "c", "-JOB"}, {"-JOB", "c", "-JOB", "-JOB", "a", "-JOB", "b"}},
    {"three_blocks", {"-JOB", "1", "-JOB", "-JOB", "2", "-JOB", "-JOB", "3", "-JOB"}, {"-JOB", "3", "-JOB", "-JOB", "2", "-JOB", "-JOB", "1", "-JOB"}},
    {"parameter_passed_over", {"-JOB", "-title", "-JOB", "-JOB", "x"}, {"-JOB", "-title", "-JOB", "-JOB", "x"}},
    {"prefix_key", {"-JOB", "-sp", "3", "-JOB", "-JOB", "x", "-JOB"}, {"-JOB", "x", "-JOB", "-JOB", "-sp", "3", "-JOB"}},
    {"unknown_with_values", {"-JOB", "-nosuch", "x", "y", "-JOB", "-JOB", "z", "-JOB"}, {"-JOB", "z", "-JOB", "-JOB", "-nosuch", "x", "y", "-JOB"}},
    {"no_header", {"a", "-speed", "1", "b"}, {"a", "-speed", "1", "b"}},
    {"before_first_header", {"a", "-JOB", "b", "-JOB"}, {"-JOB", "b", "-JOB", "a"}},
    // An input file whose name minus its first letter names a key is still a file.
    {"file_like_key", {"-JOB", "sspeed", "-JOB", "-JOB", "x", "-JOB"}, {"-JOB", "x", "-JOB", "-JOB", "sspeed", "-JOB"}},
    {"empty_and_dash", {"-JOB", "", "-", "-JOB", "-JOB", "x", "-JOB"}, {"-JOB", "x", "-JOB", "-JOB", "", "-", "-JOB"}},
};
// clang-format on

class CmdUtilResponseOrderTest : public CmdUtilResponseTest,
                                 public testing::WithParamInterface<OrderRow> {};

TEST_P(CmdUtilResponseOrderTest, LastBlockFirst) {
    const OrderRow &row = GetParam();
    std::vector<std::string> texts = {"Internal"};
    texts.insert(texts.end(), row.in.begin(), row.in.end());
    std::vector<char *> argv;
    for (auto &t : texts) argv.push_back(t.data());
    EXPECT_EQ(CmdOrderResponseArgs(table_, static_cast<int>(argv.size()), argv.data()), 0u);
    std::vector<std::string> got(argv.begin() + 1, argv.end());
    EXPECT_EQ(got, row.out);
    EXPECT_STREQ(argv[0], "Internal");
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdUtilResponseOrderTest, testing::ValuesIn(kOrderRows),
                         [](const testing::TestParamInfo<OrderRow> &param_info) {
                             return std::string(param_info.param.name);
                         });

TEST_F(CmdUtilResponseTest, OrderingShortVectorsAndMemoryFailure) {
    char zero[] = "Internal";
    char *one[] = {zero};
    EXPECT_EQ(CmdOrderResponseArgs(table_, 1, one), 0u);
    EXPECT_EQ(CmdOrderResponseArgs(table_, 0, nullptr), 0u);

    std::vector<std::string> texts = {"Internal", "-JOB", "a", "-JOB", "-JOB", "b", "-JOB"};
    std::vector<char *> argv;
    for (auto &t : texts) argv.push_back(t.data());
    const std::vector<char *> before = argv;
    ErrorCode rc = 0;
    long failures = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare = [&] { std::copy(before.begin(), before.end(), argv.begin()); },
            .run =
                [&] {
                    rc = CmdOrderResponseArgs(table_, static_cast<int>(argv.size()), argv.data());
                },
            .check =
                [&](const hctest::FaultRun &run) {
                    EXPECT_EQ(run.err, "");
                    if (!run.failed) {
                        EXPECT_EQ(rc, 0u);
                        return;
                    }
                    EXPECT_EQ(rc, CMN_ERR_NO_MEMORY);
                    EXPECT_EQ(argv, before);
                },
            .cleanup = {},
            .after = {},
        });
    EXPECT_GE(failures, 2);
}

// ------------------------------------------------------------
// Nested response files: a real failure inside a file is never hidden behind
// an unknown key met before it, and no set of files can make a parse read
// without end (a file already open in the chain, or too many files in all,
// fails with "Invalid response file").

constexpr ErrorCode kUnknown = 0x16040002u;

struct Row {
    const char *label;
    const char *file;  // content of in.rsp; "@in.rsp" is parsed
    ErrorCode rc;      // plain result of the outer parse
    int32_t errindex;
    const char *speed;  // stored value of speed, or nullptr
};

// clang-format off
const Row kRows[] = {
    {"unknown_key_alone_passes",      "JOB\n-bogus\n-speed 2\nJOB\n",            0,        -1, "2"},
    {"out_of_range_after_unknown",    "JOB\n-bogus\n-speed 9\nJOB\n",            kInvalid,  1, nullptr},
    {"missing_nested_after_unknown",  "JOB\n-bogus\n-speed 1\n@nosuch.rsp\nJOB\n", kInvalid, 1, "1"},
    {"out_of_range_without_unknown",  "JOB\n-speed 9\nJOB\n",                    kInvalid,  1, nullptr},
    {"self_reference_after_unknown",  "JOB\n-bogus\n@in.rsp\n@in.rsp\nJOB\n",    kInvalid,  1, nullptr},
    {"self_reference",                "JOB\n@in.rsp\nJOB\n",                     kInvalid,  1, nullptr},
};
// clang-format on

class CmdUtilResponseNestingTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        here_.emplace(dir_.path());
        ASSERT_FALSE(HasFailure()) << "cannot work in " << dir_.path();
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
        ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
        ASSERT_EQ(CmdTeach(table_, "speed", 1, 4, 101, 0, 3), 0u);
        ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
    }
    void TearDown() override {
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        CmdFreeTable(&table_);
        here_.reset();
    }
    ErrorCode Parse(std::vector<std::string> args) {
        args.insert(args.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int32_t blocklen = 0;
        return CmdParse(table_, static_cast<int>(args.size()), argv.data(), &errindex_, &values_,
                        &files_, 0, &blocklen, 1);
    }
    const char *Speed() const {
        const OptionValue *v = CmdFindValue(values_, "speed");
        return v != nullptr ? v->value : nullptr;
    }
    // Reports of "Invalid response file" naming `name`.
    int InvalidReports(const std::string &name) const {
        int n = 0;
        for (const auto &r : log_.reports()) {
            n += r.code == kInvalid && r.text == "Invalid response file '" + name + "'";
        }
        return n;
    }

    hctest::SignalGuard sigint_{SIGINT};  // creating a table installs the handler
    hctest::TempDir dir_{"hc_nesting"};
    std::optional<hctest::WorkingDirectory> here_;
    OptionTable *table_ = nullptr;
    OptionValue *values_ = nullptr;
    StringList *files_ = nullptr;
    int32_t errindex_ = 0;
    hctest::ReportLog log_;
};

TEST_F(CmdUtilResponseNestingTest, FailuresInsideAFile) {
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.label);
        hctest::WriteFile("in.rsp", row.file);
        log_.Clear();
        ErrorCode rc = Parse({"@in.rsp", "-ff"});
        EXPECT_EQ(CMN_ERR_PLAIN(rc), row.rc) << std::hex << rc;
        EXPECT_EQ(errindex_, row.errindex);
        if (row.speed == nullptr) {
            EXPECT_EQ(Speed(), nullptr);
        } else {
            EXPECT_STREQ(Speed(), row.speed);
        }
        // The flag after a failed file is never reached.
        EXPECT_EQ(CmdFindValue(values_, "ff") != nullptr, row.rc == 0);
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        EXPECT_EQ(table_->depth, 0);
    }
}

// A cycle fails where it closes, whatever names lead to it: a second name
// (a symbolic link) of a file open further up counts as the same file.
TEST_F(CmdUtilResponseNestingTest, CyclesFailAtOnce) {
    hctest::WriteFile("a.rsp", "JOB\n-bogus\n@b.rsp\n@b.rsp\nJOB\n");
    hctest::WriteFile("b.rsp", "JOB\n@link.rsp\nJOB\n");
    std::filesystem::create_symlink("a.rsp", "link.rsp");
    ErrorCode rc = Parse({"@a.rsp"});
    EXPECT_EQ(CMN_ERR_PLAIN(rc), kInvalid);
    EXPECT_EQ(errindex_, 1);
    EXPECT_EQ(InvalidReports("link.rsp"), 2);  // the reader's, then the parser's
    EXPECT_EQ(InvalidReports("b.rsp"), 1);     // only the first @b.rsp was read
    EXPECT_EQ(InvalidReports("a.rsp"), 1);
    EXPECT_EQ(table_->depth, 0);
}

// The same file named twice one after the other is no cycle.
TEST_F(CmdUtilResponseNestingTest, SameFileTwiceInARow) {
    hctest::WriteFile("one.rsp", "JOB\n-speed 1\nJOB\n");
    hctest::WriteFile("two.rsp", "JOB\n@one.rsp\n@one.rsp\nJOB\n");
    EXPECT_EQ(Parse({"@two.rsp", "@one.rsp"}), 0u);
    EXPECT_STREQ(Speed(), "1");
}

// A tree of distinct files, each naming the next one twice: read in full
// while small, refused once it would exceed the budget of one parse.
TEST_F(CmdUtilResponseNestingTest, FanOutTreeIsBounded) {
    auto make_tree = [](int levels) {
        for (int i = 0; i < levels; ++i) {
            std::string next = "@f" + std::to_string(i + 1) + ".rsp\n";
            hctest::WriteFile(
                "f" + std::to_string(i) + ".rsp",
                i + 1 < levels ? "JOB\n" + next + next + "JOB\n" : "JOB\n-speed 3\nJOB\n");
        }
    };
    make_tree(4);  // 15 reads
    EXPECT_EQ(Parse({"@f0.rsp"}), 0u);
    EXPECT_STREQ(Speed(), "3");
    CmdFreeValues(&values_);

    make_tree(24);  // 2^24 - 1 reads without a bound
    log_.Clear();
    ErrorCode rc = Parse({"@f0.rsp"});
    EXPECT_EQ(CMN_ERR_PLAIN(rc), kInvalid);
    EXPECT_EQ(errindex_, 1);
    EXPECT_EQ(table_->depth, 0);
    EXPECT_EQ(log_.reports().back().text, "Invalid response file 'f0.rsp'");
    // A later parse has its own budget.
    make_tree(4);
    EXPECT_EQ(Parse({"@f0.rsp"}), 0u);
}

// The budget is exact: one file read 1024 times in one parse passes, the
// 1025th read fails naming it.
TEST_F(CmdUtilResponseNestingTest, BudgetEndsAtTheLastFileAllowed) {
    hctest::WriteFile("one.rsp", "JOB\n-speed 1\nJOB\n");
    const std::vector<std::string> allowed(hc::cmd::kMaxResponseFiles, "@one.rsp");
    EXPECT_EQ(Parse(allowed), 0u);
    EXPECT_STREQ(Speed(), "1");
    CmdFreeValues(&values_);
    log_.Clear();
    std::vector<std::string> beyond = allowed;
    beyond.push_back("@one.rsp");
    EXPECT_EQ(CMN_ERR_PLAIN(Parse(beyond)), kInvalid);
    EXPECT_EQ(errindex_, hc::cmd::kMaxResponseFiles + 1);
    EXPECT_EQ(InvalidReports("one.rsp"), 2);  // the reader's, then the parser's
}

// Unknown keys are still only reported, in the file and after it.
TEST_F(CmdUtilResponseNestingTest, UnknownKeysStillPass) {
    hctest::WriteFile("in.rsp", "JOB\n-bogus\nJOB\n");
    ErrorCode rc = Parse({"@in.rsp", "-speed", "1"});
    EXPECT_EQ(rc, 0u) << std::hex << rc;
    EXPECT_STREQ(Speed(), "1");
    ASSERT_EQ(log_.reports().size(), 1u);
    EXPECT_EQ(log_.reports()[0].code, kUnknown);
}

}  // namespace
