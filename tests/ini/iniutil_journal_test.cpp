// SPDX-License-Identifier: MIT
// Changes that survive a kill at any system call, flushes in the order that
// makes that true across a power loss, the journal a stopped change leaves
// and who may undo it, the leftovers another user may put in its place, a
// handle used on both sides of a fork, a new file at an old file's inode,
// and the bounded wait for a lock another holds.
//
// The changing process is a child killed (or stopped) by the kill seam right
// before one of its write-like calls; a fresh process then reads the file
// through the library.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ini/iniutil_seam.h"
#include "tests/ini/ini_fixture.h"
#include "tests/support/child.h"
#include "tests/support/failalloc.h"
#include "tests/support/faultloop.h"
#include "tests/support/iofault.h"

namespace {

using hctest::Exists;
using hctest::IniFixture;
using hctest::ReadFile;
using hctest::WriteFile;

using Change = std::function<ErrorCode(IniFile *)>;

// The users of the tests that run as root: A owns the file, B is another.
constexpr uid_t kUserA = 64101, kUserB = 64102;
constexpr gid_t kGroupA = 64101, kGroupB = 64102, kShared = 64110;

const char *const kSmall =
    "# plotter settings\n"
    "[top]\n"
    "speed=2\n"
    "name=plotter one\n"
    "mode=fast\n"
    "\n"
    "[pens]\n"
    "count=8\n"
    "color=black\n"
    "[paper]\n"
    "size=a4\n";

// The small file followed by sections up to 256 KiB: the changed section
// stands at the top, so a change moves almost all of the file.
std::string Large() {
    std::string text = kSmall;
    for (int i = 0; text.size() < 256 * 1024; ++i) {
        text += "[unit_" + std::to_string(i) +
                "]\nvalue=" + std::string(100, static_cast<char>('a' + i % 26)) + "\n";
    }
    return text;
}

struct Kind {
    const char *label;
    Change change;
};

const Kind kKinds[] = {
    {"ReplaceLonger",
     [](IniFile *h) {
         return IniWriteVariable(h, "top", "name", "plotter number one, the big one");
     }},
    {"ReplaceShorter", [](IniFile *h) { return IniWriteVariable(h, "top", "name", "p"); }},
    {"AddVariable", [](IniFile *h) { return IniWriteVariable(h, "top", "extra", "1"); }},
    {"AddSection", [](IniFile *h) { return IniWriteVariable(h, "new", "k", "v"); }},
    {"DeleteVariable", [](IniFile *h) { return IniDeleteVariable(h, "top", "speed"); }},
    {"DeleteSection", [](IniFile *h) { return IniDeleteSection(h, "top"); }},
};

// The trace label of `kind` on the file `before`, small or large.
std::string Label(const Kind &kind, const std::string &before) {
    return std::string(kind.label) + (before.size() > 1000 ? " (large)" : " (small)");
}

// What a reader sees through the library: every section name, and the
// variables and values of the first three and of the last section; an
// error code where a call fails.
std::string Seen(const std::string &path) {
    IniFile *h = nullptr;
    if (IniOpen(&h, path.c_str(), 0, 0) != 0 || h == nullptr) return "no handle";
    std::string out;
    std::vector<std::string> sections;
    char name[256] = "";
    for (;;) {
        ErrorCode rc = IniNextSection(h, sections.empty() ? nullptr : name, name, sizeof name);
        if (rc != 0) {
            IniClose(&h);
            return out + "rc=" + std::to_string(rc);
        }
        if (name[0] == '\0') break;
        sections.push_back(name);
        out += std::string("[") + name + "]";
    }
    out += "\n";
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i >= 3 && i + 1 != sections.size()) continue;
        const char *section = sections[i].c_str();
        char var[256] = "";
        for (bool first = true;; first = false) {
            ErrorCode rc = IniNextVariable(h, section, first ? nullptr : var, var, sizeof var);
            if (rc != 0) {
                out += "rc=" + std::to_string(rc);
                break;
            }
            if (var[0] == '\0') break;
            char *value = nullptr;
            rc = IniReadVariable(h, section, var, &value);
            out += std::string(section) + "." + var + "=" +
                   (rc == 0 ? std::string(value) : "rc=" + std::to_string(rc)) + "\n";
        }
    }
    IniClose(&h);
    return out;
}

// Seen() as a fresh process sees it.
std::string SeenByAnotherProcess(const std::string &path) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const int status = hctest::RunInChild([&] {
        close(fds[0]);
        const std::string seen = Seen(path);
        return write(fds[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0 : 1;
    });
    close(fds[1]);
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seen : "reader failed";
}

// In a child: opens `path` for update, arms the seam, makes the change.
// Exit status 0 when the change returned 0.
int ChangeInChild(const std::string &path, const Change &change, const std::function<void()> &arm) {
    return hctest::RunInChild([&] {
        IniFile *h = nullptr;
        if (IniOpen(&h, path.c_str(), 1, 0) != 0 || h == nullptr) return 2;
        arm();
        ErrorCode rc = change(h);
        hctest::IoSeam::Disarm();
        if (IniClose(&h) != 0) return 4;
        return rc == 0 ? 0 : 3;
    });
}

class IniUtilJournalTest : public IniFixture {
  protected:
    std::string Journal() const { return path_ + INI_JOURNAL_SUFFIX; }
    // Starts a child making `change` on the file, stopped (SIGSTOP) before
    // its changing call number `at`, lock held; *writer is the child, which
    // ends 0 once continued if the change returned 0.
    void StopChange(const Change &change, long at, pid_t *writer) {
        *writer = hctest::StartChild([&] {
            IniFile *h = nullptr;
            if (IniOpen(&h, path_.c_str(), 1, 0) != 0) return 2;
            hctest::KillSeam::StopAt(at);
            ErrorCode rc = change(h);
            hctest::IoSeam::Disarm();
            IniClose(&h);
            return rc == 0 ? 0 : 3;
        });
        int status = 0;
        ASSERT_EQ(waitpid(*writer, &status, WUNTRACED), *writer);
        ASSERT_TRUE(WIFSTOPPED(status));
    }
    // The file after `change` made without a fault.
    std::string After(const std::string &before, const Change &change) {
        const std::string path = tmp_.Path("after.ini");
        WriteFile(path, before);
        IniFile *h = nullptr;
        EXPECT_EQ(IniOpen(&h, path.c_str(), 1, 1), 0u);
        EXPECT_EQ(change(h), 0u);
        IniClose(&h);
        return ReadFile(path);
    }
    // The changing calls of `change` on `before`, in order.
    std::vector<std::string> Calls(const std::string &before, const Change &change) {
        WriteFile(path_, before);
        IniFile *h = nullptr;
        EXPECT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
        hctest::IoSeam::Record();
        EXPECT_EQ(change(h), 0u);
        std::vector<std::string> calls = hctest::IoSeam::Recorded();
        hctest::IoSeam::Disarm();
        IniClose(&h);
        return calls;
    }
    // The number (from 1, as the kill seam counts) of the first call that
    // writes into the file itself.
    long FirstFileWrite(const std::string &before, const Change &change) {
        std::vector<std::string> calls = Calls(before, change);
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind("pwrite test.ini ", 0) == 0) return static_cast<long>(i) + 1;
        return 0;
    }
    // Leaves `before` in the file with the journal of a change killed right
    // after its first write into the file.
    void KilledAfterFirstFileWrite(const std::string &before, const Change &change) {
        const long at = FirstFileWrite(before, change) + 1;
        ASSERT_GT(at, 1);
        WriteFile(path_, before);
        int status = ChangeInChild(path_, change, [&] { hctest::KillSeam::KillAt(at); });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_TRUE(Exists(Journal()));
        ASSERT_NE(File(), before) << "the kill came before the file was touched";
    }
};

