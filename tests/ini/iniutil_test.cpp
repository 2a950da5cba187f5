// SPDX-License-Identifier: MIT
// The support operations: the exact stream positions of the section and
// variable searches (which the changes rely on), the entry reader with its
// buffer sizes, the line reader and the quote stripper.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/ini/ini_fixture.h"

namespace {

using hctest::IniFixture;

class IniUtilTest : public IniFixture {};

// clang-format off
struct FindRow {
    const char *label;
    const char *file;
    const char *section;  // searched first; nullptr: the unnamed section
    const char *name;
    ErrorCode rc;
    int32_t found;
    const char *value;    // when found
    int64_t pos;          // the stream afterwards
};
const FindRow kFinds[] = {
    {"HitStandsAtTheLine", "[s]\na=1\nb=2\n\n# c\n[t]\n", "s", "b", 0, 1, "2", 8},
    {"MissStandsAfterLastVariable", "[s]\na=1\nb=2\n\n# c\n[t]\n", "s", "zz", 0, 0, nullptr, 12},
    {"MissWithoutVariablesStaysPut", "[s]\n\n# c\n[t]\n", "s", "a", 0, 0, nullptr, 4},
    {"MissAtTheEndOfTheFile", "[s]\na=1", "s", "b", 0, 0, nullptr, 7},
    {"HitKeepsBlanksOfValue", "[s]\n# c\na =  x \n", "s", "a ", 0, 1, "  x ", 8},
    {"UnnamedFromTheStart", "a=1\n[s]\na=2\n", nullptr, "a", 0, 1, "1", 0},
    {"UnnamedMissBeforeHeader", "# c\na=1\n\n[s]\n", nullptr, "b", 0, 0, nullptr, 8},
    {"InvalidLineStopsAtLastVariable", "[s]\na=1\nbad\nb=2\n", "s", "b", 0x17140004, 0, nullptr, 8},
    {"CrLfHit", "[s]\r\na=1\r\nb=2\r\n", "s", "b", 0, 1, "2", 10},
    {"CrLfMiss", "[s]\r\na=1\r\n\r\n[t]\r\n", "s", "b", 0, 0, nullptr, 10},
};
// clang-format on

void PrintTo(const FindRow &row, std::ostream *os) {
    *os << row.label;
}

class IniUtilFindTest : public IniFixture, public testing::WithParamInterface<FindRow> {};

TEST_P(IniUtilFindTest, FoundValueAndPosition) {
    const FindRow &row = GetParam();
    Open(row.file);
    int32_t found = -1;
    int64_t offset = -1;
    ASSERT_EQ(IniFindSection(h_, row.section, &found, &offset), 0u);
    ASSERT_EQ(found, 1);
    char *value = reinterpret_cast<char *>(1);
    EXPECT_EQ(IniFindVariable(h_, row.name, &found, &value), row.rc);
    EXPECT_EQ(found, row.found);
    if (row.found) {
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, row.value);
    } else {
        EXPECT_EQ(value, nullptr);
    }
    EXPECT_EQ(ftello(h_->file), row.pos);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniUtilFindTest, testing::ValuesIn(kFinds),
                         [](const testing::TestParamInfo<FindRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST_F(IniUtilTest, FindSectionOffsetsAndPositions) {
    Open("x=1\n  [s]\ny=2\n[t]\n");
    int32_t found = -1;
    int64_t offset = -1;
    ASSERT_EQ(IniFindSection(h_, "s", &found, &offset), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(ftello(h_->file), 10);
    // From there on: t is found, s is not.
    ASSERT_EQ(IniFindSection(h_, "s", &found, &offset), 0u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(offset, 18);
    EXPECT_EQ(ftello(h_->file), 18);
    ASSERT_EQ(IniFindSection(h_, nullptr, &found, &offset), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(ftello(h_->file), 0);
    EXPECT_EQ(IniFindSection(h_, "t", nullptr, nullptr), 0u);
    EXPECT_EQ(ftello(h_->file), 18);
}

TEST_F(IniUtilTest, FindSectionStopsAtAnInvalidHeader) {
    Open("a=1\n[ab\n[s]\n");
    int32_t found = -1;
    int64_t offset = -1;
    EXPECT_EQ(IniFindSection(h_, "s", &found, &offset), 0x17140004u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(Reports(), "17040004 Invalid line in ini file: [ab");
}

// Headers passed over on the way to the one searched for: names that only
// share a beginning with it, CR before the ']', an invalid or indented
// header after valid ones, a last line without its LF.
// clang-format off
struct SectionRow {
    const char *label;
    const char *file;
    const char *section;
    ErrorCode rc;
    int32_t found;
    int64_t offset;      // the header's start; on an error the invalid line's
    int64_t pos;         // the stream afterwards, when found
    const char *report;  // on an error
};
const SectionRow kHeaderRows[] = {
    {"LongerNameFirst", "[ab]\n[a]\nx=1\n", "a", 0, 1, 5, 9, nullptr},
    {"ShorterNameFirst", "[a]\n[ab]\nx=1\n", "ab", 0, 1, 4, 9, nullptr},
    {"SameLengthOtherNames", "[bs]\n[at]\n[as]\n", "as", 0, 1, 10, 15, nullptr},
    {"EmptyNamePassed", "[]\n[s]\n", "s", 0, 1, 3, 7, nullptr},
    {"EmptyNameFound", "[s]\n[]\n", "", 0, 1, 4, 7, nullptr},
    {"BracketInsideLines", "a=[s]\n[t] [s]\n[s]\n", "s", 0, 1, 14, 18, nullptr},
    {"CrLfHeaders", "[t]\r\nx=1\r\n[s]\r\n", "s", 0, 1, 10, 15, nullptr},
    {"IndentedAfterValid", "[t]\n[u]\n  [s]\n", "s", 0, 1, 8, 14, nullptr},
    {"LastLineWithoutLf", "[t]\n[s]", "s", 0, 1, 4, 7, nullptr},
    {"MissAfterValid", "[t]\n[u]\nx=1\n", "s", 0, 0, 12, 12, nullptr},
    {"CrBeforeBracket", "[t]\n[s\r]\n[s]\n", "s", 0x17140004, 0, 4, -1,
     "17040004 Invalid line in ini file: [s"},
    {"InvalidAfterValid", "[t]\n[u]\nx=1\n[bad\n[s]\n", "s", 0x17140004, 0, 12, -1,
     "17040004 Invalid line in ini file: [bad"},
    {"InvalidIndentedAfterValid", "[t]\n [bad\n[s]\n", "s", 0x17140004, 0, 4, -1,
     "17040004 Invalid line in ini file:  [bad"},
};
// clang-format on

void PrintTo(const SectionRow &row, std::ostream *os) {
    *os << row.label;
}

class IniUtilSectionTest : public IniFixture, public testing::WithParamInterface<SectionRow> {};

TEST_P(IniUtilSectionTest, PassesOverOtherHeaders) {
    const SectionRow &row = GetParam();
    Open(row.file);
    int32_t found = -1;
    int64_t offset = -1;
    EXPECT_EQ(IniFindSection(h_, row.section, &found, &offset), row.rc);
    EXPECT_EQ(found, row.found);
    EXPECT_EQ(offset, row.offset);
    if (row.rc == 0) {
        EXPECT_EQ(ftello(h_->file), row.pos);
        EXPECT_EQ(Reports(), "");
    } else {
        EXPECT_EQ(Reports(), row.report);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, IniUtilSectionTest, testing::ValuesIn(kHeaderRows),
                         [](const testing::TestParamInfo<SectionRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

// After an enumeration the support operations go on where it stopped, as
// long as the program leaves the stream alone; once the program puts the
// stream somewhere, even where it stood, they start there. Both kinds of
// handle.
class IniUtilStreamTest : public IniFixture, public testing::WithParamInterface<int> {};

TEST_P(IniUtilStreamTest, SupportOperationsStartWhereTheProgramPutTheStream) {
    Open("[A]\na=1\n[B]\nb=2\n", GetParam());
    char out[64], name[64] = "", value[64] = "";
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    ASSERT_STREQ(out, "A");
    ASSERT_EQ(fseeko(h_->file, 0, SEEK_SET), 0);
    int32_t found = -1;
    int64_t offset = -1;
    ASSERT_EQ(IniFindSection(h_, "A", &found, &offset), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(offset, 0);
    // Left alone, the stream stands for the place the enumeration left.
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    ASSERT_EQ(IniNextSection(h_, out, out, sizeof out), 0u);
    ASSERT_STREQ(out, "B");
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "b");
    // Put back where the variable enumeration had it.
    ASSERT_EQ(IniNextVariable(h_, "A", nullptr, out, sizeof out), 0u);
    ASSERT_EQ(fseeko(h_->file, 8, SEEK_SET), 0);
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "b");
    // An invalid header an enumeration stopped at is met again from the top.
    Open("[bad\n[A]\na=1\n", GetParam());
    EXPECT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0x17140004u);
    ASSERT_EQ(fseeko(h_->file, 0, SEEK_SET), 0);
    EXPECT_EQ(IniFindSection(h_, "A", &found, &offset), 0x17140004u);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(Reports(),
              "17040004 Invalid line in ini file: [bad | "
              "17040004 Invalid line in ini file: [bad");
}

INSTANTIATE_TEST_SUITE_P(Rows, IniUtilStreamTest, testing::Values(0, 1));

// Reading the stream moves it as a seek does: the next support operation
// starts where the program's reading left it, and after rewind at the top.
TEST_F(IniUtilTest, ReadingTheStreamMovesIt) {
    Open("[s]\na=1\nb=2\nc=3\n", 1);
    char name[16] = "", value[16] = "", line[16] = "";
    ASSERT_EQ(IniFindSection(h_, "s", nullptr, nullptr), 0u);
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    ASSERT_STREQ(name, "a");
    ASSERT_NE(fgets(line, sizeof line, h_->file), nullptr);
    EXPECT_STREQ(line, "b=2\n");
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "c");
    rewind(h_->file);
    int32_t found = -1;
    int64_t offset = -1;
    ASSERT_EQ(IniFindSection(h_, "s", &found, &offset), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(offset, 0);
}

TEST_F(IniUtilTest, NextEntryNamesValuesAndSizes) {
    Open("[s]\n# c\ntitle  =   Big Plot \nspeed=2\nlong=" + std::string(300, 'v') +
         "\nlast=1\n[t]\nx=1\n");
    ASSERT_EQ(IniFindSection(h_, "s", nullptr, nullptr), 0u);
    char name[16] = "junk", value[64] = "junk";
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "title  ");
    EXPECT_STREQ(value, "Big Plot ");
    // Too small for the name: the line is read, the buffers stay.
    ASSERT_EQ(IniNextEntry(h_, name, 5, value, sizeof value), 0x17140005u);
    EXPECT_STREQ(name, "title  ");
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0x17140005u);
    EXPECT_STREQ(value, "Big Plot ");
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "last");
    // The header of t ends the section and leaves both untouched.
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "last");
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(Reports(),
              "17040005 Not enough space in supplied buffer | "
              "17040005 Not enough space in supplied buffer");
}

TEST_F(IniUtilTest, NextEntryInvalidLineIsReadAndReported) {
    // First after a search, then in a listing going on.
    Open("[s]\nnonsense\na=1\nbad\nb=2\n", 0, 0);
    ASSERT_EQ(IniFindSection(h_, "s", nullptr, nullptr), 0u);
    char name[16] = "", value[16] = "";
    EXPECT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0x17040004u);
    EXPECT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0x17040004u);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(Reports(), "");
}

// clang-format off
struct ReadLineRow {
    const char *label;
    std::string input;
    int32_t size;
    std::vector<std::string> lines;  // "<NULL>" for a refused line
};
const ReadLineRow kReadLines[] = {
    {"LfAndCrLf", "abc\r\ndef\n", 16, {"abc", "def"}},
    {"LastLineUnended", "abc\nxyz", 16, {"abc", "xyz"}},
    {"EmptyLines", "\n\r\n", 4, {"", ""}},
    {"ExactFit", "abc\n", 4, {"abc"}},
    {"ExactFitBeforeCr", "abc\rzzzzzzzz\n", 4, {"abc"}},
    {"TooLongIsRefused", "abcd\nx\n", 4, {"<NULL>"}},
};
// clang-format on

void PrintTo(const ReadLineRow &row, std::ostream *os) {
    *os << row.label;
}

class IniUtilReadLineTest : public testing::TestWithParam<ReadLineRow> {};

TEST_P(IniUtilReadLineTest, Lines) {
    const ReadLineRow &row = GetParam();
    std::string input = row.input;
    FILE *f = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    char buffer[64];
    for (int i = 0; i < 10; ++i) {
        errno = 0;
        char *got = IniReadLine(buffer, row.size, f);
        if (got == nullptr) {
            if (errno == ERANGE) lines.push_back("<NULL>");
            break;
        }
        EXPECT_EQ(got, buffer);
        lines.push_back(got);
    }
    EXPECT_EQ(lines, row.lines);
    fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniUtilReadLineTest, testing::ValuesIn(kReadLines),
                         [](const testing::TestParamInfo<ReadLineRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST(IniUtilReadLineRetryTest, RefusedLineCanBeReadWithALargerBuffer) {
    std::string input = "abcdef\nx\n";
    FILE *f = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[16];
    errno = 0;
    EXPECT_EQ(IniReadLine(buffer, 4, f), nullptr);
    EXPECT_EQ(errno, ERANGE);
    ASSERT_EQ(IniReadLine(buffer, sizeof buffer, f), buffer);
    EXPECT_STREQ(buffer, "abcdef");
    ASSERT_EQ(IniReadLine(buffer, sizeof buffer, f), buffer);
    EXPECT_STREQ(buffer, "x");
    EXPECT_EQ(IniReadLine(buffer, sizeof buffer, f), nullptr);
    fclose(f);
}

TEST(IniUtilStripQuotesTest, Table) {
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"\"abc\"", "abc"}, {"'abc'", "abc"}, {"\"\"", ""}, {"''", ""},
        {"\"abc'", "\"abc'"}, {"\"", "\""}, {"", ""}, {"abc", "abc"},
        {"\"a\"b\"", "a\"b"}, {" \"a\" ", " \"a\" "},
        {"\"" + std::string(1000, 'q') + "\"", std::string(1000, 'q')},
    };
    // clang-format on
    for (const auto &[in, out] : cases) {
        std::string text = in;
        EXPECT_EQ(IniStripQuotes(text.data()), text.data());
        EXPECT_EQ(std::string(text.c_str()), out) << in;
    }
    EXPECT_EQ(IniStripQuotes(nullptr), nullptr);
}

// ------------------------------------------------------------
// Lines at the edges of the 64 KiB blocks the file is read in: each row
// places a piece of text at a given offset (the lines before it are
// comments of section s) and checks every way of reading the section, the
// listing of sections and a lookup after it, and a deletion's exact bytes.

constexpr int64_t kBlockSize = 65536;

struct BlockRow {
    const char *label;
    int64_t at;                     // where `piece` starts
    const char *piece;              // lines of section s
    std::vector<std::string> vars;  // its variables, in order
    const char *deleted;            // the variable deleted, whose line goes whole
};

// clang-format off
const BlockRow kBlockRows[] = {
    // The line after a line that ends right at the block's end is still read.
    {"LineEndsAtBlockEnd", kBlockSize - 4, "a=1\nb=2\n", {"a", "b"}, "b"},
    // A CR at the block's end is not the line's end: its LF follows.
    {"CrLfAcrossBlocks", kBlockSize - 4, "x=1\r\ny=2\r\n", {"x", "y"}, "x"},
    {"LineStraddlesBlocks", kBlockSize - 10, "long=0123456789abcdef\nz=3\n", {"long", "z"}, "long"},
    {"HeaderAtBlockStart", kBlockSize - 4, "a=1\n[u]\nb=2\n", {"a"}, "a"},
    // The lookup in t passes over u on its way.
    {"HeaderEndsAtBlockEnd", kBlockSize - 8, "a=1\n[u]\nb=2\n", {"a"}, "a"},
    {"HeaderStraddlesBlocks", kBlockSize - 6, "a=1\n[u]\nb=2\n", {"a"}, "a"},
    {"CrLfHeaderStraddlesBlocks", kBlockSize - 6, "a=1\r\n[u]\r\nb=2\n", {"a"}, "a"},
};
// clang-format on

void PrintTo(const BlockRow &row, std::ostream *os) {
    *os << row.label;
}

class IniUtilBlockTest : public IniFixture, public testing::WithParamInterface<BlockRow> {
  protected:
    // "[s]\n", comment lines up to `at`, the piece, then section t.
    static std::string Text(const BlockRow &row) {
        std::string text = "[s]\n";
        while (static_cast<int64_t>(text.size()) < row.at) {
            const int64_t left = row.at - static_cast<int64_t>(text.size());
            const int64_t n = left > 120 ? 100 : left;
            text += "#" + std::string(static_cast<size_t>(n - 2), 'c') + "\n";
        }
        return text + row.piece + "[t]\nlast=9\n";
    }
};

TEST_P(IniUtilBlockTest, ReadAcrossTheEdge) {
    const BlockRow &row = GetParam();
    const std::string text = Text(row);
    ASSERT_EQ(text.find(row.piece), static_cast<size_t>(row.at));
    Open(text, 1);
    std::vector<std::string> vars, entries, sections;
    char name[64] = "", value[64] = "";
    for (bool first = true;; first = false) {
        ASSERT_EQ(IniNextVariable(h_, "s", first ? nullptr : name, name, sizeof name), 0u);
        if (name[0] == '\0') break;
        vars.push_back(name);
    }
    EXPECT_EQ(vars, row.vars);
    ASSERT_EQ(IniFindSection(h_, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(IniFindSection(h_, "s", nullptr, nullptr), 0u);
    for (;;) {
        name[0] = '\0';
        ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
        if (name[0] == '\0') break;
        entries.push_back(name);
    }
    EXPECT_EQ(entries, row.vars);
    for (bool first = true;; first = false) {
        ASSERT_EQ(IniNextSection(h_, first ? nullptr : name, name, sizeof name), 0u);
        if (name[0] == '\0') break;
        sections.push_back(name);
    }
    EXPECT_EQ(sections.front(), "s");
    EXPECT_EQ(sections.back(), "t");
    char *got = nullptr;
    ASSERT_EQ(IniReadVariable(h_, "t", "last", &got), 0u);
    EXPECT_STREQ(got, "9");
    ASSERT_EQ(IniDeleteVariable(h_, "s", row.deleted), 0u);
    std::string want = text;
    const size_t line = want.find(std::string(row.deleted) + "=");
    want.erase(line, want.find('\n', line) + 1 - line);
    EXPECT_EQ(File(), want);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniUtilBlockTest, testing::ValuesIn(kBlockRows),
                         [](const testing::TestParamInfo<BlockRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

// ------------------------------------------------------------
// A file far larger than the read buffers (a few thousand sections, lines of
// many lengths, CR LF sections, one line longer than a block): lookups,
// enumerations, the exact stream positions of the searches, and changes,
// each compared with what the plain text says.

constexpr int kSections = 2000;
constexpr int kVariables = 4;
constexpr int kLongAt = 1000;  // the section holding a line longer than a block

std::string SectionName(int s) {
    return "sec_" + std::to_string(s);
}

std::string EndOf(int s) {
    return s % 5 == 0 ? "\r\n" : "\n";
}

std::string ValueOf(int s, int v) {
    return std::string(static_cast<size_t>((s * 7 + v * 13) % 230), static_cast<char>('a' + v)) +
           std::to_string(s);
}

std::string Header(int s) {
    return "[" + SectionName(s) + "]" + EndOf(s);
}

std::string VariableLine(int s, int v) {
    return "v_" + std::to_string(v) + "=" + ValueOf(s, v) + EndOf(s);
}

const std::string kLongValue(150000, 'L');

std::string Generate() {
    std::string text = "# generated\n";
    for (int s = 0; s < kSections; ++s) {
        text += Header(s);
        if (s % 3 == 0) text += "# comment of " + SectionName(s) + EndOf(s);
        for (int v = 0; v < kVariables; ++v) text += VariableLine(s, v);
        if (s == kLongAt) text += "long=" + kLongValue + "\n";
        text += EndOf(s);
    }
    return text;
}

class IniUtilBigFileTest : public IniFixture {
  protected:
    void SetUp() override {
        IniFixture::SetUp();
        text_ = Generate();
        ASSERT_GT(text_.size(), 600000u);
    }
    // Offset of the first occurrence of `piece` at or after `from`.
    // Where `piece` stands in the file, from `from` on (file offsets are int64_t).
    int64_t At(const std::string &piece, int64_t from = 0) const {
        size_t at = text_.find(piece, static_cast<size_t>(from));
        EXPECT_NE(at, std::string::npos) << piece;
        return static_cast<int64_t>(at);
    }
    static int64_t Size(const std::string &text) { return static_cast<int64_t>(text.size()); }
    std::string text_;
};

TEST_F(IniUtilBigFileTest, LookupsFindEveryValue) {
    Open(text_);
    for (int s = 0; s < kSections; s += 97) {
        for (int v = 0; v < kVariables; ++v) {
            char *value = nullptr;
            ASSERT_EQ(IniReadVariable(h_, SectionName(s).c_str(),
                                      ("v_" + std::to_string(v)).c_str(), &value),
                      0u)
                << SectionName(s);
            EXPECT_EQ(std::string(value), ValueOf(s, v));
        }
    }
    char *value = nullptr;
    ASSERT_EQ(IniReadVariable(h_, SectionName(kLongAt).c_str(), "long", &value), 0u);
    EXPECT_EQ(std::string(value), kLongValue);
    ASSERT_EQ(IniReadVariable(h_, SectionName(kSections - 1).c_str(), "v_3", &value), 0u);
    EXPECT_EQ(std::string(value), ValueOf(kSections - 1, 3));
}

TEST_F(IniUtilBigFileTest, EnumerationsVisitEverything) {
    Open(text_);
    char name[64] = "";
    int n = 0;
    for (;; ++n) {
        ASSERT_EQ(IniNextSection(h_, n == 0 ? nullptr : name, name, sizeof name), 0u);
        if (name[0] == '\0') break;
        ASSERT_EQ(std::string(name), SectionName(n));
    }
    EXPECT_EQ(n, kSections);
    std::vector<std::string> names;
    std::string previous;
    for (;;) {
        ASSERT_EQ(IniNextVariable(h_, SectionName(kLongAt).c_str(),
                                  names.empty() ? nullptr : previous.c_str(), name, sizeof name),
                  0u);
        if (name[0] == '\0') break;
        names.push_back(previous = name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"v_0", "v_1", "v_2", "v_3", "long"}));
}

TEST_F(IniUtilBigFileTest, SearchesStandWhereTheTextSays) {
    Open(text_);
    for (int s : {3, 500, kLongAt, kLongAt + 1, kSections - 1}) {
        SCOPED_TRACE(SectionName(s));
        int32_t found = 0;
        int64_t offset = -1;
        ASSERT_EQ(IniFindSection(h_, nullptr, &found, &offset), 0u);
        ASSERT_EQ(IniFindSection(h_, SectionName(s).c_str(), &found, &offset), 0u);
        ASSERT_EQ(found, 1);
        const int64_t header = At(Header(s));
        EXPECT_EQ(offset, header);
        EXPECT_EQ(ftello(h_->file), header + static_cast<int64_t>(Header(s).size()));
        char *value = nullptr;
        ASSERT_EQ(IniFindVariable(h_, "v_2", &found, &value), 0u);
        ASSERT_EQ(found, 1);
        const int64_t line = At(VariableLine(s, 2), header);
        EXPECT_EQ(ftello(h_->file), line);
        // A miss stands after the section's last variable line.
        ASSERT_EQ(IniFindVariable(h_, "none", &found, &value), 0u);
        ASSERT_EQ(found, 0);
        int64_t after = At(VariableLine(s, 3), header) + Size(VariableLine(s, 3));
        if (s == kLongAt) after = At("long=", header) + 5 + Size(kLongValue) + 1;
        EXPECT_EQ(ftello(h_->file), after);
        // The entry reader goes on from there: the section is over.
        char n[16] = "keep", v[16] = "keep";
        ASSERT_EQ(IniNextEntry(h_, n, sizeof n, v, sizeof v), 0u);
        EXPECT_STREQ(n, "keep");
    }
}

TEST_F(IniUtilBigFileTest, ChangesKeepEveryOtherByte) {
    Open(text_, 1);
    std::string want = text_;
    // Replace a variable far into the file.
    const int s = 1500;
    ASSERT_EQ(IniWriteVariable(h_, SectionName(s).c_str(), "v_1", "new value"), 0u);
    auto at = static_cast<size_t>(At(VariableLine(s, 1), At(Header(s))));
    want.replace(at, VariableLine(s, 1).size(), "v_1=new value\n");
    ASSERT_EQ(File(), want);
    // A new name after the long line.
    ASSERT_EQ(IniWriteVariable(h_, SectionName(kLongAt).c_str(), "added", "1"), 0u);
    at = want.find("long=" + kLongValue + "\n") + 5 + kLongValue.size() + 1;
    want.insert(at, "added=1\n");
    ASSERT_EQ(File(), want);
    // Delete the long line and a whole late section.
    ASSERT_EQ(IniDeleteVariable(h_, SectionName(kLongAt).c_str(), "long"), 0u);
    want.erase(want.find("long=" + kLongValue + "\n"), 5 + kLongValue.size() + 1);
    ASSERT_EQ(File(), want);
    ASSERT_EQ(IniDeleteSection(h_, SectionName(1998).c_str()), 0u);
    const size_t from = want.find(Header(1998)), to = want.find(Header(1999));
    want.erase(from, to - from);
    EXPECT_EQ(File(), want);
}

}  // namespace
