// SPDX-License-Identifier: MIT
// Reading ini files: opening and closing, the example file, the format's edge
// cases (blanks, tabs, CR LF, '=' and '#' in values, long lines, invalid
// lines), the three enumerations, every failure with its text and reporting
// rule, and enumerations that need no memory (the memory failures of open
// and lookup are rows of the allocation sweep).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/ini/ini_fixture.h"
#include "tests/support/failalloc.h"

namespace {

using hctest::IniFixture;

class IniTest : public IniFixture {};
using hctest::kExample;
using hctest::kMark;
using hctest::ReadFile;
using hctest::WriteFile;

// Replaces every "%p" in `text` by `path`.
std::string WithPath(std::string text, const std::string &path) {
    for (size_t at; (at = text.find("%p")) != std::string::npos;) text.replace(at, 2, path);
    return text;
}

// ---------------------------------------------------------------- lookups

struct LookupRow {
    const char *label;
    const char *file;
    const char *section;  // nullptr: the unnamed section
    const char *name;
    ErrorCode rc;         // as returned, mark included
    const char *value;    // expected value when rc is 0
    const char *reports;  // "code text | ..." with %p for the path
};

// clang-format off
const LookupRow kLookups[] = {
    {"ExampleTop", kExample, nullptr, "top", 0, "1", ""},
    {"ExampleName", kExample, "device", "name", 0, "plotter", ""},
    {"ExampleSpeedIsNotSpeedBlank", kExample, "device", "speed", 0x17140003, nullptr,
     "17040003 Variable 'speed' not found in section [device] of the ini file %p"},
    {"ExampleSpeedBlankKeepsBlank", kExample, "device", "speed ", 0, " 2", ""},
    {"ExampleEmptyValue", kExample, "device", "mode", 0, "", ""},
    {"ExampleUnnamedHasNoSpeed", kExample, nullptr, "speed ", 0x17140003, nullptr,
     "17040003 Variable 'speed ' not found in section [(unnamed)] of the ini file %p"},
    {"ExampleMissingSection", kExample, "printer", "x", 0x17140002, nullptr,
     "17040002 Section [printer] not found in ini file %p"},
    {"ExampleCommentIsNoVariable", kExample, nullptr, "# settings", 0x17140003, nullptr,
     "17040003 Variable '# settings' not found in section [(unnamed)] of the ini file %p"},
    {"FurtherEqualsBelongToValue", "[s]\na=b=c\n", "s", "a", 0, "b=c", ""},
    {"HashAfterTextStaysInValue", "[s]\ncolor=red # main\n", "s", "color", 0, "red # main", ""},
    {"TrailingBlanksStay", "[s]\nx=1  \n", "s", "x", 0, "1  ", ""},
    {"CrLfReadsLikeLf", "[s]\r\nx=1\r\ny=2\r\n", "s", "y", 0, "2", ""},
    {"LoneCrCutsTheLine", "[s]\nx=1\rjunk\n", "s", "x", 0, "1", ""},
    {"LeadingBlanksSkipped", "  [s]\n   x=1\n", "s", "x", 0, "1", ""},
    {"TabIsNoBlank", "[s]\n\tx=1\n", "s", "\tx", 0, "1", ""},
    {"TabbedNameIsOtherName", "[s]\n\tx=1\n", "s", "x", 0x17140003, nullptr,
     "17040003 Variable 'x' not found in section [s] of the ini file %p"},
    {"TextAfterBracketIgnored", "[s] old\nx=1\n", "s", "x", 0, "1", ""},
    {"BlanksInHeaderName", "[ s ]\nx=1\n", " s ", "x", 0, "1", ""},
    {"NamesAreCaseSensitive", "[S]\nx=1\n", "s", "x", 0x17140002, nullptr,
     "17040002 Section [s] not found in ini file %p"},
    {"LastDefinitionWins", "[s]\nx=1\ny=0\nx=2\n", "s", "x", 0, "2", ""},
    {"SectionEndsAtNextHeader", "[s]\n[t]\nx=1\n", "s", "x", 0x17140003, nullptr,
     "17040003 Variable 'x' not found in section [s] of the ini file %p"},
    {"LastLineWithoutLineEnd", "[s]\nx=1", "s", "x", 0, "1", ""},
    {"EmptyName", "[s]\n=5\n", "s", "", 0, "5", ""},
    {"HeaderWithoutBracketFailsSectionSearch", "[abc\n[s]\nx=1\n", "s", "x", 0x17140004, nullptr,
     "17040004 Invalid line in ini file: [abc"},
    {"HeaderWithoutBracketEndsVariableSearch", "[s]\nx=1\n[abc\nx=2\n", "s", "x", 0, "1", ""},
    {"TabbedHeaderFailsVariableSearch", "[s]\n\t[sec]\nx=1\n", "s", "x", 0x17140004, nullptr,
     "17040004 Invalid line in ini file: \t[sec]"},
    {"TabbedHeaderPassedBySectionSearch", "[s]\n\t[sec]\n[t]\nx=1\n", "t", "x", 0, "1", ""},
    {"LineWithoutEqualsFails", "[s]\nnonsense\nx=1\n", "s", "x", 0x17140004, nullptr,
     "17040004 Invalid line in ini file: nonsense"},
    {"EmptyFile", "", nullptr, "x", 0x17140003, nullptr,
     "17040003 Variable 'x' not found in section [(unnamed)] of the ini file %p"},
};
// clang-format on

void PrintTo(const LookupRow &row, std::ostream *os) {
    *os << row.label;
}

class IniLookupTest : public IniFixture, public testing::WithParamInterface<LookupRow> {};

TEST_P(IniLookupTest, ValueCodeAndReports) {
    const LookupRow &row = GetParam();
    Open(row.file);
    char *value = nullptr;
    ErrorCode rc = IniReadVariable(h_, row.section, row.name, &value);
    EXPECT_EQ(rc, row.rc);
    if (row.rc == 0) {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::string(value), row.value);
        EXPECT_EQ(value, h_->buffer);
    } else {
        EXPECT_EQ(value, nullptr);
    }
    EXPECT_EQ(Reports(), WithPath(row.reports, path_));
}