// Killed right before each write-like call in turn, for each kind of change
// on a small and on a large file: a fresh reader then sees exactly the old
// or exactly the new file, and the bytes are the ones it saw.
TEST_F(IniUtilJournalTest, KilledAtEachCallReadsOldOrNew) {
    const std::string files[] = {kSmall, Large()};
    long all_kills = 0, all_torn = 0;
    for (const std::string &before : files) {
        for (const Kind &kind : kKinds) {
            const std::string label = Label(kind, before);
            SCOPED_TRACE(label);
            const std::string after = After(before, kind.change);
            ASSERT_NE(after, before);
            WriteFile(tmp_.Path("before.ini"), before);
            const std::string old_view = Seen(tmp_.Path("before.ini"));
            const std::string new_view = Seen(tmp_.Path("after.ini"));
            long kills = 0, torn = 0;
            IniFile *h = nullptr;
            ErrorCode rc = 0;
            hctest::FaultLoop(
                hctest::KillSeam(),
                {
                    .prepare =
                        [&] {
                            WriteFile(path_, before);
                            CmnHandleError = nullptr;
                            ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 0), 0u);
                        },
                    .run = [&] { rc = kind.change(h); },
                    .check = [&](const hctest::FaultRun &) { EXPECT_EQ(rc, 0u); },
                    .cleanup = [&] { EXPECT_EQ(IniClose(&h), 0u); },
                    .after =
                        [&](const hctest::FaultRun &run) {
                            if (!run.failed) {
                                EXPECT_TRUE(WIFEXITED(run.status));
                                EXPECT_TRUE(File() == after)
                                    << "a finished change left another file";
                                EXPECT_FALSE(Exists(Journal()));
                                return;
                            }
                            ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL);
                            ++kills;
                            const std::string view = SeenByAnotherProcess(path_);
                            const std::string bytes = File();
                            const bool is_old = bytes == before, is_new = bytes == after;
                            if (!is_old && !is_new) ++torn;
                            EXPECT_TRUE(is_old || is_new) << "torn file";
                            EXPECT_TRUE(view == (is_new ? new_view : old_view)) << view;
                            unlink(Journal().c_str());  // a torn journal waits for the next change
                        },
                    .in_child = true,
                },
                199);
            EXPECT_GE(kills, 8) << "fewer kill points than the change has steps";
            printf("%-28s %3ld kill points, %ld torn\n", label.c_str(), kills, torn);
            all_kills += kills;
            all_torn += torn;
        }
    }
    printf("%-28s %3ld kill points, %ld torn\n", "all", all_kills, all_torn);
}

// The order that keeps a change whole across a power loss: the journal and
// its name are on disk before the file changes; the file is on disk before
// the journal goes; the journal's removal is on disk before the change
// returns. A value replaced by one of the same length writes one line.
TEST_F(IniUtilJournalTest, WritesAndFlushesInTheirOrder) {
    const std::string folder = tmp_.path().substr(tmp_.path().find_last_of('/') + 1);
    std::vector<std::string> calls = Calls(
        kSmall, [](IniFile *h) { return IniWriteVariable(h, "top", "name", "plotter three"); });
    const std::vector<std::string> want = {
        "create test.ini-journal",
        "pwrite test.ini-journal 71",  // the old bytes from the name's line to the end
        "pwrite test.ini-journal 96",  // the header, written last
        "fdatasync test.ini-journal", "fsync " + folder,
        "fallocate test.ini",  // room for two bytes more
        "pwrite test.ini 19",  // "name=plotter three\n"
        "pwrite test.ini 54",  // the rest, moved by two bytes
        "fdatasync test.ini",         "unlink test.ini-journal", "fsync " + folder,
    };
    EXPECT_EQ(calls, want);
    calls =
        Calls(kSmall, [](IniFile *h) { return IniWriteVariable(h, "top", "name", "plotter two"); });
    const std::vector<std::string> same_length = {
        "create test.ini-journal",
        "pwrite test.ini-journal 17",  // the one line
        "pwrite test.ini-journal 96", "fdatasync test.ini-journal", "fsync " + folder,
        "pwrite test.ini 17",  // and only it
        "fdatasync test.ini",         "unlink test.ini-journal",    "fsync " + folder,
    };
    EXPECT_EQ(calls, same_length);
    // The undoing of a stopped change by a reader: the old bytes back, the
    // old length, the file on disk, and only then the journal gone.
    KilledAfterFirstFileWrite(kSmall, kKinds[0].change);
    IniFile *h = nullptr;
    ASSERT_EQ(IniOpen(&h, path_.c_str(), 0, 1), 0u);
    hctest::IoSeam::Record();
    char out[64];
    EXPECT_EQ(IniNextSection(h, nullptr, out, sizeof out), 0u);
    calls = hctest::IoSeam::Recorded();
    hctest::IoSeam::Disarm();
    IniClose(&h);
    const std::vector<std::string> undo = {
        "pwrite test.ini 71",      "ftruncate test.ini", "fdatasync test.ini",
        "unlink test.ini-journal", "fsync " + folder,
    };
    EXPECT_EQ(calls, undo);
    EXPECT_EQ(File(), kSmall);

    // A file made by IniOpen is named on disk before the open returns.
    unlink(path_.c_str());
    hctest::IoSeam::Record();
    ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
    calls = hctest::IoSeam::Recorded();
    hctest::IoSeam::Disarm();
    IniClose(&h);
    const std::vector<std::string> made = {"create test.ini", "fsync " + folder};
    EXPECT_EQ(calls, made);
}

// The journal takes the file's read bits and nothing else, so that only
// those who may read the file read its old bytes, and the file's owner
// (root's change gives it to them).
TEST_F(IniUtilJournalTest, JournalTakesTheFileReadBits) {
    const bool root = geteuid() == 0;
    for (mode_t mode : {0600u, 0640u, 0644u, 0660u, 0664u, 0666u}) {
        SCOPED_TRACE(mode);
        WriteFile(path_, kSmall);
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(path_.c_str(), kUserA, kShared), 0);
        }
        const Change change = kKinds[0].change;
        const long at = FirstFileWrite(kSmall, change);  // right before it: the journal is complete
        WriteFile(path_, kSmall);
        const int status = ChangeInChild(path_, change, [&] { hctest::KillSeam::KillAt(at); });
        ASSERT_TRUE(WIFSIGNALED(status));
        struct stat js {};
        ASSERT_EQ(stat(Journal().c_str(), &js), 0);
        EXPECT_EQ(js.st_mode & 07777, mode & 0444);
        if (root) {
            EXPECT_EQ(js.st_uid, kUserA);
            EXPECT_EQ(js.st_gid, kShared);
        }
        unlink(Journal().c_str());
    }
}

// Whoever locks the file next undoes a stopped change first: a change then
// works from the old file.
TEST_F(IniUtilJournalTest, NextChangeUndoesAStoppedOneFirst) {
    const Change longer = kKinds[0].change;
    KilledAfterFirstFileWrite(kSmall, longer);
    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 1, 1), 0u);
    EXPECT_EQ(IniWriteVariable(h_, "paper", "size", "a3"), 0u);
    std::string want = kSmall;
    want.replace(want.find("size=a4"), 7, "size=a3");
    EXPECT_EQ(File(), want);
    EXPECT_FALSE(Exists(Journal()));
    EXPECT_EQ(Reports(), "");
}

