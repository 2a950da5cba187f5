// The support operations: the exact stream positions of the section and
// variable searches (which the changes rely on), the entry reader with its
// buffer sizes, the line reader, the quote stripper, and the line deletion
// and insertion at the stream's position.
#include <cerrno>
#include <cstdio>
#include <string>

#include "tests/ini/ini_fixture.h"

namespace {

using hctest::IniTest;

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

class Find : public IniTest, public testing::WithParamInterface<FindRow> {};

TEST_P(Find, FoundValueAndPosition) {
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

INSTANTIATE_TEST_SUITE_P(Iniutil, Find, testing::ValuesIn(kFinds),
                         [](const testing::TestParamInfo<FindRow> &info) {
                             return std::string(info.param.label);
                         });

TEST_F(IniTest, FindSectionOffsetsAndPositions) {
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

TEST_F(IniTest, FindSectionStopsAtAnInvalidHeader) {
    Open("a=1\n[ab\n[s]\n");
    int32_t found = -1;
    int64_t offset = -1;
    EXPECT_EQ(IniFindSection(h_, "s", &found, &offset), 0x17140004u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(Reports(), "17040004 Invalid line in ini file: [ab");
}

TEST_F(IniTest, NextEntryNamesValuesAndSizes) {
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

TEST_F(IniTest, NextEntryInvalidLineIsReadAndReported) {
    Open("[s]\nnonsense\na=1\n", 0, 0);
    ASSERT_EQ(IniFindSection(h_, "s", nullptr, nullptr), 0u);
    char name[16] = "", value[16] = "";
    EXPECT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0x17040004u);
    EXPECT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "a");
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

class ReadLine : public testing::TestWithParam<ReadLineRow> {};

TEST_P(ReadLine, Lines) {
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

INSTANTIATE_TEST_SUITE_P(Iniutil, ReadLine, testing::ValuesIn(kReadLines),
                         [](const testing::TestParamInfo<ReadLineRow> &info) {
                             return std::string(info.param.label);
                         });

TEST(ReadLineRetry, RefusedLineCanBeReadWithALargerBuffer) {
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

TEST(StripQuotes, Table) {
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

TEST_F(IniTest, DeleteLineAtThePosition) {
    Open("[s]\na=" + std::string(5000, 'x') + "\nb=2\n", 1);
    ASSERT_EQ(fseeko(h_->file, 4, SEEK_SET), 0);
    ASSERT_EQ(IniDeleteLine(h_), 0u);
    EXPECT_EQ(File(), "[s]\nb=2\n");
    EXPECT_EQ(ftello(h_->file), 4);
    // Inside a line: the next line goes.
    Open("[s]\na=1\nb=2\nc=3\n", 1);
    ASSERT_EQ(fseeko(h_->file, 5, SEEK_SET), 0);
    ASSERT_EQ(IniDeleteLine(h_), 0u);
    EXPECT_EQ(File(), "[s]\na=1\nc=3\n");
    // At the end nothing changes.
    ASSERT_EQ(fseeko(h_->file, 0, SEEK_END), 0);
    ASSERT_EQ(IniDeleteLine(h_), 0u);
    EXPECT_EQ(File(), "[s]\na=1\nc=3\n");
    // CR LF goes with its line.
    Open("[s]\r\na=1\r\nb=2\r\n", 1);
    ASSERT_EQ(fseeko(h_->file, 5, SEEK_SET), 0);
    ASSERT_EQ(IniDeleteLine(h_), 0u);
    EXPECT_EQ(File(), "[s]\r\nb=2\r\n");
}

TEST_F(IniTest, InsertLineAtThePosition) {
    Open("[s]\na=1\n", 1);
    ASSERT_EQ(fseeko(h_->file, 4, SEEK_SET), 0);
    ASSERT_EQ(IniInsertLine(h_, "x", "9"), 0u);
    EXPECT_EQ(File(), "[s]\nx=9\na=1\n");
    EXPECT_EQ(ftello(h_->file), 4);
    // After a last line without a line end: the line end comes first.
    Open("[s]\na=1", 1);
    ASSERT_EQ(fseeko(h_->file, 0, SEEK_END), 0);
    ASSERT_EQ(IniInsertLine(h_, "y", "2"), 0u);
    EXPECT_EQ(File(), "[s]\na=1\ny=2\n");
    EXPECT_EQ(ftello(h_->file), 8);
    // A line that would not read back is refused.
    EXPECT_EQ(IniInsertLine(h_, "a=b", "1"), 0x17140004u);
    EXPECT_EQ(IniInsertLine(h_, "a", nullptr), 0x17180001u);
    EXPECT_EQ(File(), "[s]\na=1\ny=2\n");
}

}  // namespace