INSTANTIATE_TEST_SUITE_P(Rows, IniLookupTest, testing::ValuesIn(kLookups),
                         [](const testing::TestParamInfo<LookupRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST_F(IniTest, WithoutReportTheSameCodesComeBackUnshown) {
    Open(kExample, 0, 0);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h_, "printer", "x", &value), 0x17040002u);
    EXPECT_EQ(IniReadVariable(h_, "device", "speed", &value), 0x17040003u);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(Reports(), "");
    Open("[abc\n", 0, 0);
    EXPECT_EQ(IniReadVariable(h_, "s", "x", &value), 0x17040004u);
    EXPECT_EQ(Reports(), "");
}

TEST_F(IniTest, LongLinesAreReadWhole) {
    // A 4351-character piece would end right before "y=2".
    const std::string value = std::string(4349, 'a') + "y=2";
    const std::string huge(100000, 'v');
    Open("[s]\nx=" + value + "\nbig=" + huge + "\n");
    char *got = nullptr;
    ASSERT_EQ(IniReadVariable(h_, "s", "x", &got), 0u);
    EXPECT_EQ(std::string(got), value);
    EXPECT_EQ(IniReadVariable(h_, "s", "y", &got), 0x17140003u);
    ASSERT_EQ(IniReadVariable(h_, "s", "big", &got), 0u);
    EXPECT_EQ(std::string(got), huge);
    EXPECT_GE(h_->capacity, static_cast<int32_t>(huge.size() + 1));
}

TEST_F(IniTest, LongHeaderAndNameAreWhole) {
    const std::string section(6000, 's');
    const std::string name(5000, 'n');
    Open("[" + section + "]\n" + name + "=1\n");
    char *got = nullptr;
    ASSERT_EQ(IniReadVariable(h_, section.c_str(), name.c_str(), &got), 0u);
    EXPECT_STREQ(got, "1");
}

TEST_F(IniTest, ValueStaysUntilTheNextLookup) {
    Open("[s]\nx=1\ny=2\n");
    char *x = nullptr, *y = nullptr;
    ASSERT_EQ(IniReadVariable(h_, "s", "x", &x), 0u);
    EXPECT_STREQ(x, "1");
    ASSERT_EQ(IniReadVariable(h_, "s", "y", &y), 0u);
    EXPECT_STREQ(x, "2");  // the same buffer
}

// ------------------------------------------------------------ open, close

TEST_F(IniTest, OpenFillsEveryField) {
    Open(kExample, 0, 1);
    EXPECT_EQ(std::string(h_->path), path_);
    EXPECT_NE(h_->file, nullptr);
    EXPECT_NE(h_->buffer, nullptr);
    EXPECT_EQ(h_->capacity, 4352);
    EXPECT_EQ(h_->lines, 0);
    EXPECT_EQ(h_->report, 1);
    EXPECT_EQ(h_->mark, 0);
}

TEST_F(IniTest, ReadingAMissingFileLeavesNoHandle) {
    IniFile sentinel{};
    IniFile *h = &sentinel;
    EXPECT_EQ(IniOpen(&h, (dir_ + "/missing.ini").c_str(), 0, 1), 0u);
    EXPECT_EQ(h, &sentinel);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.ini"));
    EXPECT_EQ(Reports(), "");
}

TEST_F(IniTest, UpdateCreatesAMissingFileEmpty) {
    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 1, 1), 0u);
    ASSERT_NE(h_, nullptr);
    EXPECT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(File(), "");
}

TEST_F(IniTest, UpdateKeepsAnExistingFile) {
    Open(kExample, 1);
    EXPECT_EQ(File(), kExample);
}