// A journal that was never finished (its header torn or zeroed), or that
// names another file, means the file was never touched by it: the file is
// read as it stands and the next change clears the journal away.
TEST_F(IniUtilJournalTest, TornOrForeignJournalLeavesTheFileAlone) {
    KilledAfterFirstFileWrite(kSmall, kKinds[0].change);
    const std::string journal = ReadFile(Journal());
    const std::string touched = File();
    const struct {
        const char *label;
        std::string journal;
    } leftovers[] = {
        {"Truncated", journal.substr(0, journal.size() - 1)},
        {"HeaderZeroed", std::string(96, '\0') + journal.substr(96)},
        {"BytesChanged", journal.substr(0, journal.size() - 1) + "?"},
        {"HeaderOnly", journal.substr(0, 96)},
    };
    for (const auto &leftover : leftovers) {
        SCOPED_TRACE(leftover.label);
        WriteFile(path_, touched);
        WriteFile(Journal(), leftover.journal);
        EXPECT_EQ(SeenByAnotherProcess(path_), Seen(path_));
        EXPECT_EQ(File(), touched);
        ASSERT_EQ(IniOpen(&h_, path_.c_str(), 1, 1), 0u);
        EXPECT_EQ(IniWriteVariable(h_, "paper", "size", "a4"), 0u);  // already so: nothing moves
        IniClose(&h_);
        EXPECT_EQ(File(), touched);
        EXPECT_FALSE(Exists(Journal()));
    }
    // A complete journal of the file that stood here before: not this one's.
    KilledAfterFirstFileWrite(kSmall, kKinds[0].change);
    const std::string other = ReadFile(Journal());
    const std::string replaced = "[new]\nfile=1\n";
    ASSERT_EQ(unlink(path_.c_str()), 0);
    WriteFile(path_, replaced);
    WriteFile(Journal(), other);
    EXPECT_EQ(SeenByAnotherProcess(path_), "[new]\nnew.file=1\n");
    EXPECT_EQ(File(), replaced);
}

// Runs `body` in a child that may not write the file's folder (nor, with
// `read_only`, the file): as nobody when the tests run as root, else
// through the permission bits. Returns the child's exit status.
int Unprivileged(const std::string &dir, const std::string &path, bool read_only,
                 const std::function<int()> &body) {
    const bool root = geteuid() == 0;
    chmod(dir.c_str(), root ? 0755 : 0555);
    chmod(path.c_str(), root ? (read_only ? 0644 : 0666) : (read_only ? 0444 : 0644));
    const int status = hctest::RunInChild([&] {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
        return body();
    });
    chmod(dir.c_str(), 0700);
    chmod(path.c_str(), 0644);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Where no journal can be made (a folder the caller may not write), a
// change fails with 0x17040006 and the file stays as it was; reading works.
TEST_F(IniUtilJournalTest, NoJournalNoChange) {
    WriteFile(path_, kSmall);
    const int status = Unprivileged(tmp_.path(), path_, false, [&] {
        IniFile *h = nullptr;
        if (IniOpen(&h, path_.c_str(), 1, 0) != 0 || h == nullptr) return 10;
        char *value = nullptr;
        if (IniReadVariable(h, "top", "name", &value) != 0) return 11;
        ErrorCode rc = IniWriteVariable(h, "top", "name", "other");
        IniClose(&h);
        return rc == INI_ERR_TEMP_FILE ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(File(), kSmall);
    EXPECT_FALSE(Exists(Journal()));
}

// A reader that may not write the file and finds a stopped change's journal
// returns no data at all: the busy code, naming the file. Once someone who
// may write it reads it, the file is the old one again for everybody.
TEST_F(IniUtilJournalTest, ReaderThatMayNotWriteNeverReadsAStoppedChange) {
    KilledAfterFirstFileWrite(kSmall, kKinds[0].change);
    const int status = Unprivileged(tmp_.path(), path_, true, [&] {
        IniFile *h = nullptr;
        if (IniOpen(&h, path_.c_str(), 0, 0) != 0 || h == nullptr) return 10;
        char *value = nullptr;
        char out[64] = "untouched";
        ErrorCode read = IniReadVariable(h, "top", "name", &value);
        ErrorCode list = IniNextSection(h, nullptr, out, sizeof out);
        IniClose(&h);
        if (read != INI_ERR_FILE_BUSY || list != INI_ERR_FILE_BUSY) return 11;
        return value == nullptr && std::string(out) == "untouched" ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 0, 1), 0u);  // for reading, by one who may write
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h_, "top", "name", &value), 0u);
    EXPECT_STREQ(value, "plotter one");
    EXPECT_EQ(File(), kSmall);
    EXPECT_FALSE(Exists(Journal()));
}

// A reader whose file was replaced under its name after a stopped change
// undoes nothing through the name: the new file is not its file.
TEST_F(IniUtilJournalTest, ReaderUndoesOnlyTheFileItOpened) {
    KilledAfterFirstFileWrite(kSmall, kKinds[0].change);
    const std::string torn = File();
    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 0, 1), 0u);
    const std::string other = tmp_.Path("other.ini");
    WriteFile(other, torn);  // another file, as the stopped change left this one
    ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h_, "top", "name", &value), CMN_ERR_CANNOT_READ | hctest::kMark);
    EXPECT_EQ(File(), torn);
    EXPECT_TRUE(Exists(Journal()));
}

// The report of a reader held out, word for word.
TEST_F(IniUtilJournalTest, BusyReportsNameTheFile) {
    KilledAfterFirstFileWrite(kSmall, kKinds[0].change);
    const int status = Unprivileged(tmp_.path(), path_, true, [&] {
        testing::internal::CaptureStderr();
        CmnHandleError = CmnErrorToStderr;
        IniFile *h = nullptr;
        if (IniOpen(&h, path_.c_str(), 0, 1) != 0 || h == nullptr) return 10;
        char *value = nullptr;
        ErrorCode rc = IniReadVariable(h, "top", "name", &value);
        IniClose(&h);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string want =
            "Error: " + path_ + ": a stopped change must be undone by a user who may write it\n";
        return rc == (INI_ERR_FILE_BUSY | CMN_ERR_REPORTED) && err == want ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
}

// A change stopped while it holds the lock: others wait at most the wait
// limit, then fail with the busy code and change nothing; a reader that
// waits long enough sees the change finished, never half of it.
TEST_F(IniUtilJournalTest, LockWaitIsBoundedAndReadersSeeNoHalfChange) {
    const Change longer = kKinds[0].change;
    const long at = FirstFileWrite(kSmall, longer) + 1;  // after the first write into the file
    const std::string after = After(kSmall, longer);
    WriteFile(path_, kSmall);
    pid_t writer = -1;
    ASSERT_NO_FATAL_FAILURE(StopChange(longer, at, &writer));
    ASSERT_NE(File(), kSmall);  // half written, under the lock

    const int saved = hc::ini::LockWaitMs();
    hc::ini::SetLockWaitMs(200);
    IniFile *h = nullptr;
    ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h, "top", "name", &value), INI_ERR_FILE_BUSY | hctest::kMark);
    EXPECT_EQ(IniWriteVariable(h, "paper", "size", "a3"), INI_ERR_FILE_BUSY | hctest::kMark);
    IniClose(&h);
    hc::ini::SetLockWaitMs(saved);
    EXPECT_EQ(Reports(), "0004001A " + path_ + ": locked by another program for too long | " +
                             "0004001A " + path_ + ": locked by another program for too long");

    // A patient reader, started while the change is stopped.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t reader = hctest::StartChild([&] {
        close(fds[0]);
        const std::string seen = Seen(path_);
        return write(fds[1], seen.data(), seen.size()) > 0 ? 0 : 1;
    });
    close(fds[1]);
    usleep(100 * 1000);
    kill(writer, SIGCONT);
    EXPECT_EQ(hctest::FinishChild(writer), 0);
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_EQ(hctest::FinishChild(reader), 0);
    EXPECT_EQ(File(), after);
    EXPECT_EQ(seen, Seen(path_));
}

