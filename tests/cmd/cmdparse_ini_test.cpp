// SPDX-License-Identifier: MIT
// Options from ini sections: the entries a section adds to the option list
// (names as written, values less the blanks after the '=', later entries
// replacing earlier ones and command-line values), sections and files that
// are missing, invalid lines passed over, names and values of any length,
// the open's failures reported once, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "ini/ini.h"
#include "tests/support/reportlog.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using Entries = std::vector<std::string>;

// "name=value" per entry, in list order.
Entries Of(const OptionValue *v) {
    Entries out;
    for (; v != nullptr; v = v->next)
        out.push_back(std::string(v->name) + "=" + (v->value != nullptr ? v->value : "<none>"));
    return out;
}

class CmdParseIniTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        path_ = tmp_.Path("options.ini");
    }
    void TearDown() override { CmdFreeValues(&values_); }
    void Write(const std::string &text) { hctest::WriteFile(path_, text); }
    std::string Reports() const {
        std::string out;
        for (const auto &r : log_.reports()) {
            if (!out.empty()) out += " | ";
            out += r.module + ": " + r.text;
        }
        return out;
    }

    hctest::TempDir tmp_{"hc_cmdini"};
    std::string dir_, path_;
    OptionValue *values_ = nullptr;
    hctest::ReportLog log_;
};

// clang-format off
struct Row {
    const char *label;
    std::string file;
    const char *section;
    Entries before;  // the list before, from the command line
    ErrorCode rc;
    Entries after;
    const char *reports;
};
const std::string kLongName(1000, 'n');
const std::string kLongValue(10000, 'v');
const Row kRows[] = {
    {"CommentBlanksAndCase", "[plot]\n# plot settings\nspeed=2\ntitle = Big Plot\nTitle=x\n", "plot",
     {}, 0, {"speed=2", "title =Big Plot", "Title=x"}, ""},
    {"SameNameTwiceLeavesTheSecond", "[plot]\nspeed=1\nspeed=3\n", "plot", {}, 0, {"speed=3"}, ""},
    {"CommandLineValueReplaced", "[plot]\nspeed=2\n", "plot", {"o=/dev/x", "speed=1"}, 0,
     {"o=/dev/x", "speed=2"}, ""},
    {"FlagGetsAValue", "[plot]\nff=1\n", "plot", {"ff=<none>"}, 0, {"ff=1"}, ""},
    {"MissingSectionAddsNothing", "[plot]\nspeed=2\n", "other", {"a=1"}, 0, {"a=1"}, ""},
    {"UnnamedSection", "speed=2\n[plot]\nspeed=3\n", nullptr, {}, 0, {"speed=2"}, ""},
    {"UnnamedSectionEmpty", "[plot]\nspeed=3\n", nullptr, {}, 0, {}, ""},
    {"OnlyTheFirstEqualSection", "[plot]\na=1\n[plot]\nb=2\n", "plot", {}, 0, {"a=1"}, ""},
    {"LineWithoutEqualsPassedOver", "[plot]\njunk\nspeed=2\n\t[x]\nff=1\n[next]\nz=0\n", "plot", {},
     0, {"speed=2", "ff=1"},
     "iniutil: Invalid line in ini file: junk | iniutil: Invalid line in ini file: \t[x]"},
    {"EmptyNamePassedOver", "[plot]\n=5\nspeed=2\n", "plot", {}, 0, {"speed=2"}, ""},
    {"EmptyValueKept", "[plot]\nmode=\n", "plot", {}, 0, {"mode="}, ""},
    {"CrLf", "[plot]\r\nspeed=2\r\n", "plot", {}, 0, {"speed=2"}, ""},
    {"LongNameAndValueWhole", "[plot]\n" + kLongName + "=" + kLongValue + "\n", "plot", {}, 0,
     {kLongName + "=" + kLongValue}, ""},
    {"InvalidHeaderOnTheWay", "[bad\n[plot]\nspeed=2\n", "plot", {}, 0x17140004, {},
     "iniutil: Invalid line in ini file: [bad"},
};
// clang-format on

void PrintTo(const Row &row, std::ostream *os) {
    *os << row.label;
}

class CmdParseIniSectionTest : public CmdParseIniTest, public testing::WithParamInterface<Row> {};

TEST_P(CmdParseIniSectionTest, Entries) {
    const Row &row = GetParam();
    Write(row.file);
    for (const std::string &e : row.before) {
        size_t eq = e.find('=');
        std::string name = e.substr(0, eq), value = e.substr(eq + 1);
        ASSERT_EQ(CmdSetValue(&values_, name.c_str(), value == "<none>" ? nullptr : value.c_str()),
                  0u);
    }
    EXPECT_EQ(CmdOptionsFromIni(path_.c_str(), row.section, &values_, 0, 1), row.rc);
    EXPECT_EQ(Of(values_), row.after);
    EXPECT_EQ(Reports(), row.reports);
}

