// SPDX-License-Identifier: MIT
// The rewrite of a file in place: a change that fails - on a file-size
// limit, on a failed write, flush, truncation or space allocation at each
// such call in turn, without a temporary file, or without memory - leaves
// the file exactly as it was; and the line deletion and insertion at the
// stream's position, built on it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/ini/ini_fixture.h"
#include "tests/support/failalloc.h"
#include "tests/support/iofault.h"

namespace {

using hctest::IniFixture;

class IniUtilRewriteTest : public IniFixture {};
using hctest::WriteFile;

TEST_F(IniUtilRewriteTest, DeleteLineAtThePosition) {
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

TEST_F(IniUtilRewriteTest, InsertLineAtThePosition) {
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

class IniUtilRewriteFaultTest : public IniFixture {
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
TEST_F(IniUtilRewriteFaultTest, FileSizeLimitLeavesTheFile) {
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
TEST_F(IniUtilRewriteFaultTest, EachWriteCallFailingInTurnLeavesTheFile) {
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
                    // A failure that clears removes the journal at once, before
                    // anyone else comes.
                    .check =
                        [&](const hctest::FaultRun &) {
                            if (!lasting) {
                                EXPECT_FALSE(hctest::Exists(path_ + INI_JOURNAL_SUFFIX));
                            }
                        },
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

TEST_F(IniUtilRewriteFaultTest, NoTemporaryFileLeavesTheFile) {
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
TEST_F(IniUtilRewriteFaultTest, NoMemoryLeavesTheFile) {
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