// A finished change holds its lock until its journal is gone: stopped right
// before the removal, it keeps others out; a reader that came in then would
// take the journal for a stopped change and undo a finished one.
TEST_F(IniUtilJournalTest, LockHeldUntilTheJournalIsGone) {
    const Change longer = kKinds[0].change;
    std::vector<std::string> calls = Calls(kSmall, longer);
    long at = 0;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == "unlink test.ini-journal") at = static_cast<long>(i) + 1;
    ASSERT_GT(at, 0);
    const std::string after = After(kSmall, longer);
    WriteFile(path_, kSmall);
    pid_t writer = -1;
    ASSERT_NO_FATAL_FAILURE(StopChange(longer, at, &writer));
    ASSERT_EQ(File(), after);
    ASSERT_TRUE(Exists(Journal()));
    const int saved = hc::ini::LockWaitMs();
    hc::ini::SetLockWaitMs(200);
    const int reader = hctest::RunInChild([&] {
        IniFile *h = nullptr;
        if (IniOpen(&h, path_.c_str(), 0, 0) != 0) return 2;
        char *value = nullptr;
        ErrorCode rc = IniReadVariable(h, "top", "name", &value);
        IniClose(&h);
        return rc == INI_ERR_FILE_BUSY ? 0 : 3;
    });
    hc::ini::SetLockWaitMs(saved);
    kill(writer, SIGCONT);
    EXPECT_EQ(hctest::FinishChild(writer), 0);
    EXPECT_TRUE(WIFEXITED(reader) && WEXITSTATUS(reader) == 0) << "the reader got in";
    EXPECT_EQ(File(), after);
    EXPECT_FALSE(Exists(Journal()));
}

// ------------------------------------------------------------- power loss

// What a power loss may leave of a run of recorded calls: of each name, the
// bytes last flushed with any choice of the writes made to it since (in
// their order), and of the names made or removed since the folder was last
// flushed, any choice.
class PowerLoss {
  public:
    using Files = std::map<std::string, std::string>;  // name -> bytes; absent: no name
    PowerLoss(const Files &start, std::string folder) : bytes_(start), folder_(std::move(folder)) {
        for (const auto &f : start) names_.push_back(f.first);
    }

    // Goes on after `op`; false for a call it does not know.
    bool Apply(const hctest::IoSeam::Op &op) {
        if (op.call == "pwrite" || op.call == "ftruncate") {
            writes_[op.name].push_back(op);
        } else if (op.call == "fdatasync" || (op.call == "fsync" && op.name != folder_)) {
            for (const auto &w : writes_[op.name]) Write(&bytes_[op.name], w);
            writes_.erase(op.name);
        } else if (op.call == "fsync") {
            for (const auto &n : naming_) Name(&names_, n);
            naming_.clear();
        } else if (op.call == "create" || op.call == "unlink") {
            naming_.push_back(op);
            if (op.call == "create") bytes_[op.name].clear();
        } else if (op.call != "fallocate") {
            return false;
        }
        return true;
    }
    // Hands every state a power loss now may leave to `each`; returns their
    // number (-1: too many to try).
    long States(const std::function<void(const Files &)> &each) const {
        std::vector<const hctest::IoSeam::Op *> choices;
        for (const auto &n : naming_) choices.push_back(&n);
        for (const auto &[name, list] : writes_)
            for (const auto &w : list) choices.push_back(&w);
        if (choices.size() > 16) return -1;
        for (unsigned long pick = 0; pick < (1ul << choices.size()); ++pick) {
            std::vector<std::string> names = names_;
            size_t bit = 0;
            for (const auto &n : naming_)
                if ((pick >> bit++ & 1) != 0) Name(&names, n);
            Files files;
            for (const std::string &name : names) {
                auto b = bytes_.find(name);
                files[name] = b != bytes_.end() ? b->second : "";
            }
            for (const auto &[name, list] : writes_) {
                for (const auto &w : list) {
                    if ((pick >> bit++ & 1) != 0 && files.count(name) != 0) Write(&files[name], w);
                }
            }
            each(files);
        }
        return static_cast<long>(1ul << choices.size());
    }

  private:
    static void Write(std::string *bytes, const hctest::IoSeam::Op &w) {
        const size_t at = static_cast<size_t>(w.at);
        if (w.call == "ftruncate") {
            bytes->resize(at, '\0');
            return;
        }
        if (bytes->size() < at + w.data.size()) bytes->resize(at + w.data.size(), '\0');
        bytes->replace(at, w.data.size(), w.data);
    }
    static void Name(std::vector<std::string> *names, const hctest::IoSeam::Op &n) {
        auto at = std::find(names->begin(), names->end(), n.name);
        if (n.call == "unlink" && at != names->end()) names->erase(at);
        if (n.call == "create" && at == names->end()) names->push_back(n.name);
    }

    Files bytes_;                                                    // what each file holds on disk
    std::vector<std::string> names_;                                 // the names on disk
    std::vector<hctest::IoSeam::Op> naming_;                         // since the folder's flush
    std::map<std::string, std::vector<hctest::IoSeam::Op>> writes_;  // since each file's flush
    std::string folder_;
};

class IniUtilJournalPowerLossTest : public IniUtilJournalTest {
  protected:
    // Puts `files` on disk (the file in place, keeping its inode), reads
    // the file through the library as the next program would, and tells
    // whether the file then holds `old_bytes` or `new_bytes` and reads so.
    std::string Recovered(const PowerLoss::Files &files, const std::string &old_bytes,
                          const std::string &new_bytes) {
        WriteFile(path_, files.at("test.ini"));
        auto journal = files.find("test.ini-journal");
        if (journal != files.end()) {
            WriteFile(Journal(), journal->second);
        } else {
            unlink(Journal().c_str());
        }
        const std::string view = Seen(path_);
        const std::string bytes = File();
        unlink(Journal().c_str());  // one the reader left waits for the next change
        if (bytes == old_bytes && view == old_view_) return "old";
        if (bytes == new_bytes && view == new_view_) return "new";
        return "torn";
    }
    std::string old_view_, new_view_;
};