TEST_F(IniTest, DirectoryIsRefusedEitherWay) {
    for (int update : {0, 1}) {
        IniFile *h = nullptr;
        EXPECT_EQ(IniOpen(&h, dir_.c_str(), update, 0), 0x17140007u);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(Reports(), WithPath("17040007 Specified ini file '%p' is a directory | "
                                  "17040007 Specified ini file '%p' is a directory",
                                  dir_));
}

TEST_F(IniTest, UpdateRefusesAFileWithoutOwnerWrite) {
    // Group and others may write: only the owner-write bit counts.
    WriteFile(path_, kExample);
    ASSERT_EQ(chmod(path_.c_str(), 0466), 0);
    IniFile *h = nullptr;
    EXPECT_EQ(IniOpen(&h, path_.c_str(), 1, 0), 0x00140015u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Reports(), "00040015 Cannot write " + path_);
    EXPECT_EQ(File(), kExample);
    // Reading is still allowed.
    EXPECT_EQ(IniOpen(&h, path_.c_str(), 0, 0), 0u);
    ASSERT_NE(h, nullptr);
    IniClose(&h);
}

TEST_F(IniTest, UpdateThatCannotCreateFails) {
    const std::string path = dir_ + "/no/such/dir.ini";
    IniFile *h = nullptr;
    EXPECT_EQ(IniOpen(&h, path.c_str(), 1, 0), 0x00140011u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Reports(), "00040011 Cannot open " + path);
}

TEST_F(IniTest, CloseReportsALostWriteOfAnUpdateStream) {
    // What a program wrote through the stream of an update handle and the
    // close could not flush is reported; the handle goes all the same.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    IniFile *h = nullptr;
    ASSERT_EQ(IniOpen(&h, "/dev/full", 1, 0), 0u);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(fputs("[s]\n", h->file), 0);
    EXPECT_EQ(IniClose(&h), 0x00140015u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Reports(), "00040015 Cannot write /dev/full");
}

TEST_F(IniTest, CloseReleasesOnceAndRefusesNothing) {
    Open(kExample);
    EXPECT_EQ(IniClose(&h_), 0u);
    EXPECT_EQ(h_, nullptr);
    EXPECT_EQ(Reports(), "");
    EXPECT_EQ(IniClose(&h_), 0x17180001u);
    EXPECT_EQ(IniClose(nullptr), 0x17180001u);
    EXPECT_EQ(Reports(),
              "17080001 Internal error in INI module | "
              "17080001 Internal error in INI module");
}

TEST_F(IniTest, EveryOperationRefusesANullHandle) {
    char out[64];
    char *value = nullptr;
    int32_t found;
    int64_t offset;
    const ErrorCode kInternal = 0x17180001u;
    EXPECT_EQ(IniReadVariable(nullptr, "s", "x", &value), kInternal);
    EXPECT_EQ(IniNextSection(nullptr, nullptr, out, sizeof out), kInternal);
    EXPECT_EQ(IniNextSectionOfKind(nullptr, "k", nullptr, out, sizeof out), kInternal);
    EXPECT_EQ(IniNextVariable(nullptr, "s", nullptr, out, sizeof out), kInternal);
    EXPECT_EQ(IniNextVariableName(nullptr, out, sizeof out), kInternal);
    EXPECT_EQ(IniWriteVariable(nullptr, "s", "x", "1"), kInternal);
    EXPECT_EQ(IniDeleteVariable(nullptr, "s", "x"), kInternal);
    EXPECT_EQ(IniDeleteSection(nullptr, "s"), kInternal);
    EXPECT_EQ(IniFindSection(nullptr, "s", &found, &offset), kInternal);
    EXPECT_EQ(IniFindVariable(nullptr, "x", &found, &value), kInternal);
    EXPECT_EQ(IniNextEntry(nullptr, out, sizeof out, out, sizeof out), kInternal);
    EXPECT_EQ(IniDeleteLine(nullptr), kInternal);
    EXPECT_EQ(IniInsertLine(nullptr, "x", "1"), kInternal);
    EXPECT_EQ(log_.reports().size(), 13u);
    for (const auto &r : log_.reports()) EXPECT_EQ(r.code, 0x17080001u);
}

// ------------------------------------------------------------ enumerations

// Calls `next(previous, out)` until it yields an empty name or fails; the
// names, then "rc=<code>" when a call failed.
template <typename Next>
std::vector<std::string> Enumerate(Next next, int limit = 50) {
    std::vector<std::string> names;
    std::string previous;
    bool first = true;
    for (int i = 0; i < limit; ++i) {
        char out[256] = "junk";
        ErrorCode rc = next(first ? nullptr : previous.c_str(), out);
        first = false;
        if (rc != 0) {
            char code[32];
            snprintf(code, sizeof code, "rc=%08X", rc);
            names.push_back(code);
            break;
        }
        if (out[0] == '\0') break;
        names.push_back(out);
        previous = out;
    }
    return names;
}

using Names = std::vector<std::string>;

TEST_F(IniTest, SectionsOfTheExample) {
    Open(kExample);
    auto next = [&](const char *prev, char *out) { return IniNextSection(h_, prev, out, 256); };
    EXPECT_EQ(Enumerate(next), (Names{"device", "device"}));
    // An empty previous starts over as well.
    char out[256];
    ASSERT_EQ(IniNextSection(h_, "", out, sizeof out), 0u);
    EXPECT_STREQ(out, "device");
}

// clang-format off
struct SectionRow {
    const char *label;
    const char *file;
    Names names;
};
const SectionRow kSectionRows[] = {
    {"Empty", "", {}},
    {"OnlyUnnamed", "x=1\n", {}},
    {"AfterUnnamed", "x=1\n[a]\ny=2\n\n[b]\n", {"a", "b"}},
    {"ThreeEqual", "[a]\n[a]\n[a]\n", {"a", "a", "a"}},
    {"CrLf", "[a]\r\nx=1\r\n[b]\r\n", {"a", "b"}},
    {"Indented", "  [a]\n\t[b]\n", {"a"}},
    {"EmptyName", "[]\n[b]\n", {}},  // an empty name reads as the end
    {"InvalidHeader", "[a]\n[b\n[c]\n", {"a", "rc=17140004"}},
};
// clang-format on

void PrintTo(const SectionRow &row, std::ostream *os) {
    *os << row.label;
}

class IniSectionsTest : public IniFixture, public testing::WithParamInterface<SectionRow> {};

TEST_P(IniSectionsTest, Enumeration) {
    Open(GetParam().file);
    auto next = [&](const char *prev, char *out) { return IniNextSection(h_, prev, out, 256); };
    EXPECT_EQ(Enumerate(next), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniSectionsTest, testing::ValuesIn(kSectionRows),
                         [](const testing::TestParamInfo<SectionRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST_F(IniTest, SectionNameMustFitTheBuffer) {
    Open("[device]\n");
    char out[8] = "junk";
    EXPECT_EQ(IniNextSection(h_, nullptr, out, 6), 0x17140005u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Reports(), "17040005 Not enough space in supplied buffer");
    EXPECT_EQ(IniNextSection(h_, nullptr, out, 7), 0u);
    EXPECT_STREQ(out, "device");
    EXPECT_EQ(IniNextSection(h_, nullptr, out, 0), 0x17140005u);
    // Going on, too.
    Open("[a]\n[device]\n");
    ASSERT_EQ(IniNextSection(h_, nullptr, out, 6), 0u);
    EXPECT_EQ(IniNextSection(h_, "a", out, 6), 0x17140005u);
    EXPECT_STREQ(out, "");
}

TEST_F(IniTest, UnknownPreviousSectionFails) {
    Open(kExample);
    char out[64];
    EXPECT_EQ(IniNextSection(h_, "printer", out, sizeof out), 0x17140002u);
    EXPECT_EQ(Reports(), "17040002 Section [printer] not found in ini file " + path_);
}

TEST_F(IniTest, SectionsOfOneKind) {
    Open("[pen,1]\n[paper]\n[pen]\n[penx,3]\n[pen,2]\n[pen,]\n");
    auto kind = [&](const char *k) {
        return Enumerate([&](const char *prev, char *out) {
            return IniNextSectionOfKind(h_, k, prev, out, 256);
        });
    };
    EXPECT_EQ(kind("pen"), (Names{"pen,1", "pen,2", "pen,"}));
    EXPECT_EQ(kind("paper"), Names{});
    EXPECT_EQ(kind(nullptr), (Names{"pen,1", "paper", "pen", "penx,3", "pen,2", "pen,"}));
}

TEST_F(IniTest, KindEnumerationOnlyRestartsOnNull) {
    Open("[pen,1]\n[pen,2]\n");
    char out[64];
    // An empty previous is a section with an empty name, which is missing.
    EXPECT_EQ(IniNextSectionOfKind(h_, "pen", "", out, sizeof out), 0x17140002u);
    EXPECT_EQ(IniNextSectionOfKind(h_, "pen", nullptr, out, sizeof out), 0u);
    EXPECT_STREQ(out, "pen,1");
}

TEST_F(IniTest, VariablesOfTheExample) {
    Open(kExample);
    auto vars = [&](const char *section) {
        return Enumerate([&](const char *prev, char *out) {
            return IniNextVariable(h_, section, prev, out, 256);
        });
    };
    EXPECT_EQ(vars("device"), (Names{"speed ", "name"}));
    EXPECT_EQ(vars(nullptr), (Names{"top"}));
    EXPECT_EQ(vars("printer"), (Names{"rc=17140002"}));
}

// clang-format off
const SectionRow kVariableRows[] = {
    {"Duplicates", "[s]\na=1\nb=2\na=3\n", {"a", "b", "a"}},
    {"CommentsAndBlanks", "[s]\n# c\n\na=1\n  \nb=2\n[t]\nc=3\n", {"a", "b"}},
    {"BlankValuesSkipped", "[s]\na= \t\nb=2\nc=\n", {"b"}},
    {"CrLf", "[s]\r\na=1\r\nb=\r\nc=3\r\n", {"a", "c"}},
    {"InvalidLineFails", "[s]\na=1\n\t[x]\nb=2\n", {"a", "rc=17140004"}},
    {"EmptySection", "[s]\n[t]\na=1\n", {}},
    {"LongLinesWhole", "[s]\na=1\nb=" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                       "\nc=3\n", {"a", "b", "c"}},
};
// clang-format on

class IniVariablesTest : public IniFixture, public testing::WithParamInterface<SectionRow> {};

TEST_P(IniVariablesTest, Enumeration) {
    Open(GetParam().file);
    auto next = [&](const char *prev, char *out) {
        return IniNextVariable(h_, "s", prev, out, 256);
    };
    EXPECT_EQ(Enumerate(next), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniVariablesTest, testing::ValuesIn(kVariableRows),
                         [](const testing::TestParamInfo<SectionRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST_F(IniTest, VariableEnumerationOverVeryLongLines) {
    // A line far longer than any piece buffer between two variables.
    Open("[s]\na=1\nlong=" + std::string(20000, 'z') + "\nb=2\n");
    auto next = [&](const char *prev, char *out) {
        return IniNextVariable(h_, "s", prev, out, 256);
    };
    EXPECT_EQ(Enumerate(next), (Names{"a", "long", "b"}));
}

TEST_F(IniTest, VariableEnumerationFailures) {
    Open("[s]\nname=1\nother=2\n");
    char out[4];
    EXPECT_EQ(IniNextVariable(h_, "s", nullptr, out, sizeof out), 0x17140005u);
    EXPECT_EQ(IniNextVariable(h_, "s", "gone", out, sizeof out), 0x17140003u);
    EXPECT_EQ(Reports(),
              "17040005 Not enough space in supplied buffer | "
              "17040003 Variable 'gone' not found in section [s] of the ini file " +
                  path_);
}

// Going on, an enumeration counts the lines between the header and the
// variable returned, blank and comment lines too, and a name that does not
// fit is reported as on the first call.
TEST_F(IniTest, VariableEnumerationCountsLinesAndReportsGoingOn) {
    Open("[s]\n# c\na=1\n\nb=2\nlonger=3\n");
    char out[4];
    ASSERT_EQ(IniNextVariable(h_, "s", nullptr, out, sizeof out), 0u);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(h_->lines, 1);
    ASSERT_EQ(IniNextVariable(h_, "s", out, out, sizeof out), 0u);
    EXPECT_STREQ(out, "b");
    EXPECT_EQ(h_->lines, 3);
    EXPECT_EQ(IniNextVariable(h_, "s", "b", out, sizeof out), 0x17140005u);
    EXPECT_EQ(Reports(), "17040005 Not enough space in supplied buffer");
}

TEST_F(IniTest, NextVariableNameReadsOnAndCountsLines) {
    Open("[s]\n# c\na=1\nb=\n\nc=3\n[t]\nd=4\n");
    int32_t found;
    int64_t offset;
    ASSERT_EQ(IniFindSection(h_, "s", &found, &offset), 0u);
    char out[64];
    ASSERT_EQ(IniNextVariableName(h_, out, sizeof out), 0u);
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(h_->lines, 2);
    ASSERT_EQ(IniNextVariableName(h_, out, sizeof out), 0u);
    EXPECT_STREQ(out, "c");
    EXPECT_EQ(h_->lines, 5);
    ASSERT_EQ(IniNextVariableName(h_, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");  // the header of t ends the section
    ASSERT_EQ(IniNextVariableName(h_, out, sizeof out), 0u);
    EXPECT_STREQ(out, "d");
}

// The section enumerations leave the stream's own position alone, yet the
// operations that read on from the stream go on after the header returned;
// once the stream is moved (by a change, or by the program) they go on from
// there.
TEST_F(IniTest, ReadingOnAfterASectionEnumeration) {
    Open("[s]\na=1\n[t]\nb=2\nc=3\n", 1);
    char out[64];
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    ASSERT_EQ(IniNextSection(h_, out, out, sizeof out), 0u);
    EXPECT_STREQ(out, "t");
    char name[64], value[64];
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "b");
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);  // after "[s]" again
    ASSERT_EQ(IniWriteVariable(h_, "t", "c", "4"), 0u);           // stands at "c=4" now
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "c");
    EXPECT_STREQ(value, "4");
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    ASSERT_EQ(fseeko(h_->file, 12, SEEK_SET), 0);  // at "b=2"
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
    EXPECT_STREQ(name, "b");
}

// A change made through the handle itself between two calls of a section
// enumeration: the next call reads the file as it now is.
TEST_F(IniTest, EnumerationGoesOnAfterAChangeOnTheHandle) {
    Open("[a]\nx=1\n[b]\ny=2\n", 1);
    char out[64];
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    EXPECT_STREQ(out, "a");
    ASSERT_EQ(IniWriteVariable(h_, "a", "x", "a value longer than the one before"), 0u);
    ASSERT_EQ(IniNextSection(h_, out, out, sizeof out), 0u);
    EXPECT_STREQ(out, "b");
    ASSERT_EQ(IniNextSection(h_, out, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
}

// A section another handle removed or added since an enumeration began is
// gone or there when the enumeration starts again, though the handle still
// keeps the block that held the old file.
TEST_F(IniTest, RestartedEnumerationSeesAnotherHandlesChange) {
    Open("[a]\n[b]\n[c]\n");
    auto next = [&](const char *prev, char *out) { return IniNextSection(h_, prev, out, 256); };
    char out[64];
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    EXPECT_STREQ(out, "a");
    IniFile *other = nullptr;
    ASSERT_EQ(IniOpen(&other, path_.c_str(), 1, 1), 0u);
    ASSERT_EQ(IniWriteVariable(other, "d", "x", "1"), 0u);
    ASSERT_EQ(IniDeleteSection(other, "b"), 0u);
    IniClose(&other);
    EXPECT_EQ(Enumerate(next), (Names{"a", "c", "d"}));
}

// Another handle changes the file between two calls of an enumeration of
// sections that spans several blocks: each call returns a section of the
// file as it was or as it is, whole, and the enumeration ends without a
// failure; one that has come to the old end goes on into what was added.
struct ChangeRow {
    const char *label;
    // Changes the file at `path`, which holds `text`.
    std::function<ErrorCode(const std::string &path, const std::string &text)> change;
    bool grown;  // the section added at the end is listed
    int at;      // the section returned last before the change
};

class IniChangeBetweenCallsTest : public IniFixture,
                                  public testing::WithParamInterface<ChangeRow> {};

void PrintTo(const ChangeRow &row, std::ostream *os) {
    *os << row.label;
}

std::string Section(int s) {
    return "sec" + std::to_string(s);
}

// Sets `name` in `section` through a handle of its own.
ErrorCode SetThrough(const std::string &path, const char *section, const char *name,
                     const char *value) {
    IniFile *other = nullptr;
    ErrorCode rc = IniOpen(&other, path.c_str(), 1, 1);
    if (rc == 0) rc = IniWriteVariable(other, section, name, value);
    if (other != nullptr) IniClose(&other);
    return rc;
}

TEST_P(IniChangeBetweenCallsTest, EnumerationStaysWhole) {
    std::string text;
    // Every line ends with "[b]\n": a place that starts a line before the
    // change and stands 4 bytes further on after it would read "[b]".
    for (int s = 0; s < 4000; ++s) text += "[" + Section(s) + "] [b]\nkey=[b]\n";
    Open(text);
    std::vector<std::string> names;
    char out[64] = "";
    // Some way into the file, then the change, then on to the end.
    const int at = GetParam().at;
    for (int i = 0; i <= at; ++i) {
        ASSERT_EQ(IniNextSection(h_, i == 0 ? nullptr : out, out, sizeof out), 0u);
        names.push_back(out);
    }
    ASSERT_EQ(GetParam().change(path_, text), 0u);
    for (int i = 0; i < 10000 && out[0] != '\0'; ++i) {
        ASSERT_EQ(IniNextSection(h_, out, out, sizeof out), 0u);
        if (out[0] != '\0') names.push_back(out);
    }
    ASSERT_EQ(out[0], '\0');
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &n = names[i];
        ASSERT_TRUE(n == "new" || (n.rfind("sec", 0) == 0 && n.size() > 3 &&
                                   n.find_first_not_of("0123456789", 3) == std::string::npos))
            << i << ": " << n;
        if (i <= static_cast<size_t>(at)) {
            EXPECT_EQ(n, Section(static_cast<int>(i)));
        }
    }
    EXPECT_EQ(names.back() == "new", GetParam().grown);
    EXPECT_EQ(Reports(), "");
}

// clang-format off
const ChangeRow kChangeRows[] = {
    // Every line after the first section moves by 4 bytes.
    {"LinesMoved", [](const std::string &path, const std::string &) {
         return SetThrough(path, "sec0", "key", "[b]abcd"); }, false, 2000},
    {"Shrank", [](const std::string &path, const std::string &text) {
         hctest::WriteFile(path, text.substr(0, text.find("[sec2500]")));
         return ErrorCode{0}; }, false, 2000},
    // From the block that ends with the file.
    {"Grew", [](const std::string &path, const std::string &) {
         return SetThrough(path, "new", "x", "1"); }, true, 3500},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, IniChangeBetweenCallsTest, testing::ValuesIn(kChangeRows),
                         [](const testing::TestParamInfo<ChangeRow> &param_info) {
                             return std::string(param_info.param.label);
                         });

// A small file is read to its end as it is at the lookup, whatever its size
// was when the handle opened it: grown through another handle or by another
// program, or rewritten to the same size with other text.
TEST_F(IniTest, LookupReadsTheFileAsItIsNowNotAsOpened) {
    struct Row {
        const char *label;
        std::function<void(const std::string &)> change;
        const char *value;  // of t.b
    };
    const Row rows[] = {
        {"GrewThroughAHandle",
         [](const std::string &path) { ASSERT_EQ(SetThrough(path, "t", "b", "2"), 0u); }, "2"},
        {"GrewByAnotherProgram",
         [](const std::string &path) { WriteFile(path, "[s]\na=1\n[t]\nb=22\n"); }, "22"},
        {"SameSizeOtherText", [](const std::string &path) { WriteFile(path, "[t]\nb=3\n"); }, "3"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        Open("[s]\na=1\n");
        row.change(path_);
        char *value = nullptr;
        ASSERT_EQ(IniReadVariable(h_, "t", "b", &value), 0u);
        EXPECT_STREQ(value, row.value);
        IniClose(&h_);
    }
    // The handle's own change, read back through it.
    Open("[s]\na=1\n", 1);
    ASSERT_EQ(IniWriteVariable(h_, "t", "b", "4"), 0u);
    char *value = nullptr;
    ASSERT_EQ(IniReadVariable(h_, "t", "b", &value), 0u);
    EXPECT_STREQ(value, "4");
    EXPECT_EQ(Reports(), "");
}

// A continuation goes on in the section it is asked for however the caller
// holds its name: the buffer of the last call holding another name now, a
// name short or too long to be kept whole.
TEST_F(IniTest, VariableEnumerationFollowsTheSectionGiven) {
    for (const std::string &stem : {std::string(), std::string(60, 'l')}) {
        Open("[" + stem + "s]\na=1\nb=2\n[" + stem + "t]\na=1\nc=3\n");
        std::string section = stem + "s";
        char out[64];
        ASSERT_EQ(IniNextVariable(h_, section.c_str(), nullptr, out, sizeof out), 0u);
        ASSERT_STREQ(out, "a");
        ASSERT_EQ(IniNextVariable(h_, section.c_str(), out, out, sizeof out), 0u);
        EXPECT_STREQ(out, "b") << stem;
        ASSERT_EQ(IniNextVariable(h_, section.c_str(), nullptr, out, sizeof out), 0u);
        section.back() = 't';  // the same bytes' place, another section
        ASSERT_EQ(IniNextVariable(h_, section.c_str(), out, out, sizeof out), 0u);
        EXPECT_STREQ(out, "c") << stem;
        EXPECT_EQ(Reports(), "");
    }
}

// A lookup between two calls of a variable enumeration reads the file
// again: the next call goes on after the variable returned last where it
// stands now (its line longer since), and fails once it is gone.
TEST_F(IniTest, VariableEnumerationAfterALookupGoesOnInPlace) {
    Open("[s]\na=1\nb=2\nc=3\nd=4\n");
    char out[64];
    char *value = nullptr;
    ASSERT_EQ(IniNextVariable(h_, "s", nullptr, out, sizeof out), 0u);
    ASSERT_STREQ(out, "a");
    ASSERT_EQ(IniReadVariable(h_, "s", out, &value), 0u);
    ASSERT_EQ(hctest::ReadFile(path_), "[s]\na=1\nb=2\nc=3\nd=4\n");
    IniFile *other = nullptr;
    ASSERT_EQ(IniOpen(&other, path_.c_str(), 1, 1), 0u);
    ASSERT_EQ(IniWriteVariable(other, "s", "a", "a much longer value"), 0u);
    ASSERT_EQ(IniNextVariable(h_, "s", "a", out, sizeof out), 0u);
    EXPECT_STREQ(out, "b");
    ASSERT_EQ(IniReadVariable(h_, "s", out, &value), 0u);
    ASSERT_EQ(IniDeleteVariable(other, "s", "b"), 0u);
    IniClose(&other);
    EXPECT_EQ(IniNextVariable(h_, "s", "b", out, sizeof out), 0x17140003u);
    EXPECT_EQ(Reports(), "17040003 Variable 'b' not found in section [s] of the ini file " + path_);
}

// A lookup reads from the top and leaves the stream where it stood, and
// with it the place of a listing of entries, which goes on after it; once
// another handle has moved the lines, the place read again stands for the
// next whole line. Both kinds of handle.
class IniLookupStreamTest : public IniFixture, public testing::WithParamInterface<int> {};

TEST_P(IniLookupStreamTest, LookupLeavesTheStreamAndTheListingsPlace) {
    Open("[s]\na=1\nb=2\nc=3\n[t]\nd=4\n", GetParam());
    char *value = nullptr;
    char name[16] = "", text[16] = "";
    ASSERT_EQ(IniReadVariable(h_, "t", "d", &value), 0u);
    EXPECT_STREQ(value, "4");
    EXPECT_EQ(ftello(h_->file), 0);
    ASSERT_EQ(IniFindSection(h_, "s", nullptr, nullptr), 0u);
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, text, sizeof text), 0u);
    ASSERT_STREQ(name, "a");
    const off_t left = ftello(h_->file);
    ASSERT_EQ(IniReadVariable(h_, "t", "d", &value), 0u);
    EXPECT_EQ(ftello(h_->file), left);
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, text, sizeof text), 0u);
    EXPECT_STREQ(name, "b");
    // "c=3" moves by 3 bytes: the place after "b=2" falls inside "b=2222".
    IniFile *other = nullptr;
    ASSERT_EQ(IniOpen(&other, path_.c_str(), 1, 1), 0u);
    ASSERT_EQ(IniWriteVariable(other, "s", "b", "2222"), 0u);
    IniClose(&other);
    ASSERT_EQ(IniReadVariable(h_, "s", "c", &value), 0u);
    EXPECT_STREQ(value, "3");
    ASSERT_EQ(IniNextEntry(h_, name, sizeof name, text, sizeof text), 0u);
    EXPECT_STREQ(name, "c");
    EXPECT_STREQ(text, "3");
    EXPECT_EQ(Reports(), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, IniLookupStreamTest, testing::Values(0, 1));

// The read system calls this process has made (/proc/self/io).
long ReadCalls() {
    const std::string io = ReadFile("/proc/self/io");
    const size_t at = io.find("syscr: ");
    return at == std::string::npos ? -1 : std::stol(io.substr(at + 7));
}

// Listing a section of 10 000 variables through IniNextVariable, or its
// entries through IniNextEntry, reads each block of the file once: a few
// reads, not one or more a call.
TEST_F(IniTest, EnumerationsReadEachBlockOnce) {
    std::string text = "[other]\nz=0\n[big]\n";
    for (int v = 0; v < 10000; ++v) text += "v" + std::to_string(v) + "=value\n";
    text += "[after]\nw=1\n";
    Open(text);
    const long blocks = static_cast<long>(text.size() / 65536) + 1;
    ASSERT_GE(ReadCalls(), 0);
    char name[64] = "", value[64];
    long before = ReadCalls();
    for (int v = 0;; ++v) {
        ASSERT_EQ(IniNextVariable(h_, "big", v == 0 ? nullptr : name, name, sizeof name), 0u);
        if (name[0] == '\0') {
            EXPECT_EQ(v, 10000);
            break;
        }
        ASSERT_EQ(name, "v" + std::to_string(v));
        ASSERT_EQ(h_->lines, v);
    }
    EXPECT_LE(ReadCalls() - before, 3 * blocks + 3);
    before = ReadCalls();
    ASSERT_EQ(IniFindSection(h_, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(IniFindSection(h_, "big", nullptr, nullptr), 0u);
    for (int v = 0;; ++v) {
        name[0] = '\0';
        ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
        if (name[0] == '\0') {
            EXPECT_EQ(v, 10000);
            break;
        }
        ASSERT_EQ(name, "v" + std::to_string(v));
    }
    EXPECT_LE(ReadCalls() - before, 3 * blocks + 3);
}

// Listing the entries of every section (IniNextSection, then IniNextEntry
// up to the next header) reads each block once as well: the header the
// section enumeration returned last is read again with the next block, so
// that its next call finds it there.
TEST_F(IniTest, EntriesOfEverySectionReadEachBlockOnce) {
    std::string text;
    for (int s = 0; s < 4000; ++s) {
        text += "[s" + std::to_string(s) + "]\n";
        for (int k = 1; k <= 4; ++k)
            text += "k" + std::to_string(k) + "=value of " + std::to_string(s) + "\n";
    }
    Open(text);
    const long blocks = static_cast<long>(text.size() / 65536) + 1;
    ASSERT_GE(ReadCalls(), 0);
    char section[64] = "", name[64], value[64];
    const long before = ReadCalls();
    int s = 0;
    for (;; ++s) {
        ASSERT_EQ(IniNextSection(h_, s == 0 ? nullptr : section, section, sizeof section), 0u);
        if (section[0] == '\0') break;
        ASSERT_EQ(section, "s" + std::to_string(s));
        for (int k = 1;; ++k) {
            name[0] = '\0';
            ASSERT_EQ(IniNextEntry(h_, name, sizeof name, value, sizeof value), 0u);
            if (name[0] == '\0') {
                ASSERT_EQ(k, 5);
                break;
            }
            ASSERT_EQ(name, "k" + std::to_string(k));
            ASSERT_EQ(value, "value of " + std::to_string(s));
        }
    }
    EXPECT_EQ(s, 4000);
    // A read a block, the end of the file read again by the two calls that
    // meet it, and the two reads of ReadCalls itself.
    EXPECT_LE(ReadCalls() - before, blocks + 4);
}

TEST_F(IniTest, InvalidHeadersInKindEnumeration) {
    // A header without ']' of another kind is passed over by the kind test,
    // but the search for the name returned last meets it on the next call.
    Open("[pen,1]\n[paper\n[pen,3]\n");
    auto next = [&](const char *prev, char *out) {
        return IniNextSectionOfKind(h_, "pen", prev, out, 256);
    };
    EXPECT_EQ(Enumerate(next), (Names{"pen,1", "pen,3", "rc=17140004"}));
    EXPECT_EQ(Reports(), "17040004 Invalid line in ini file: [paper");
    log_.Clear();
    // One of the kind fails where it is read.
    Open("[pen,1]\n[pen,2\n");
    EXPECT_EQ(Enumerate(next), (Names{"pen,1", "rc=17140004"}));
    EXPECT_EQ(Reports(), "17040004 Invalid line in ini file: [pen,2");
}

TEST_F(IniTest, ReadErrorIsNoEndOfFile) {
    // A stream whose reads fail (a directory read as a file): every reading
    // operation reports it instead of taking it for the end of the file.
    Open(kExample);
    FILE *failing = fopen(dir_.c_str(), "r");
    ASSERT_NE(failing, nullptr);
    fclose(h_->file);
    h_->file = failing;
    char *value = nullptr;
    char out[64];
    EXPECT_EQ(IniReadVariable(h_, "device", "name", &value), 0x00140013u);
    EXPECT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0x00140013u);
    EXPECT_EQ(IniNextVariable(h_, nullptr, nullptr, out, sizeof out), 0x00140013u);
    EXPECT_EQ(Reports(), "00040013 Cannot read " + path_ + " | 00040013 Cannot read " + path_ +
                             " | 00040013 Cannot read " + path_);
}

// ------------------------------------------------------ allocation failure

// The enumerations work in the handle's own buffers: they need no memory,
// so running out of it cannot make them fail.
TEST_F(IniTest, EnumerationsNeedNoMemory) {
    Open(kExample);
    CmnHandleError = nullptr;
    const struct {
        const char *label;
        std::function<ErrorCode(char *out, size_t size)> list;  // the first two names
        const char *second;
    } lists[] = {
        {"sections",
         [&](char *out, size_t size) {
             ErrorCode rc = IniNextSection(h_, nullptr, out, static_cast<int32_t>(size));
             return rc != 0 ? rc : IniNextSection(h_, out, out, static_cast<int32_t>(size));
         },
         "device"},
        {"variables",
         [&](char *out, size_t size) {
             ErrorCode rc = IniNextVariable(h_, "device", nullptr, out, static_cast<int32_t>(size));
             return rc != 0 ? rc
                            : IniNextVariable(h_, "device", out, out, static_cast<int32_t>(size));
         },
         "name"},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.label);
        char out[64];
        ErrorCode rc = 0;
        long failures = hctest::FaultLoop(
            hctest::AllocSeam(), {
                                     .prepare = {},
                                     .run = [&] { rc = l.list(out, sizeof out); },
                                     .check =
                                         [&](const hctest::FaultRun &run) {
                                             EXPECT_EQ(rc, run.failed ? CMN_ERR_NO_MEMORY : 0u);
                                             if (!run.failed) {
                                                 EXPECT_STREQ(out, l.second);
                                             }
                                         },
                                     .cleanup = {},
                                     .after = {},
                                 });
        EXPECT_EQ(failures, 0);
    }
}

// ------------------------------------ what a handle holds: block, stream, names

// A handle reads its file in a block sized to the file as opened: a few
// hundred bytes for a small one. What it reads is the file as it is now.
class IniBlockTest : public IniFixture {};

// `n` sections "s<i>" of the variables k1..k4, each value `width` bytes
// after the section's number.
std::string Numbered(int n, size_t width) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "[s" + std::to_string(i) + "]\n";
        for (int k = 1; k <= 4; ++k)
            text += "k" + std::to_string(k) + "=" + std::to_string(i) +
                    std::string(width, static_cast<char>('a' + k)) + "\n";
    }
    return text;
}

// The file is rewritten in place by another program after a first lookup
// (grown within one full block, past many, shrunk, emptied): every
// operation reads all of it and nothing beyond, lines across the end of the
// old block included.
TEST_F(IniBlockTest, FileThatGrewOrShrankSinceOpen) {
    const struct {
        const char *label;
        int sections;
        size_t width;
    } rows[] = {
        {"GrewWithinOneBlock", 60, 20},
        {"GrewPastManyBlocks", 3000, 30},
        {"Shrank", 1, 2},
        {"Emptied", 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Open(Numbered(3, 10));
        char *value = nullptr;
        ASSERT_EQ(IniReadVariable(h_, "s2", "k4", &value), 0u);
        WriteFile(path_, Numbered(row.sections, row.width));
        const std::string last = "s" + std::to_string(std::max(row.sections - 1, 0));
        const std::string want =
            std::to_string(std::max(row.sections - 1, 0)) + std::string(row.width, 'e');
        if (row.sections > 0) {
            ASSERT_EQ(IniReadVariable(h_, last.c_str(), "k4", &value), 0u);
            EXPECT_EQ(value, want);
        }
        EXPECT_EQ(IniReadVariable(h_, "s2", "k4", &value), row.sections > 2 ? 0 : 0x17140002u);
        char name[64] = "";
        int sections = 0;
        for (;; ++sections) {
            ASSERT_EQ(IniNextSection(h_, sections == 0 ? nullptr : name, name, sizeof name), 0u);
            if (name[0] == '\0') break;
            ASSERT_EQ(name, "s" + std::to_string(sections));
        }
        EXPECT_EQ(sections, row.sections);
        int variables = 0;
        for (;; ++variables) {
            ASSERT_EQ(IniNextVariable(h_, last.c_str(), variables == 0 ? nullptr : name, name,
                                      sizeof name),
                      row.sections > 0 ? 0 : 0x17140002u);
            if (row.sections == 0 || name[0] == '\0') break;
        }
        EXPECT_EQ(variables, row.sections > 0 ? 4 : 0);
        IniClose(&h_);
    }
}

// A change through a handle of a small file makes it many blocks long, and
// shorter again: the handle reads it whole after each.
TEST_F(IniBlockTest, ChangesThroughAHandleWithASmallBlock) {
    Open("[a]\nx=1\n[b]\ny=2\n", 1);
    const std::string big(200000, 'v');
    char *value = nullptr;
    ASSERT_EQ(IniReadVariable(h_, "b", "y", &value), 0u);
    ASSERT_EQ(IniWriteVariable(h_, "a", "x", big.c_str()), 0u);
    ASSERT_EQ(IniReadVariable(h_, "b", "y", &value), 0u);
    EXPECT_STREQ(value, "2");
    ASSERT_EQ(IniReadVariable(h_, "a", "x", &value), 0u);
    EXPECT_EQ(value, big);
    ASSERT_EQ(IniWriteVariable(h_, "b", "z", "3"), 0u);
    ASSERT_EQ(IniDeleteVariable(h_, "a", "x"), 0u);
    ASSERT_EQ(IniReadVariable(h_, "b", "z", &value), 0u);
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(File(), "[a]\n[b]\ny=2\nz=3\n");
    EXPECT_EQ(Reports(), "");
}

// The library reads and writes the file beside the stream: a program that
// uses the stream right after open starts at the start of the file, and the
// operations that work from the stream's position go on from where it left it.
TEST_F(IniBlockTest, StreamUsedByTheProgramRightAfterOpen) {
    Open("[s]\na=1\nb=2\n");
    EXPECT_EQ(ftello(h_->file), 0);
    char line[16];
    ASSERT_NE(fgets(line, sizeof line, h_->file), nullptr);
    EXPECT_STREQ(line, "[s]\n");
    char out[16];
    ASSERT_EQ(IniNextVariableName(h_, out, sizeof out), 0u);
    EXPECT_STREQ(out, "a");
    IniClose(&h_);

    Open("[s]\na=1\n", 1);
    ASSERT_GE(fputs("[t]\n", h_->file), 0);
    ASSERT_EQ(fflush(h_->file), 0);
    EXPECT_EQ(ftello(h_->file), 4);
    char *value = nullptr;
    ASSERT_EQ(IniReadVariable(h_, "t", "a", &value), 0u);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(File(), "[t]\na=1\n");
    EXPECT_EQ(Reports(), "");
}

// A handle opened by a relative name keeps its file and journal together
// when the program changes its working folder: the change is made beside
// the file, not where a journal's name is in the way in the new folder.
TEST_F(IniBlockTest, RelativeNameOutlivesAChangeOfWorkingFolder) {
    hctest::TempDir elsewhere("hc_ini_cwd");
    ASSERT_EQ(mkdir(elsewhere.Path("test.ini" INI_JOURNAL_SUFFIX).c_str(), 0700), 0);
    struct Back {
        std::filesystem::path was = std::filesystem::current_path();
        Back() = default;
        Back(const Back &) = delete;
        Back &operator=(const Back &) = delete;
        ~Back() { std::filesystem::current_path(was); }
    } back;
    WriteFile(path_, "[s]\na=1\n");
    std::filesystem::current_path(dir_);
    ASSERT_EQ(IniOpen(&h_, "test.ini", 1, 1), 0u);
    std::filesystem::current_path(elsewhere.path());
    EXPECT_EQ(IniWriteVariable(h_, "s", "a", "2"), 0u);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h_, "s", "a", &value), 0u);
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(File(), "[s]\na=2\n");
    EXPECT_EQ(Reports(), "");
}

}  // namespace
