// SPDX-License-Identifier: MIT
// Changes that survive a kill at any system call, flushes in the order that
// makes that true across a power loss, the journal a stopped change leaves
// and who may undo it, and the bounded wait for a lock another holds.
//
// The changing process is a child killed (or stopped) by the kill seam right
// before one of its write-like calls; a fresh process then reads the file
// through the library.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ini/iniutil_seam.h"
#include "tests/ini/ini_fixture.h"
#include "tests/support/child.h"
#include "tests/support/faultloop.h"
#include "tests/support/iofault.h"

namespace {

using hctest::Exists;
using hctest::IniFixture;
using hctest::ReadFile;
using hctest::WriteFile;

using Change = std::function<ErrorCode(IniFile *)>;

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
            const std::string label =
                std::string(kind.label) + (before.size() > 1000 ? " (large)" : " (small)");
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
    const pid_t writer = hctest::StartChild([&] {
        IniFile *h = nullptr;
        if (IniOpen(&h, path_.c_str(), 1, 0) != 0) return 2;
        hctest::KillSeam::StopAt(at);
        ErrorCode rc = longer(h);
        hctest::IoSeam::Disarm();
        IniClose(&h);
        return rc == 0 ? 0 : 3;
    });
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(status));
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

}  // namespace