// Every state a power loss may leave at each point of each kind of change,
// on a small and on a large file, and at each point of the undoing of a
// stopped change: the next reader finds the old file or the new one, and
// the new one once the change has returned.
TEST_F(IniUtilJournalPowerLossTest, EveryStateReadsOldOrNew) {
    const std::string folder = tmp_.path().substr(tmp_.path().find_last_of('/') + 1);
    const std::string files[] = {kSmall, Large()};
    long all_states = 0, all_torn = 0;
    for (const std::string &before : files) {
        for (const Kind &kind : kKinds) {
            const std::string label = Label(kind, before);
            SCOPED_TRACE(label);
            const std::string after = After(before, kind.change);
            WriteFile(tmp_.Path("before.ini"), before);
            old_view_ = Seen(tmp_.Path("before.ini"));
            new_view_ = Seen(tmp_.Path("after.ini"));
            long states = 0, torn = 0;
            // The change, then the undoing of one stopped after its first
            // write into the file.
            for (bool undo : {false, true}) {
                std::vector<hctest::IoSeam::Op> ops;
                PowerLoss::Files start{{"test.ini", before}};
                if (!undo) {
                    WriteFile(path_, before);
                    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 1, 1), 0u);
                    hctest::IoSeam::Record();
                    ASSERT_EQ(kind.change(h_), 0u);
                } else {
                    KilledAfterFirstFileWrite(before, kind.change);
                    start = {{"test.ini", File()}, {"test.ini-journal", ReadFile(Journal())}};
                    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 0, 1), 0u);
                    hctest::IoSeam::Record();
                    char out[64];
                    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);
                }
                ops = hctest::IoSeam::RecordedOps();
                hctest::IoSeam::Disarm();
                IniClose(&h_);
                PowerLoss disk(start, folder);
                for (size_t k = 0; k <= ops.size(); ++k) {
                    if (k > 0) {
                        ASSERT_TRUE(disk.Apply(ops[k - 1])) << ops[k - 1].call;
                    }
                    const long n = disk.States([&](const PowerLoss::Files &state) {
                        const std::string seen = Recovered(state, before, after);
                        const bool ok = seen == (k == ops.size() && !undo ? "new"
                                                 : k == ops.size()        ? "old"
                                                                          : seen);
                        if (seen == "torn" || !ok) ++torn;
                        EXPECT_TRUE(seen != "torn" && ok)
                            << seen << " after call " << k << (undo ? " of the undo" : "");
                    });
                    ASSERT_GE(n, 1) << "too many calls unflushed at call " << k;
                    states += n;
                }
            }
            printf("%-28s %5ld power-loss states, %ld torn\n", label.c_str(), states, torn);
            all_states += states;
            all_torn += torn;
        }
    }
    printf("%-28s %5ld power-loss states, %ld torn\n", "all", all_states, all_torn);
}

// ------------------------------------------------------------------ trust

// Two users sharing a folder anyone may write (mode 1777, as /tmp): A owns
// the file, B puts things beside it. The tests run as root; each side runs
// in a child that switches to its user, under a timeout.

struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Runs `body` in a child as `user`, killed after 20 s: what it returns, or
// "exit N" / "signal N".
std::string As(const User &user, const std::function<std::string()> &body) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const int status = hctest::RunInChild([&] {
        close(fds[0]);
        alarm(20);
        if (setgroups(user.groups.size(), user.groups.data()) != 0 ||
            setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0)
            return 90;
        const std::string out = body();
        return write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 91;
    });
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "exit " + std::to_string(WEXITSTATUS(status));
    return out;
}

// The journal as written: its fields at their offsets, and its checksum
// (FNV-1a over the header up to the checksum, then the kept bytes).
enum : size_t { kOldSize = 24, kFirst = 32, kCount = 40, kSum = 88, kHeader = 96 };
constexpr uint64_t kFnvStart = 14695981039346656037ULL, kFnvPrime = 1099511628211ULL;

uint64_t Fnv(uint64_t h, const std::string &bytes) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
    return h;
}
void Put(std::string *journal, size_t at, uint64_t value) {
    memcpy(&(*journal)[at], &value, sizeof value);
}
// `journal` with its checksum made right for what it holds.
std::string Sealed(std::string journal) {
    Put(&journal, kSum, Fnv(Fnv(kFnvStart, journal.substr(0, kSum)), journal.substr(kHeader)));
    return journal;
}
// `journal` with other bytes of the same length to put back: "x=BBB...\n".
std::string Forged(const std::string &journal) {
    const size_t kept = journal.size() - kHeader;
    return Sealed(journal.substr(0, kHeader) + "x=" + std::string(kept - 3, 'B') + "\n");
}
// `journal` claiming the old length `size`.
std::string OldSize(std::string journal, uint64_t size) {
    Put(&journal, kOldSize, size);
    return Sealed(journal);
}

// Makes `path` with `bytes` (then `size` long, when given) and exactly
// `mode`; false when it cannot.
bool Plant(const std::string &path, const std::string &bytes, mode_t mode, off_t size = -1) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    (size < 0 || ftruncate(fd, size) == 0) && fchmod(fd, mode) == 0;
    return close(fd) == 0 && ok;
}

// What a row expects of A: the leftover passed over, kept, and in the way
// of A's change; taken for a torn or foreign journal (the file read as it
// stands, the change clears it); or applied, as one who may write the file
// may have left it.
enum class Want { kRefused, kIgnored, kApplied };

// What a row plants: the journal's path, the folder, and the genuine
// journals of a change of the first line (first changed byte 0) and of a
// change further on, both made for A's file as it stands.
struct Scene {
    std::string journal;
    std::string dir;
    std::string first;
    std::string later;
    std::string share;  // a set-group-ID folder of kShared anyone may write, elsewhere
};

// Makes `bytes` in `folder` with `mode` as asked at its creation (no chmod,
// so that the bits kept are the ones the kernel gives a file made there),
// then moves it to `path` by a link: false when it cannot.
bool PlantThrough(const std::string &folder, const std::string &path, const std::string &bytes,
                  mode_t mode) {
    const std::string made = folder + "/j";
    const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) return false;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok && link(made.c_str(), path.c_str()) == 0 &&
           unlink(made.c_str()) == 0;
}

struct Hostile {
    const char *label;
    mode_t file_mode;
    gid_t file_group;
    mode_t folder_mode;
    bool b_shares_group;  // B is in kShared
    bool by_a;            // A plants it, else B
    std::function<bool(const Scene &)> plant;
    Want want;
    // The file as A then reads it when the leftover is applied.
    std::string applied;
};

const char *const kBase =
    "a=1\n"
    "[top]\n"
    "speed=2\n"
    "name=plotter one\n"
    "[pens]\n"
    "count=8\n";

std::string WithFirstForged() {
    std::string text = kBase;
    return text.replace(0, 4, "x=B\n");
}

