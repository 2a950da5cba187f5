// SPDX-License-Identifier: MIT
// Changing ini files: for every change the whole file afterwards, byte for
// byte (CR LF files, long lines, last lines without a line end included),
// and the file keeps its identity. What a failing change leaves is tested
// with the rewrite (iniutil_rewrite_test.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/ini/ini_fixture.h"

namespace {

using hctest::IniFixture;

// Runs set, delete-variable and delete-section calls against small ini files and compares the
// bytes on disk, the returned codes and the reports. For the table, a row gives a starting file
// and one change, Apply turns it into a library call, and the parameterized test checks the
// outcome and what became of the handle. The plain tests cover reading back, stream position, file
// identity and refused calls. All work through the fixture's h_ and path_, so the file is opened
// before it is changed. A successful section deletion drops the handle's stream, so it has to be
// the last change made through a handle.
class IniWriteTest : public IniFixture {};
using hctest::ReadFile;
using hctest::WriteFile;

enum class Op { kSet, kDelete, kDeleteSection };

// One change and its full outcome. Strings that may contain kLong are std::string so that rows can
// splice it in; the others are plain pointers, because there a null means something different from
// an empty string.
struct ChangeRow {
    const char *label;
    std::string file;
    Op op;
    // Null selects the unnamed part before the first header.
    const char *section;
    // Null and "" differ for a set: null writes no variable, though a missing section is still
    // appended, while "" is refused because the line would read "=1".
    const char *name;
    // Null in a set removes every definition of the name and succeeds even when there is none.
    // Deletions do not pass this field on.
    const char *value;
    // The code as returned. In this table a failure carries the bit 0x00100000, which its report
    // lacks: 0x17140004 here goes with 17040004 in reports.
    ErrorCode rc;
    std::string after;    // the whole file afterwards
    const char *reports;  // "code text | ..."; %p stands for the path
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChangeRow. Without it a failing row would be shown as a dump of the object's bytes.
void PrintTo(const ChangeRow &row, std::ostream *os) {
    *os << row.label;
}

// Makes the row's single library call. kDelete is not the same as kSet with a null value: it
// removes just the first definition and fails when there is none, so "a=1, b=2, a=3" keeps a=3.
ErrorCode Apply(IniFile *h, const ChangeRow &row) {
    switch (row.op) {
        case Op::kSet:
            return IniWriteVariable(h, row.section, row.name, row.value);
        case Op::kDelete:
            return IniDeleteVariable(h, row.section, row.name);
        case Op::kDeleteSection:
            return IniDeleteSection(h, row.section);
    }
    // Reached only if op holds none of the three enumerators; no row expects this value, so such a
    // row would fail.
    return 0xFFFFFFFFu;
}

// Must be defined before kChanges, whose initializers copy it and, for the long value, keep its
// c_str() pointer; that pointer stays valid because the string is constant and lives as long as
// the program.
const std::string kLong(6000, 'L');

// clang-format off
const ChangeRow kChanges[] = {
    // Setting: a missing section is appended.
    {"NewSectionInFile", "[a]\nx=1\n", Op::kSet, "b", "y", "2", 0, "[a]\nx=1\n\n[b]\ny=2\n", ""},
    {"NewSectionInEmptyFile", "", Op::kSet, "b", "y", "2", 0, "[b]\ny=2\n", ""},
    {"NewSectionWithoutValue", "[a]\n", Op::kSet, "b", "y", nullptr, 0, "[a]\n\n[b]\n\n", ""},
    {"NewSectionWithoutName", "[a]\n", Op::kSet, "b", nullptr, nullptr, 0, "[a]\n\n[b]\n\n", ""},
    {"NewSectionAfterUnendedLine", "[a]\nx=1", Op::kSet, "b", "y", "2", 0,
     "[a]\nx=1\n\n[b]\ny=2\n", ""},
    {"NewSectionInCrLfFile", "[a]\r\nx=1\r\n", Op::kSet, "b", "y", "2", 0,
     "[a]\r\nx=1\r\n\n[b]\ny=2\n", ""},
    // Setting in an existing section.
    {"ReplaceInPlace", "[s]\na=1\nb=2\nc=3\n", Op::kSet, "s", "b", "9", 0,
     "[s]\na=1\nb=9\nc=3\n", ""},
    {"ReplaceTwiceDefinedAtTheSecond", "[s]\nb=1\na=1\nb=2\nc=3\n", Op::kSet, "s", "b", "9", 0,
     "[s]\na=1\nb=9\nc=3\n", ""},
    {"NewNameBeforeBlankAndHeader", "[s]\na=1\n\n[t]\nz=0\n", Op::kSet, "s", "b", "2", 0,
     "[s]\na=1\nb=2\n\n[t]\nz=0\n", ""},
    {"NewNameBeforeClosingComment", "[s]\na=1\n# end\n\n[t]\n", Op::kSet, "s", "b", "2", 0,
     "[s]\na=1\nb=2\n# end\n\n[t]\n", ""},
    {"CommentBeforeReplacedLineStays", "[s]\n# steps\nspeed=1\n", Op::kSet, "s", "speed", "2", 0,
     "[s]\n# steps\nspeed=2\n", ""},
    {"UnnamedInFileStartingWithHeader", "[s]\na=1\n", Op::kSet, nullptr, "top", "1", 0,
     "top=1\n[s]\na=1\n", ""},
    {"UnnamedAfterItsLastVariable", "# c\nx=1\n\n[s]\n", Op::kSet, nullptr, "y", "2", 0,
     "# c\nx=1\ny=2\n\n[s]\n", ""},
    {"UnnamedInEmptyFile", "", Op::kSet, nullptr, "y", "2", 0, "y=2\n", ""},
    {"SpeedBlankIsAnotherName", "[s]\nspeed =1\n", Op::kSet, "s", "speed", "2", 0,
     "[s]\nspeed =1\nspeed=2\n", ""},
    {"OnlyTheFirstEqualSection", "[s]\na=1\n[s]\na=2\n", Op::kSet, "s", "a", "9", 0,
     "[s]\na=9\n[s]\na=2\n", ""},
    {"SectionWithoutVariables", "[s]\n\n[t]\n", Op::kSet, "s", "a", "1", 0, "[s]\na=1\n\n[t]\n", ""},
    {"NewNameAfterUnendedLastLine", "[s]\na=1", Op::kSet, "s", "b", "2", 0, "[s]\na=1\nb=2\n", ""},
    {"ReplaceUnendedLastLine", "[s]\na=1", Op::kSet, "s", "a", "2", 0, "[s]\na=2\n", ""},
    {"NewNameAfterUnendedHeader", "[s]", Op::kSet, "s", "a", "1", 0, "[s]\na=1\n", ""},
    {"CrLfKeptAroundReplacement", "[s]\r\na=1\r\nb=2\r\n\r\n[t]\r\n", Op::kSet, "s", "a", "9", 0,
     "[s]\r\na=9\nb=2\r\n\r\n[t]\r\n", ""},
    {"CrLfKeptAroundNewName", "[s]\r\na=1\r\n\r\n[t]\r\n", Op::kSet, "s", "c", "3", 0,
     "[s]\r\na=1\r\nc=3\n\r\n[t]\r\n", ""},
    {"NoValueRemovesEveryDefinition", "[s]\na=1\nb=2\na=3\n[t]\na=4\n", Op::kSet, "s", "a",
     nullptr, 0, "[s]\nb=2\n[t]\na=4\n", ""},
    {"NoValueForMissingNameChangesNothing", "[s]\nb=2\n", Op::kSet, "s", "a", nullptr, 0,
     "[s]\nb=2\n", ""},
    {"NoNameChangesNothing", "[s]\nb=2\n", Op::kSet, "s", nullptr, "1", 0, "[s]\nb=2\n", ""},
    {"EmptyValue", "[s]\na=1\n", Op::kSet, "s", "a", "", 0, "[s]\na=\n", ""},
    {"EqualsInValue", "[s]\n", Op::kSet, "s", "a", "b=c", 0, "[s]\na=b=c\n", ""},
    {"LongLineReplacedWhole", "[s]\na=" + kLong + "\nb=2\n", Op::kSet, "s", "a", "1", 0,
     "[s]\na=1\nb=2\n", ""},
    {"LongLineKeptWhole", "[s]\nz=" + kLong + "\nb=2\n", Op::kSet, "s", "b", "3", 0,
     "[s]\nz=" + kLong + "\nb=3\n", ""},
    {"LongValueWritten", "[s]\n", Op::kSet, "s", "a", kLong.c_str(), 0, "[s]\na=" + kLong + "\n", ""},
    // Setting refused: the file stays.
    {"InvalidLineInSection", "[s]\nbad\n", Op::kSet, "s", "a", "1", 0x17140004, "[s]\nbad\n",
     "17040004 Invalid line in ini file: bad"},
    {"InvalidHeaderOnTheWay", "[x\n[s]\n", Op::kSet, "s", "a", "1", 0x17140004, "[x\n[s]\n",
     "17040004 Invalid line in ini file: [x"},
    {"NameWithEquals", "[s]\n", Op::kSet, "s", "a=b", "1", 0x17140004, "[s]\n",
     "17040004 Invalid line in ini file: a=b=1"},
    {"NameWithLeadingBlank", "[s]\n", Op::kSet, "s", " a", "1", 0x17140004, "[s]\n",
     "17040004 Invalid line in ini file:  a=1"},
    {"NameLikeComment", "[s]\n", Op::kSet, "s", "#a", "1", 0x17140004, "[s]\n",
     "17040004 Invalid line in ini file: #a=1"},
    {"EmptyName", "[s]\n", Op::kSet, "s", "", "1", 0x17140004, "[s]\n",
     "17040004 Invalid line in ini file: =1"},
    {"ValueWithLineEnd", "[s]\n", Op::kSet, "s", "a", "1\n[x]", 0x17140004, "[s]\n",
     "17040004 Invalid line in ini file: a=1\n[x]"},
    {"SectionWithBracket", "[s]\n", Op::kSet, "a]b", "x", "1", 0x17140004, "[s]\n",
     "17040004 Invalid line in ini file: [a]b]"},
    // Deleting a variable.
    {"DeleteFirstOfTwo", "[s]\na=1\nb=2\na=3\n", Op::kDelete, "s", "a", nullptr, 0,
     "[s]\nb=2\na=3\n", ""},
    {"DeleteUnnamed", "x=1\n[s]\nx=2\n", Op::kDelete, nullptr, "x", nullptr, 0, "[s]\nx=2\n", ""},
    {"DeleteCrLf", "[s]\r\na=1\r\nb=2\r\n", Op::kDelete, "s", "a", nullptr, 0, "[s]\r\nb=2\r\n", ""},
    {"DeleteLongLineWhole", "[s]\na=" + kLong + "\nb=2\n", Op::kDelete, "s", "a", nullptr, 0,
     "[s]\nb=2\n", ""},
    {"DeleteUnendedLastLine", "[s]\na=1", Op::kDelete, "s", "a", nullptr, 0, "[s]\n", ""},
    {"DeleteMissingVariable", "[s]\na=1\n", Op::kDelete, "s", "b", nullptr, 0x17140003,
     "[s]\na=1\n", "17040003 Variable 'b' not found in section [s] of the ini file %p"},
    {"DeleteMissingUnnamed", "[s]\na=1\n", Op::kDelete, nullptr, "a", nullptr, 0x17140003,
     "[s]\na=1\n", "17040003 Variable 'a' not found in section [(unnamed)] of the ini file %p"},
    {"DeleteInMissingSection", "[s]\na=1\n", Op::kDelete, "t", "a", nullptr, 0x17140002,
     "[s]\na=1\n", "17040002 Section [t] not found in ini file %p"},
    // Deleting a section.
    {"SectionInTheMiddle", "[a]\nx=1\n\n[b]\ny=2\n# c\n\n[c]\nz=3\n", Op::kDeleteSection, "b",
     nullptr, nullptr, 0, "[a]\nx=1\n\n[c]\nz=3\n", ""},
    {"LastSection", "[a]\nx=1\n[b]\ny=2\n\n", Op::kDeleteSection, "b", nullptr, nullptr, 0,
     "[a]\nx=1\n", ""},
    {"FirstSection", "# top\n[a]\nx=1\n[b]\ny=2\n", Op::kDeleteSection, "a", nullptr, nullptr, 0,
     "# top\n[b]\ny=2\n", ""},
    {"FirstOfTwoEqual", "[a]\n1=1\n[a]\n2=2\n", Op::kDeleteSection, "a", nullptr, nullptr, 0,
     "[a]\n2=2\n", ""},
    {"SectionCrLf", "[a]\r\nx=1\r\n[b]\r\n", Op::kDeleteSection, "a", nullptr, nullptr, 0,
     "[b]\r\n", ""},
    {"IndentedHeaderEndsSection", "[a]\nx=1\n  [b]\n", Op::kDeleteSection, "a", nullptr, nullptr,
     0, "  [b]\n", ""},
    {"InvalidHeaderEndsSection", "[a]\nx=1\n[b\ny\n", Op::kDeleteSection, "a", nullptr, nullptr,
     0, "[b\ny\n", ""},
    {"SectionWithLongLine", "[a]\nx=" + kLong + "\n[b]\n", Op::kDeleteSection, "a", nullptr,
     nullptr, 0, "[b]\n", ""},
    {"UnnamedBeforeFirstHeader", "# c\nx=1\n\n[a]\ny=2\n", Op::kDeleteSection, nullptr, nullptr,
     nullptr, 0, "[a]\ny=2\n", ""},
    {"UnnamedWhenFileBeginsWithHeader", "[a]\ny=2\n", Op::kDeleteSection, nullptr, nullptr,
     nullptr, 0, "[a]\ny=2\n", ""},
    {"UnnamedWithoutAnyHeader", "x=1\ny=2\n", Op::kDeleteSection, nullptr, nullptr, nullptr, 0,
     "", ""},
    {"MissingSection", "[a]\n", Op::kDeleteSection, "b", nullptr, nullptr, 0x17140002, "[a]\n",
     "17040002 Section [b] not found in ini file %p"},
};
// clang-format on

class IniWriteChangeTest : public IniFixture, public testing::WithParamInterface<ChangeRow> {};

TEST_P(IniWriteChangeTest, WholeFileAfterwards) {
    const ChangeRow &row = GetParam();
    Open(row.file, 1);
    ErrorCode rc = Apply(h_, row);
    EXPECT_EQ(rc, row.rc);
    // Read while the handle is still open, so the change has to be in the file when the call
    // returns, not just after IniClose.
    EXPECT_EQ(File(), row.after);
    std::string reports = row.reports;
    // Puts the test's path in for each %p, since it is known only at run time. The search restarts
    // at the front each time, so the loop ends only if the path itself contains no "%p".
    for (size_t at; (at = reports.find("%p")) != std::string::npos;) reports.replace(at, 2, path_);
    EXPECT_EQ(Reports(), reports);
    if (row.op == Op::kDeleteSection) {
        // The stream is gone after a deletion, kept after a refusal.
        EXPECT_EQ(h_->file == nullptr, rc == 0);
    } else if (rc == 0) {
        // The handle goes on working on the changed file.
        char out[64];
        // A null name asks for the first section. The result is 0 even for a file without
        // sections, such as the "y=2" left by UnnamedInEmptyFile.
        EXPECT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    }
    EXPECT_EQ(IniClose(&h_), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, IniWriteChangeTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeRow> &param_info) {
                             // The label becomes part of the test's name, so it must be unique in
                             // the table and made of letters and digits.
                             return std::string(param_info.param.label);
                         });

// Four changes through one handle, each working on the result of the one before: b goes after a, a
// is replaced in place, [t] is appended behind a blank line, and top goes in front of the first
// header.
TEST_F(IniWriteTest, SetThenReadBack) {
    Open("[s]\na=1\n", 1);
    ASSERT_EQ(IniWriteVariable(h_, "s", "b", "two"), 0u);
    ASSERT_EQ(IniWriteVariable(h_, "s", "a", "one"), 0u);
    ASSERT_EQ(IniWriteVariable(h_, "t", "c", "three"), 0u);
    ASSERT_EQ(IniWriteVariable(h_, nullptr, "top", "0"), 0u);
    EXPECT_EQ(File(), "top=0\n[s]\na=one\nb=two\n\n[t]\nc=three\n");
    char *value = nullptr;
    ASSERT_EQ(IniReadVariable(h_, "s", "a", &value), 0u);
    EXPECT_STREQ(value, "one");
    ASSERT_EQ(IniReadVariable(h_, "t", "c", &value), 0u);
    EXPECT_STREQ(value, "three");
}

TEST_F(IniWriteTest, SetLeavesTheStreamAtTheNewLine) {
    Open("[s]\nb=1\na=1\nb=2\nc=3\n", 1);
    ASSERT_EQ(IniWriteVariable(h_, "s", "b", "9"), 0u);
    // Offset 8 is 4 bytes of header plus 4 of a=1; the earlier b=1 no longer counts, as the set
    // removed it.
    EXPECT_EQ(ftello(h_->file), 8);  // "[s]\na=1\n" then the new line
    Open("x=1", 1);
    ASSERT_EQ(IniWriteVariable(h_, nullptr, "y", "2"), 0u);
    // The unended "x=1" first gets its line end, making 4 bytes, so y=2 starts at offset 4.
    EXPECT_EQ(ftello(h_->file), 4);
}

TEST_F(IniWriteTest, ChangesKeepTheFileItself) {
    Open("[s]\na=1\n", 1);
    IniClose(&h_);
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    const std::string link = dir_ + "/hard.ini", sym = dir_ + "/sym.ini";
    // The leading :: is needed because the local string named link hides the function.
    ASSERT_EQ(::link(path_.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(path_.c_str(), sym.c_str()), 0);
    struct stat before;
    // Taken after the chmod and both links, so that the comparison below covers mode 0640 and the
    // final state of the inode.
    ASSERT_EQ(stat(path_.c_str(), &before), 0);

    // Opened through the symbolic link, so a change that replaced the name instead of writing into
    // the file would show up here.
    ASSERT_EQ(IniOpen(&h_, sym.c_str(), 1, 1), 0u);
    // The changes make the file grow, gain a section and shrink again; the section deletion stands
    // last because the handle cannot make changes after it.
    ASSERT_EQ(IniWriteVariable(h_, "s", "a", "a much longer value than before"), 0u);
    ASSERT_EQ(IniWriteVariable(h_, "t", "b", "2"), 0u);
    ASSERT_EQ(IniDeleteVariable(h_, "s", "a"), 0u);
    ASSERT_EQ(IniDeleteSection(h_, "t"), 0u);
    IniClose(&h_);

    struct stat after, sym_stat;
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    // A new file renamed over the old one would have another inode number and would leave hard.ini
    // with the old bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_nlink, 2u);
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were intact.
    ASSERT_EQ(lstat(sym.c_str(), &sym_stat), 0);
    EXPECT_TRUE(S_ISLNK(sym_stat.st_mode));
    // The second line end is the blank line written before [t] when it was appended; deleting [t]
    // removes from its header on and leaves that line.
    EXPECT_EQ(File(), "[s]\n\n");
    EXPECT_EQ(ReadFile(link), "[s]\n\n");
}

TEST_F(IniWriteTest, AfterDeletingASectionOnlyCloseRemains) {
    Open("[a]\nx=1\n[b]\n", 1);
    ASSERT_EQ(IniDeleteSection(h_, "a"), 0u);
    EXPECT_EQ(h_->file, nullptr);
    char *value = nullptr;
    // Section [b] does exist in the file, so this code comes from the missing stream and not from
    // a failed lookup; the write below gets the same one.
    EXPECT_EQ(IniReadVariable(h_, "b", "x", &value), 0x17180001u);
    EXPECT_EQ(IniWriteVariable(h_, "b", "x", "1"), 0x17180001u);
    EXPECT_EQ(IniClose(&h_), 0u);
    // IniClose takes the handle's address and sets it to null, also when the stream is already
    // gone.
    EXPECT_EQ(h_, nullptr);
    EXPECT_EQ(File(), "[b]\n");
}

TEST_F(IniWriteTest, ReadingHandleCannotChange) {
    Open("[s]\na=1\n", 0);
    // The handle was opened with 0, for reading. The refusal comes back as 0x00140015 and is
    // reported as 00040015, once for each of the two calls.
    EXPECT_EQ(IniWriteVariable(h_, "s", "a", "2"), 0x00140015u);
    EXPECT_EQ(IniDeleteVariable(h_, "s", "a"), 0x00140015u);
    EXPECT_EQ(File(), "[s]\na=1\n");
    EXPECT_EQ(Reports(), "00040015 Cannot write " + path_ + " | 00040015 Cannot write " + path_);
}

}  // namespace
