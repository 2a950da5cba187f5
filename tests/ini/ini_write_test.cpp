// Changing ini files: for every change the whole file afterwards, byte for
// byte (CR LF files, long lines, last lines without a line end included);
// the file keeps its identity; and a change that fails - on a file-size
// limit, on a failed write, flush, truncation or space allocation at each
// such call in turn, without a temporary file, or without memory - leaves
// the file exactly as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/ini/ini_fixture.h"
#include "tests/support/iofault.h"
#include "tests/support/failalloc.h"

namespace {

using hctest::IniTest;
using hctest::ReadFile;
using hctest::WriteFile;

enum class Op { kSet, kDelete, kDeleteSection };

struct ChangeRow {
    const char *label;
    std::string file;
    Op op;
    const char *section;
    const char *name;
    const char *value;
    ErrorCode rc;
    std::string after;    // the whole file afterwards
    const char *reports;  // "code text | ..."; %p stands for the path
};

void PrintTo(const ChangeRow &row, std::ostream *os) {
    *os << row.label;
}

ErrorCode Apply(IniFile *h, const ChangeRow &row) {
    switch (row.op) {
        case Op::kSet:
            return IniWriteVariable(h, row.section, row.name, row.value);
        case Op::kDelete:
            return IniDeleteVariable(h, row.section, row.name);
        case Op::kDeleteSection:
            return IniDeleteSection(h, row.section);
    }
    return 0xFFFFFFFFu;
}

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

class Change : public IniTest, public testing::WithParamInterface<ChangeRow> {};

TEST_P(Change, WholeFileAfterwards) {
    const ChangeRow &row = GetParam();
    Open(row.file, 1);
    ErrorCode rc = Apply(h_, row);
    EXPECT_EQ(rc, row.rc);
    EXPECT_EQ(File(), row.after);
    std::string reports = row.reports;
    for (size_t at; (at = reports.find("%p")) != std::string::npos;) reports.replace(at, 2, path_);
    EXPECT_EQ(Reports(), reports);
    if (row.op == Op::kDeleteSection) {
        // The stream is gone after a deletion, kept after a refusal.
        EXPECT_EQ(h_->file == nullptr, rc == 0);
    } else if (rc == 0) {
        // The handle goes on working on the changed file.
        char out[64];
        EXPECT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
    }
    EXPECT_EQ(IniClose(&h_), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ini, Change, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeRow> &info) {
                             return std::string(info.param.label);
                         });

TEST_F(IniTest, SetThenReadBack) {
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

TEST_F(IniTest, SetLeavesTheStreamAtTheNewLine) {
    Open("[s]\nb=1\na=1\nb=2\nc=3\n", 1);
    ASSERT_EQ(IniWriteVariable(h_, "s", "b", "9"), 0u);
    EXPECT_EQ(ftello(h_->file), 8);  // "[s]\na=1\n" then the new line
    Open("x=1", 1);
    ASSERT_EQ(IniWriteVariable(h_, nullptr, "y", "2"), 0u);
    EXPECT_EQ(ftello(h_->file), 4);
}

TEST_F(IniTest, ChangesKeepTheFileItself) {
    Open("[s]\na=1\n", 1);
    IniClose(&h_);
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    const std::string link = dir_ + "/hard.ini", sym = dir_ + "/sym.ini";
    ASSERT_EQ(::link(path_.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(path_.c_str(), sym.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(path_.c_str(), &before), 0);

    ASSERT_EQ(IniOpen(&h_, sym.c_str(), 1, 1), 0u);
    ASSERT_EQ(IniWriteVariable(h_, "s", "a", "a much longer value than before"), 0u);
    ASSERT_EQ(IniWriteVariable(h_, "t", "b", "2"), 0u);
    ASSERT_EQ(IniDeleteVariable(h_, "s", "a"), 0u);
    ASSERT_EQ(IniDeleteSection(h_, "t"), 0u);
    IniClose(&h_);

    struct stat after, sym_stat;
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_nlink, 2u);
    ASSERT_EQ(lstat(sym.c_str(), &sym_stat), 0);
    EXPECT_TRUE(S_ISLNK(sym_stat.st_mode));
    EXPECT_EQ(File(), "[s]\n\n");
    EXPECT_EQ(ReadFile(link), "[s]\n\n");
}

TEST_F(IniTest, AfterDeletingASectionOnlyCloseRemains) {
    Open("[a]\nx=1\n[b]\n", 1);
    ASSERT_EQ(IniDeleteSection(h_, "a"), 0u);
    EXPECT_EQ(h_->file, nullptr);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h_, "b", "x", &value), 0x17180001u);
    EXPECT_EQ(IniWriteVariable(h_, "b", "x", "1"), 0x17180001u);
    EXPECT_EQ(IniClose(&h_), 0u);
    EXPECT_EQ(h_, nullptr);
    EXPECT_EQ(File(), "[b]\n");
}

TEST_F(IniTest, ReadingHandleCannotChange) {
    Open("[s]\na=1\n", 0);
    EXPECT_EQ(IniWriteVariable(h_, "s", "a", "2"), 0x00140015u);
    EXPECT_EQ(IniDeleteVariable(h_, "s", "a"), 0x00140015u);
    EXPECT_EQ(File(), "[s]\na=1\n");
    EXPECT_EQ(Reports(), "00040015 Cannot write " + path_ + " | 00040015 Cannot write " + path_);
}

// ---------------------------------------------------------------- faults

// A change, and the file it applies to.
struct Fault {
    const char *label;
    std::string file;
    std::function<ErrorCode(IniFile *)> change;
    std::string after;
    bool appends;  // a new section: failures are shown as a system error line
};

std::vector<Fault> Faults() {
    const std::string big = "[a]\nx=1\n" + std::string(3000, '#') + "\n[s]\na=1\nb=2\n\n[t]\nz=9\n";
    return {
        {"GrowingReplacement", big,
         [](IniFile *h) { return IniWriteVariable(h, "s", "a", "a longer value"); },
         "[a]\nx=1\n" + std::string(3000, '#') + "\n[s]\na=a longer value\nb=2\n\n[t]\nz=9\n",
         false},
        // Both old lines go and the new one comes in the same rewrite.
        {"ReplaceTwoDefinitions", "[s]\nb=1\n" + std::string(3000, 'x') + "=0\nb=2\nc=3\n",
         [](IniFile *h) { return IniWriteVariable(h, "s", "b", "new and longer"); },
         "[s]\n" + std::string(3000, 'x') + "=0\nb=new and longer\nc=3\n", false},
        {"NewName", big, [](IniFile *h) { return IniWriteVariable(h, "a", "y", "2"); },
         "[a]\nx=1\ny=2\n" + std::string(3000, '#') + "\n[s]\na=1\nb=2\n\n[t]\nz=9\n", false},
        {"ShrinkingReplacement", big, [](IniFile *h) { return IniWriteVariable(h, "a", "x", ""); },
         "[a]\nx=\n" + std::string(3000, '#') + "\n[s]\na=1\nb=2\n\n[t]\nz=9\n", false},
        {"DeleteVariable", big, [](IniFile *h) { return IniDeleteVariable(h, "a", "x"); },
         "[a]\n" + std::string(3000, '#') + "\n[s]\na=1\nb=2\n\n[t]\nz=9\n", false},
        {"DeleteSection", big, [](IniFile *h) { return IniDeleteSection(h, "a"); },
         "[s]\na=1\nb=2\n\n[t]\nz=9\n", false},
        {"InsertLine", "[s]\na=1\n",
         [](IniFile *h) {
             fseeko(h->file, 4, SEEK_SET);
             return IniInsertLine(h, "n", "v");
         },
         "[s]\nn=v\na=1\n", false},
        {"DeleteLine", "[s]\na=1\nb=2\n",
         [](IniFile *h) {
             fseeko(h->file, 4, SEEK_SET);
             return IniDeleteLine(h);
         },
         "[s]\nb=2\n", false},
        {"AppendSection", big, [](IniFile *h) { return IniWriteVariable(h, "new", "k", "v"); },
         big + "\n[new]\nk=v\n", true},
        // Long enough for the captured error line to stay within the size limit.
        {"AppendAfterUnendedLine", "# " + std::string(200, '-') + "\n[s]\na=1",
         [](IniFile *h) { return IniWriteVariable(h, "new", "k", "v"); },
         "# " + std::string(200, '-') + "\n[s]\na=1\n\n[new]\nk=v\n", true},
    };
}

class FaultTest : public IniTest {
  protected:
    // Opens `file` for update, applies the change, and compares the code,
    // the file and its identity: an unchanged file after a failure.
    void Run(const Fault &f, ErrorCode want_rc, const std::string &want_file,
             const std::function<void()> &arm, const std::function<void()> &disarm) {
        WriteFile(path_, f.file);
        struct stat before, after;
        ASSERT_EQ(stat(path_.c_str(), &before), 0);
        IniFile *h = nullptr;
        ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
        arm();
        ErrorCode rc = f.change(h);
        disarm();
        IniClose(&h);
        EXPECT_EQ(rc, want_rc);
        EXPECT_EQ(File(), want_file);
        ASSERT_EQ(stat(path_.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
};

// Under a file-size limit of the file's own size a growing change fails
// whole; any other either completes or fails whole, depending on whether
// its journal fits under the limit.
TEST_F(FaultTest, FileSizeLimitLeavesTheFile) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const Fault &f : Faults()) {
        SCOPED_TRACE(f.label);
        log_.Clear();
        const bool grows = f.after.size() > f.file.size();
        testing::internal::CaptureStderr();
        WriteFile(path_, f.file);
        IniFile *h = nullptr;
        ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
        struct rlimit limit = saved;
        limit.rlim_cur = f.file.size();
        setrlimit(RLIMIT_FSIZE, &limit);
        ErrorCode rc = f.change(h);
        setrlimit(RLIMIT_FSIZE, &saved);
        IniClose(&h);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(hctest::Exists(path_ + INI_JOURNAL_SUFFIX));
        if (rc == 0) {
            EXPECT_FALSE(grows);
            EXPECT_EQ(File(), f.after);
            EXPECT_EQ(err + Reports(), "");
        } else if (f.appends) {
            EXPECT_EQ(rc, CMN_ERR_CANNOT_WRITE);
            EXPECT_EQ(File(), f.file);
            EXPECT_EQ(err, path_ + ": File too large\n");
            EXPECT_EQ(Reports(), "");
        } else {
            EXPECT_EQ(rc, CMN_ERR_CANNOT_WRITE | hctest::kMark);
            EXPECT_EQ(File(), f.file);
            EXPECT_EQ(err, "");
            EXPECT_EQ(Reports(), "00040015 Cannot write " + path_);
        }
    }
    sigaction(SIGXFSZ, &old, nullptr);
}

// Each call that changes a file fails in turn (once, or from then on: a
// lasting I/O error). The change fails whole: once the fault has cleared,
// the next reader finds the old file, and no journal stays behind.
TEST_F(FaultTest, EachWriteCallFailingInTurnLeavesTheFile) {
    for (hctest::IoSeam::Kind kind : {hctest::IoSeam::kOnce, hctest::IoSeam::kLasting}) {
        const bool lasting = kind == hctest::IoSeam::kLasting;
        for (const Fault &f : Faults()) {
            SCOPED_TRACE(std::string(f.label) + (lasting ? ", lasting" : ", once"));
            IniFile *h = nullptr;
            struct stat before {};
            ErrorCode rc = 0;
            long failures = hctest::FaultLoop(
                hctest::IoSeam(kind),
                {
                    .prepare =
                        [&] {
                            log_.Clear();
                            WriteFile(path_, f.file);
                            ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
                            ASSERT_EQ(stat(path_.c_str(), &before), 0);
                        },
                    .run = [&] { rc = f.change(h); },
                    .check = {},
                    .cleanup = [&] { IniClose(&h); },
                    .after =
                        [&](const hctest::FaultRun &run) {
                            // The next reader undoes what a lasting fault left half
                            // done; the next change clears a journal that never came
                            // to be used.
                            IniFile *next = nullptr;
                            ASSERT_EQ(IniOpen(&next, path_.c_str(), 0, 1), 0u);
                            char out[64];
                            EXPECT_EQ(IniNextSection(next, nullptr, out, sizeof out), 0u);
                            IniClose(&next);
                            const std::string file = File();
                            ASSERT_EQ(IniOpen(&next, path_.c_str(), 1, 0), 0u);
                            EXPECT_EQ(IniDeleteVariable(next, "no such section", "x"),
                                      INI_ERR_NO_SECTION);
                            IniClose(&next);
                            EXPECT_FALSE(hctest::Exists(path_ + INI_JOURNAL_SUFFIX));
                            struct stat after;
                            ASSERT_EQ(stat(path_.c_str(), &after), 0);
                            EXPECT_EQ(after.st_ino, before.st_ino);
                            if (!run.failed) {
                                EXPECT_EQ(rc, 0u);
                                EXPECT_TRUE(file == f.after) << "not the new file";
                                return;
                            }
                            // A lasting fault that meets the flush of the journal's
                            // removal cannot take the change back: it stands,
                            // unconfirmed.
                            EXPECT_TRUE(file == f.file || (lasting && file == f.after)) << "torn";
                            if (f.appends) {
                                EXPECT_EQ(rc, CMN_ERR_CANNOT_WRITE);
                                EXPECT_EQ(
                                    run.err,
                                    path_ + ": " + strerror(hctest::IoSeam::FailErrno()) + "\n");
                                EXPECT_EQ(Reports(), "");
                            } else {
                                EXPECT_EQ(rc, CMN_ERR_CANNOT_WRITE | hctest::kMark);
                                EXPECT_EQ(Reports(), "00040015 Cannot write " + path_);
                            }
                        },
                },
                200);
            EXPECT_GE(failures, 4) << "the change made fewer than four checked calls";
        }
    }
}

TEST_F(FaultTest, NoTemporaryFileLeavesTheFile) {
    for (int report : {1, 0}) {
        for (const Fault &f : Faults()) {
            SCOPED_TRACE(f.label);
            log_.Clear();
            WriteFile(path_, f.file);
            IniFile *h = nullptr;
            ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, report), 0u);
            hctest::IoSeam::FailTempFiles(true);
            ErrorCode rc = f.change(h);
            hctest::IoSeam::FailTempFiles(false);
            IniClose(&h);
            EXPECT_EQ(rc, report ? 0x17140006u : 0x17040006u);
            EXPECT_EQ(File(), f.file);
            EXPECT_FALSE(hctest::Exists(path_ + INI_JOURNAL_SUFFIX));
            EXPECT_EQ(Reports(), report ? "17040006 Cannot open temporary file" : "");
        }
    }
}

// Each allocation fails in turn: the change leaks nothing, keeps nothing in
// the handle, and fails whole.
TEST_F(FaultTest, NoMemoryLeavesTheFile) {
    for (const Fault &f : Faults()) {
        SCOPED_TRACE(f.label);
        IniFile *h = nullptr;
        ErrorCode rc = 0;
        long failures = hctest::FaultLoop(
            hctest::AllocSeam(),
            {
                .prepare =
                    [&] {
                        WriteFile(path_, f.file);
                        ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
                        CmnHandleError = nullptr;
                    },
                .run = [&] { rc = f.change(h); },
                .check =
                    [&](const hctest::FaultRun &run) {
                        EXPECT_EQ(hctest::AllocSeam::Live(), 0) << "blocks kept by the change";
                        if (!run.failed) {
                            EXPECT_EQ(rc, 0u);
                            EXPECT_EQ(File(), f.after);
                            return;
                        }
                        EXPECT_EQ(rc, CMN_ERR_NO_MEMORY);
                        EXPECT_EQ(File(), f.file);
                    },
                .cleanup = [&] { IniClose(&h); },
                .after = {},
            },
            500);
        EXPECT_GE(failures, 1);
    }
}

}  // namespace