std::vector<Hostile> HostileRows() {
    using S = const Scene &;
    return {
        {"B's journal, first byte 0", 0644, kGroupA, 01777, false, false,
         [](S s) { return Plant(s.journal, Forged(s.first), 0444); }, Want::kRefused, ""},
        {"B's journal, a later first byte", 0644, kGroupA, 01777, false, false,
         [](S s) { return Plant(s.journal, Forged(s.later), 0444); }, Want::kRefused, ""},
        {"B's journal, file of mode 0600", 0600, kGroupA, 01777, false, false,
         [](S s) { return Plant(s.journal, Forged(s.first), 0400); }, Want::kRefused, ""},
        {"hard link to B's journal", 0644, kGroupA, 01777, false, false,
         [](S s) {
             return Plant(s.dir + "/b-journal", Forged(s.first), 0444) &&
                    link((s.dir + "/b-journal").c_str(), s.journal.c_str()) == 0;
         },
         Want::kRefused, ""},
        {"A's journal with a second link", 0644, kGroupA, 01777, false, true,
         [](S s) {
             return Plant(s.journal, Forged(s.first), 0444) &&
                    link(s.journal.c_str(), (s.dir + "/a-journal").c_str()) == 0;
         },
         Want::kRefused, ""},
        {"symbolic link to a journal", 0644, kGroupA, 01777, false, false,
         [](S s) {
             return Plant(s.dir + "/b-journal", Forged(s.first), 0444) &&
                    symlink((s.dir + "/b-journal").c_str(), s.journal.c_str()) == 0;
         },
         Want::kRefused, ""},
        {"FIFO", 0644, kGroupA, 01777, false, false,
         [](S s) { return mkfifo(s.journal.c_str(), 0666) == 0; }, Want::kRefused, ""},
        {"directory", 0644, kGroupA, 01777, false, false,
         [](S s) { return mkdir(s.journal.c_str(), 0755) == 0; }, Want::kRefused, ""},
        {"B's journal, old length 1 TiB", 0644, kGroupA, 01777, false, false,
         [](S s) { return Plant(s.journal, OldSize(Forged(s.first), uint64_t{1} << 40), 0444); },
         Want::kRefused, ""},
        {"B's journal, old length 2^62", 0644, kGroupA, 01777, false, false,
         [](S s) { return Plant(s.journal, OldSize(Forged(s.first), uint64_t{1} << 62), 0444); },
         Want::kRefused, ""},
        {"B's journal of 2 GiB", 0644, kGroupA, 01777, false, false,
         [](S s) {
             // Old length and kept bytes 2 GiB of zeros (a sparse file), checksum right.
             const uint64_t big = uint64_t{1} << 31;
             std::string header = s.first.substr(0, kHeader);
             Put(&header, kOldSize, big);
             Put(&header, kCount, big);
             uint64_t sum = Fnv(kFnvStart, header.substr(0, kSum));
             for (uint64_t p = kFnvPrime, n = big; n > 0; n >>= 1, p *= p)
                 if ((n & 1) != 0) sum *= p;  // a zero byte only multiplies
             Put(&header, kSum, sum);
             return Plant(s.journal, header, 0444, static_cast<off_t>(kHeader + big));
         },
         Want::kRefused, ""},
        {"A's journal that others may write", 0644, kGroupA, 01777, false, true,
         [](S s) { return Plant(s.journal, Forged(s.first), 0666); }, Want::kRefused, ""},
        {"A's journal, old length 1 TiB", 0644, kGroupA, 01777, false, true,
         [](S s) { return Plant(s.journal, OldSize(Forged(s.first), uint64_t{1} << 40), 0444); },
         Want::kIgnored, ""},
        {"A's journal, old length 2^62", 0644, kGroupA, 01777, false, true,
         [](S s) { return Plant(s.journal, OldSize(Forged(s.later), uint64_t{1} << 62), 0444); },
         Want::kIgnored, ""},
        {"B's journal of the file's group, group may write", 0664, kShared, 01777, true, false,
         [](S s) {
             return Plant(s.journal, Forged(s.first), 0444) &&
                    chown(s.journal.c_str(), static_cast<uid_t>(-1), kShared) == 0 &&
                    chmod(s.journal.c_str(), 02554) == 0;
         },
         Want::kApplied, WithFirstForged()},
        {"B's journal of the file's group, group may not write", 0644, kShared, 01777, true, false,
         [](S s) {
             return Plant(s.journal, Forged(s.first), 0444) &&
                    chown(s.journal.c_str(), static_cast<uid_t>(-1), kShared) == 0 &&
                    chmod(s.journal.c_str(), 02554) == 0;
         },
         Want::kRefused, ""},
        {"group given by a set-group-ID folder anyone may write", 0664, kShared, 03777, false,
         false, [](S s) { return Plant(s.journal, Forged(s.first), 0444); }, Want::kRefused, ""},
        {"group lent by a set-group-ID folder elsewhere", 0664, kShared, 01777, false, false,
         [](S s) { return PlantThrough(s.share, s.journal, Forged(s.first), 0444); },
         Want::kRefused, ""},
        {"group lent by a set-group-ID folder, set-group-ID bits asked", 0664, kShared, 01777,
         false, false, [](S s) { return PlantThrough(s.share, s.journal, Forged(s.first), 02554); },
         Want::kRefused, ""},
        {"group lent by a set-group-ID folder, bits set by chmod", 0664, kShared, 01777, false,
         false,
         [](S s) {
             return PlantThrough(s.share, s.journal, Forged(s.first), 0444) &&
                    chmod(s.journal.c_str(), 02554) == 0;
         },
         Want::kRefused, ""},
        {"B's journal, file anyone may write", 0666, kGroupA, 01777, false, false,
         [](S s) { return Plant(s.journal, Forged(s.first), 0444); }, Want::kApplied,
         WithFirstForged()},
        {"root's journal", 0644, kGroupA, 01777, false, false, nullptr, Want::kApplied,
         WithFirstForged()},
    };
}

class IniUtilJournalTrustTest : public IniUtilJournalTest {
  protected:
    void SetUp() override {
        IniUtilJournalTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "two users are needed: run the tests as root";
    }
    // A's file as the row wants it, with the genuine journal of `change`
    // (a child killed right before its first write into the file).
    std::string GenuineJournal(const Hostile &row, const Change &change) {
        WriteFile(path_, kBase);
        const long at = FirstFileWrite(kBase, change);
        WriteFile(path_, kBase);
        EXPECT_EQ(chown(path_.c_str(), kUserA, row.file_group), 0);
        EXPECT_EQ(chmod(path_.c_str(), row.file_mode), 0);
        const int status = ChangeInChild(path_, change, [&] { hctest::KillSeam::KillAt(at); });
        EXPECT_TRUE(WIFSIGNALED(status));
        const std::string journal = ReadFile(Journal());
        unlink(Journal().c_str());
        EXPECT_EQ(File(), kBase);
        return journal;
    }
};

// A leftover another user (or A, or root) put at the journal's name, read
// and changed by A: A's file keeps its bytes unless the rule says one who
// may write it made the journal; A's reads never fail or hang for it; A's
// change fails, naming the path in the way, or works as the rule says; a
// refused leftover stays as it was.
TEST_F(IniUtilJournalTrustTest, HostileLeftovers) {
    const User a{kUserA, kGroupA, {}};
    const std::string seen_base = [&] {
        WriteFile(tmp_.Path("base.ini"), kBase);
        return Seen(tmp_.Path("base.ini"));
    }();
    const std::string share = dir_ + ".share";
    ASSERT_EQ(mkdir(share.c_str(), 0700), 0);
    ASSERT_EQ(chown(share.c_str(), 0, kShared), 0);
    ASSERT_EQ(chmod(share.c_str(), 03777), 0);
    for (const Hostile &row : HostileRows()) {
        SCOPED_TRACE(row.label);
        const User b{kUserB, kGroupB,
                     row.b_shares_group ? std::vector<gid_t>{kShared} : std::vector<gid_t>{}};
        ASSERT_EQ(chown(dir_.c_str(), 0, kShared), 0);
        ASSERT_EQ(chmod(dir_.c_str(), row.folder_mode), 0);
        const Scene scene{
            Journal(), dir_,
            GenuineJournal(row, [](IniFile *h) { return IniWriteVariable(h, nullptr, "a", "2"); }),
            GenuineJournal(
                row, [](IniFile *h) { return IniWriteVariable(h, "top", "name", "plotter 2"); }),
            share};
        if (row.plant == nullptr) {
            ASSERT_TRUE(Plant(Journal(), Forged(scene.first), 0444));  // as root
        } else {
            EXPECT_EQ(As(row.by_a ? a : b, [&] { return row.plant(scene) ? "" : "not planted"; }),
                      "");
        }
        struct stat planted {};
        ASSERT_EQ(lstat(Journal().c_str(), &planted), 0);
        const bool small = S_ISREG(planted.st_mode) && planted.st_size < 4096;
        const std::string planted_bytes = small ? ReadFile(Journal()) : "";

        const std::string view = As(a, [&] { return Seen(path_); });
        const std::string after_read = File();
        const std::string change = As(a, [&] {
            hctest::ReportLog log;
            IniFile *h = nullptr;
            if (IniOpen(&h, path_.c_str(), 1, 1) != 0 || h == nullptr)
                return std::string("no handle");
            const ErrorCode rc = IniWriteVariable(h, "pens", "count", "9");
            IniClose(&h);
            std::string out = std::to_string(rc & ~CMN_ERR_REPORTED);
            for (const auto &r : log.reports()) out += " " + r.text;
            return out;
        });
        std::string changed = kBase;
        changed.replace(changed.find("count=8"), 7, "count=9");
        const std::string in_the_way =
            std::to_string(INI_ERR_FILE_BUSY) + " " + Journal() + INI_TEXT_IN_THE_WAY;
        struct stat still {};
        switch (row.want) {
            case Want::kRefused:
                EXPECT_EQ(view, seen_base);
                EXPECT_EQ(after_read, kBase);
                EXPECT_EQ(change, in_the_way);
                EXPECT_EQ(File(), kBase);
                ASSERT_EQ(lstat(Journal().c_str(), &still), 0) << "a refused leftover was removed";
                EXPECT_EQ(still.st_ino, planted.st_ino);
                if (small) {
                    EXPECT_TRUE(ReadFile(Journal()) == planted_bytes);
                }
                break;
            case Want::kApplied:
                // Undone by A's read; the sticky folder keeps another's journal
                // from A, so A's changes wait for its owner to remove it.
                EXPECT_EQ(after_read, row.applied);
                EXPECT_EQ(change, in_the_way);
                EXPECT_EQ(File(), row.applied);
                EXPECT_TRUE(Exists(Journal()));
                break;
            case Want::kIgnored:
                EXPECT_EQ(view, seen_base);
                EXPECT_EQ(after_read, kBase);
                EXPECT_EQ(change, "0");
                EXPECT_EQ(File(), changed);
                EXPECT_FALSE(Exists(Journal()));
                break;
        }
        printf("%-56s read %s, change %s\n", row.label,
               after_read == kBase ? "A's bytes" : "other bytes",
               change.substr(0, change.find(' ')).c_str());
        // Clear the row away, whatever it left.
        unlink(Journal().c_str());
        rmdir(Journal().c_str());
        unlink((dir_ + "/b-journal").c_str());
        unlink((dir_ + "/a-journal").c_str());
        unlink(tmp_.Path("after.ini").c_str());
        unlink((share + "/j").c_str());
    }
    rmdir(share.c_str());
    chmod(dir_.c_str(), 0700);
}