INSTANTIATE_TEST_SUITE_P(Rows, CmdParseIniSectionTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &param_info) {
                             return std::string(param_info.param.label);
                         });

TEST_F(CmdParseIniTest, InvalidLinesUnreportedWithoutReport) {
    Write("[plot]\njunk\nspeed=2\n");
    EXPECT_EQ(CmdOptionsFromIni(path_.c_str(), "plot", &values_, 0, 0), 0u);
    EXPECT_EQ(Of(values_), Entries{"speed=2"});
    EXPECT_EQ(Reports(), "");
}

TEST_F(CmdParseIniTest, MissingFileAddsNothing) {
    ASSERT_EQ(CmdSetValue(&values_, "a", "1"), 0u);
    EXPECT_EQ(CmdOptionsFromIni(path_.c_str(), "plot", &values_, 0, 1), 0u);
    EXPECT_EQ(Of(values_), Entries{"a=1"});
    EXPECT_EQ(Reports(), "");
    EXPECT_FALSE(std::filesystem::exists(path_));
    // For update the file is created empty.
    EXPECT_EQ(CmdOptionsFromIni(path_.c_str(), "plot", &values_, 1, 1), 0u);
    EXPECT_TRUE(std::filesystem::exists(path_));
}

TEST_F(CmdParseIniTest, OpenFailureIsShownOnce) {
    EXPECT_EQ(CmdOptionsFromIni(dir_.c_str(), "plot", &values_, 0, 1), 0x17140007u);
    EXPECT_EQ(Reports(), "ini: Specified ini file '" + dir_ + "' is a directory");
    EXPECT_EQ(values_, nullptr);
}

TEST_F(CmdParseIniTest, UnshownOpenFailureComesBackUnmarked) {
    // Errors silenced: the open's report is not shown, so the second one is
    // made (and silenced too) and the code comes back unmarked.
    CmnErrorSuppress(CMN_SEV_ERROR);
    ErrorCode rc = CmdOptionsFromIni(dir_.c_str(), "plot", &values_, 0, 1);
    CmnErrorResume(CMN_SEV_ERROR);
    EXPECT_EQ(rc, 0x17040007u);
    EXPECT_EQ(CmnErrno, 0x17040007u);
    EXPECT_EQ(Reports(), "");
}

TEST_F(CmdParseIniTest, NoPathIsRefusedByTheOptionModule) {
    ASSERT_EQ(CmdSetValue(&values_, "a", "1"), 0u);
    EXPECT_EQ(CmdOptionsFromIni(nullptr, "plot", &values_, 1, 1), 0x16180001u);
    EXPECT_EQ(Reports(), "cmdparse: Internal error in CMD module");
    EXPECT_EQ(Of(values_), Entries{"a=1"});
}

TEST_F(CmdParseIniTest, HandleOperationsWithoutAHandle) {
    EXPECT_EQ(CmdAddIniSection(nullptr, "plot", &values_), 0u);
    EXPECT_EQ(CmdAddIniEntries(nullptr, &values_), 0u);
    EXPECT_EQ(values_, nullptr);
}

TEST_F(CmdParseIniTest, EntriesFromWhereTheStreamStands) {
    Write("[a]\nx=1\ny=2\n[b]\nz=3\n");
    IniFile *h = nullptr;
    ASSERT_EQ(IniOpen(&h, path_.c_str(), 0, 1), 0u);
    int32_t found = 0;
    ASSERT_EQ(IniFindSection(h, "a", &found, nullptr), 0u);
    ASSERT_EQ(found, 1);
    char name[16], value[16];
    ASSERT_EQ(IniNextEntry(h, name, sizeof name, value, sizeof value), 0u);  // x
    EXPECT_EQ(CmdAddIniEntries(h, &values_), 0u);
    EXPECT_EQ(Of(values_), Entries{"y=2"});
    // The header of b ended the section and has been read: a search from
    // there no longer meets it.
    EXPECT_EQ(CmdAddIniSection(h, "b", &values_), 0u);
    EXPECT_EQ(Of(values_), Entries{"y=2"});
    // The unnamed section goes back to the start: nothing there.
    EXPECT_EQ(CmdAddIniSection(h, nullptr, &values_), 0u);
    EXPECT_EQ(Of(values_), Entries{"y=2"});
    // From the start, b is found.
    EXPECT_EQ(CmdAddIniSection(h, "b", &values_), 0u);
    EXPECT_EQ(Of(values_), (Entries{"y=2", "z=3"}));
    IniClose(&h);
}

}  // namespace