// A member of the file's group changes a file that group may write: its
// journal is given the file's group, so the change goes ahead and leaves
// nothing behind.
TEST_F(IniUtilJournalTrustTest, GroupWriterMakesAJournalTheRuleTrusts) {
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    WriteFile(path_, kBase);
    ASSERT_EQ(chown(path_.c_str(), kUserA, kShared), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0664), 0);
    const std::string rc = As({kUserB, kGroupB, {kShared}}, [&] {
        IniFile *h = nullptr;
        if (IniOpen(&h, path_.c_str(), 1, 0) != 0 || h == nullptr) return std::string("no handle");
        const ErrorCode changed = IniWriteVariable(h, "pens", "count", "9");
        IniClose(&h);
        return std::to_string(changed);
    });
    EXPECT_EQ(rc, "0");
    std::string want = kBase;
    EXPECT_EQ(File(), want.replace(want.find("count=8"), 7, "count=9"));
    EXPECT_FALSE(Exists(Journal()));

    // Killed right after its first write into the file, the member's change
    // leaves a journal with the group's mark, which the owner's read applies.
    const Change change = [](IniFile *h) { return IniWriteVariable(h, "pens", "count", "9"); };
    const long at = FirstFileWrite(kBase, change) + 1;
    ASSERT_GT(at, 1);
    WriteFile(path_, kBase);
    const std::string killed = As({kUserB, kGroupB, {kShared}}, [&] {
        IniFile *h = nullptr;
        if (IniOpen(&h, path_.c_str(), 1, 0) != 0 || h == nullptr) return std::string("no handle");
        hctest::KillSeam::KillAt(at);
        (void)change(h);
        return std::string("not killed");
    });
    EXPECT_EQ(killed, "signal " + std::to_string(SIGKILL));
    struct stat js {};
    ASSERT_EQ(lstat(Journal().c_str(), &js), 0);
    EXPECT_EQ(js.st_gid, kShared);
    EXPECT_EQ(js.st_mode & 07777, 02454u);
    const std::string view = As({kUserA, kGroupA, {}}, [&] { return Seen(path_); });
    WriteFile(tmp_.Path("base.ini"), kBase);
    EXPECT_EQ(view, Seen(tmp_.Path("base.ini")));
    EXPECT_EQ(File(), kBase);
    unlink(Journal().c_str());
    chmod(dir_.c_str(), 0700);
}

// ------------------------------------------------------------------- fork

// A child without /proc opens its file again by its name; standing for a
// FIFO by then (the file moved away, the name taken), it must not wait for
// a writer of it: the operation fails, naming the file.
TEST_F(IniUtilJournalTrustTest, ChildReopeningByNameNeverWaitsOnAFifo) {
    WriteFile(path_, kBase);
    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 0, 0), 0u);
    ASSERT_EQ(rename(path_.c_str(), (path_ + ".moved").c_str()), 0);
    ASSERT_EQ(mkfifo(path_.c_str(), 0666), 0);
    const int status = hctest::RunInChild([&] {
        alarm(20);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
            return 90;
        hctest::ReportLog log;
        char *value = nullptr;
        const ErrorCode rc = IniReadVariable(h_, "top", "speed", &value);
        return (rc & ~CMN_ERR_REPORTED) == CMN_ERR_CANNOT_OPEN ? 0 : 1;
    });
    unlink(path_.c_str());
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 90) << "cannot hide /proc";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "hung on the FIFO" : "did not fail as it should");
}

// A handle opened for update before a fork, used on both sides: each makes
// 300 changes of its own through it, and none is lost, none torn.
TEST_F(IniUtilJournalTest, HandleUsedOnBothSidesOfAFork) {
    constexpr int kChanges = 300;
    WriteFile(path_, "[parent]\n[child]\n");
    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 1, 1), 0u);
    char out[64];
    ASSERT_EQ(IniNextSection(h_, nullptr, out, sizeof out), 0u);  // a block kept before the fork
    auto changes = [&](const char *section) {
        int failed = 0;
        for (int i = 0; i < kChanges; ++i) {
            const std::string name = "v" + std::to_string(i);
            if (IniWriteVariable(h_, section, name.c_str(), std::to_string(i).c_str()) != 0)
                ++failed;
        }
        return failed;
    };
    const pid_t child = hctest::StartChild([&] { return changes("child") == 0 ? 0 : 1; });
    ASSERT_GT(child, 0);
    EXPECT_EQ(changes("parent"), 0);
    EXPECT_EQ(hctest::FinishChild(child), 0);
    IniClose(&h_);
    ASSERT_EQ(IniOpen(&h_, path_.c_str(), 0, 1), 0u);
    for (const char *section : {"parent", "child"}) {
        for (int i = 0; i < kChanges; ++i) {
            const std::string name = "v" + std::to_string(i);
            char *value = nullptr;
            ASSERT_EQ(IniReadVariable(h_, section, name.c_str(), &value), 0u) << section << name;
            EXPECT_EQ(std::string(value), std::to_string(i));
        }
    }
    EXPECT_EQ(hctest::Lines(path_).size(), 2u + 2u * kChanges);
    EXPECT_FALSE(Exists(Journal()));
    EXPECT_EQ(Reports(), "");
}

// ------------------------------------------------------------------ reuse

// A filesystem image of its own, mounted through a loop device while the
// object lives (root only; mounted() false otherwise).
class LoopMount {
  public:
    LoopMount(const std::string &dir, const char *mkfs_options) : mnt_(dir + "/mnt") {
        const std::string image = dir + "/image";
        const std::string make = "truncate -s 16M " + image + " && mkfs.ext4 -q -F " +
                                 mkfs_options + " " + image + " >/dev/null 2>&1 && mkdir " + mnt_ +
                                 " && mount -o loop " + image + " " + mnt_ + " 2>/dev/null";
        mounted_ = geteuid() == 0 && system(make.c_str()) == 0;
    }
    ~LoopMount() {
        // A mount left behind would outlive the test's folder.
        if (mounted_ && system(("umount " + mnt_).c_str()) != 0) ADD_FAILURE() << "umount " << mnt_;
    }
    LoopMount(const LoopMount &) = delete;
    LoopMount &operator=(const LoopMount &) = delete;
    bool mounted() const { return mounted_; }
    const std::string &path() const { return mnt_; }

  private:
    std::string mnt_;
    bool mounted_ = false;
};

// The file a killed change leaves a journal for, and a new file that has
// the same bytes before the change but not after it.
const char *const kOld = "[top]\nname=one\n[pens]\ncount=8\n";
const char *const kNew = "[top]\nname=two, another file\n[pens]\ncount=9\n[more]\n";

struct Reuse {
    const char *label;
    const char *mkfs;  // a loop-mounted ext4 made so, or NULL: the test's folder
    bool hide_birth;
    bool hide_generation;
    enum { kSameInode, kOtherInode, kBytesBefore } what;
};

// A journal left by a killed change meets a file it was not made for: a
// new file given the old one's inode number, with birth times or inode
// generations to tell them apart; another file; the same file after its
// bytes before the change were rewritten by other means. It is not applied:
// a fresh reader sees the file as it stands.
TEST_F(IniUtilJournalTest, JournalMeetsAFileItWasNotMadeFor) {
    const Reuse rows[] = {
        {"new file at the inode, no birth times (ext4 -I 128)", "-I 128", false, false,
         Reuse::kSameInode},
        {"new file at the inode, no generations (ext4 -I 256)", "-I 256", false, true,
         Reuse::kSameInode},
        {"another file, neither kept", nullptr, true, true, Reuse::kOtherInode},
        {"bytes before the change rewritten", nullptr, false, false, Reuse::kBytesBefore},
    };
    const Change change = [](IniFile *h) {
        return IniWriteVariable(h, "top", "name", "number one");
    };
    const long at = FirstFileWrite(kOld, change) + 1;  // after its first write into the file
    for (const Reuse &row : rows) {
        SCOPED_TRACE(row.label);
        hctest::TempDir scratch("hc_reuse");
        LoopMount loop(scratch.path(), row.mkfs != nullptr ? row.mkfs : "");
        if (row.mkfs != nullptr && !loop.mounted()) {
            printf("%-52s skipped: no loop-mounted ext4 (needs root and e2fsprogs)\n", row.label);
            continue;
        }
        const std::string dir = row.mkfs != nullptr ? loop.path() : scratch.path();
        const std::string file = dir + "/test.ini", journal = file + INI_JOURNAL_SUFFIX;
        hc::ini::HideFileAge(row.hide_birth, row.hide_generation);
        mkdir((dir + "/a").c_str(), 0700);
        const std::string killed = row.what == Reuse::kOtherInode ? dir + "/a/test.ini" : file;
        WriteFile(killed, kOld);
        struct stat old_st {};
        ASSERT_EQ(stat(killed.c_str(), &old_st), 0);
        const int status = ChangeInChild(killed, change, [&] { hctest::KillSeam::KillAt(at); });
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string left = ReadFile(killed + INI_JOURNAL_SUFFIX);
        ASSERT_GT(left.size(), 96u);
        switch (row.what) {
            case Reuse::kSameInode: {
                ASSERT_EQ(unlink(journal.c_str()), 0);
                ASSERT_EQ(unlink(file.c_str()), 0);
                WriteFile(file, kNew);
                struct stat st {};
                ASSERT_EQ(stat(file.c_str(), &st), 0);
                ASSERT_EQ(st.st_ino, old_st.st_ino) << "the filesystem gave another inode";
                WriteFile(journal, left);
                break;
            }
            case Reuse::kOtherInode:
                WriteFile(file, kNew);
                WriteFile(journal, left);
                break;
            case Reuse::kBytesBefore: {
                std::string bytes = ReadFile(file);
                bytes[1] = 'T';  // "[Top]", in place
                WriteFile(file, bytes);
                break;
            }
        }
        const std::string standing = ReadFile(file);
        const std::string view = SeenByAnotherProcess(file);
        hc::ini::HideFileAge(false, false);
        WriteFile(tmp_.Path("standing.ini"), standing);
        EXPECT_EQ(view, Seen(tmp_.Path("standing.ini")));
        EXPECT_TRUE(ReadFile(file) == standing) << "the journal was applied";
        printf("%-52s %s\n", row.label, ReadFile(file) == standing ? "not applied" : "applied");
    }
}

// The buffer that checks and undoes a stopped change is allocated only
// once a journal is met. Each allocation failing in turn, for a reader
// (which undoes the change through a descriptor of its own) and for a
// change: the operation fails with "Not enough memory" and lets the lock
// go, and a journal it could not check stays for the next operation, which
// undoes the stopped change before its own.
TEST_F(IniUtilJournalTest, NoMemoryToUndoAStoppedChange) {
    std::string changed = kSmall;
    changed.replace(changed.find("size=a4"), 7, "size=a3");
    const struct {
        const char *label;
        Change op;
        const char *after;  // the file after the operation
    } ops[] = {
        {"reader",
         [](IniFile *h) {
             char *value = nullptr;
             ErrorCode rc = IniReadVariable(h, "top", "name", &value);
             return rc == 0 && strcmp(value, "plotter one") != 0 ? ErrorCode{1} : rc;
         },
         kSmall},
        {"change", [](IniFile *h) { return IniWriteVariable(h, "paper", "size", "a3"); },
         changed.c_str()},
    };
    const int saved = hc::ini::LockWaitMs();
    hc::ini::SetLockWaitMs(200);  // a lock left held fails the change in check fast
    KilledAfterFirstFileWrite(kSmall, kKinds[0].change);
    const std::string killed = File(), journal = ReadFile(Journal());
    for (const auto &op : ops) {
        SCOPED_TRACE(op.label);
        IniFile *h = nullptr;
        ErrorCode rc = 0;
        long journal_kept = 0;
        long failures = hctest::FaultLoop(
            hctest::AllocSeam(),
            {
                .prepare =
                    [&] {
                        WriteFile(path_, killed);
                        WriteFile(Journal(), journal);
                        ASSERT_EQ(IniOpen(&h, path_.c_str(), 1, 1), 0u);
                        CmnHandleError = nullptr;
                    },
                .run = [&] { rc = op.op(h); },
                .check =
                    [&](const hctest::FaultRun &run) {
                        if (!run.failed) {
                            EXPECT_EQ(rc, 0u);
                            EXPECT_EQ(File(), op.after);
                            EXPECT_FALSE(Exists(Journal()));
                            return;
                        }
                        EXPECT_EQ(rc, CMN_ERR_NO_MEMORY);
                        if (Exists(Journal())) ++journal_kept;
                        // Another handle changes the file at once: no lock
                        // was left held, and the stopped change is undone.
                        IniFile *other = nullptr;
                        ASSERT_EQ(IniOpen(&other, path_.c_str(), 1, 0), 0u);
                        EXPECT_EQ(IniWriteVariable(other, "paper", "size", "a3"), 0u);
                        IniClose(&other);
                        EXPECT_EQ(File(), changed);
                        EXPECT_FALSE(Exists(Journal()));
                    },
                .cleanup = [&] { IniClose(&h); },
                .after = {},
            });
        EXPECT_GT(failures, 0);
        EXPECT_GT(journal_kept, 0) << "no run failed for the buffer that checks the journal";
    }
    hc::ini::SetLockWaitMs(saved);
}

}  // namespace
