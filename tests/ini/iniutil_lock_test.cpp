// SPDX-License-Identifier: MIT
// Programs changing and reading one ini file at once: no update is lost,
// the file stays well formed, and no reader ever meets a change half done.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "ini/iniutil_seam.h"
#include "tests/ini/ini_fixture.h"
#include "tests/support/child.h"

namespace {

using hctest::Exists;
using hctest::IniFixture;
using hctest::kMark;

using hctest::WriteFile;

// The two bytes the library locks (iniutil_lock.cpp): the gate, which a
// reader lets go once it is in, and the byte held for the whole operation.
constexpr off_t kGate = off_t{1} << 62;
constexpr off_t kHeld = kGate + 1;

// Sets an open-file-description lock of `type` on [start, start + len) of
// `fd` without waiting: 0 or errno.
int SetLock(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// Whether some other open file description holds a lock on the two bytes
// that an exclusive lock of `fd` would meet.
bool LockedElsewhere(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kGate;
    fl.l_len = 2;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

class IniUtilLockTest : public IniFixture {
  protected:
    void TearDown() override {
        hc::ini::SetLockWaitMs(INI_LOCK_WAIT_MS);
        hc::ini::SetLockRanOutHook(nullptr);
        IniFixture::TearDown();
    }
};

constexpr int kChanges = 20;

// Every variable of `section`, read through the library; "rc=<code>" on a failure.
std::map<std::string, std::string> Variables(const std::string &path, const char *section) {
    std::map<std::string, std::string> out;
    IniFile *h = nullptr;
    if (IniOpen(&h, path.c_str(), 0, 0) != 0 || h == nullptr) return {{"rc", "open"}};
    char name[256] = "";
    for (bool first = true;; first = false) {
        ErrorCode rc = IniNextVariable(h, section, first ? nullptr : name, name, sizeof name);
        if (rc != 0) {
            out["rc"] = std::to_string(rc);
            break;
        }
        if (name[0] == '\0') break;
        char *value = nullptr;
        rc = IniReadVariable(h, section, name, &value);
        out[name] = rc == 0 ? value : "rc=" + std::to_string(rc);
    }
    IniClose(&h);
    return out;
}

class IniUtilLockWritersTest : public IniFixture, public testing::WithParamInterface<int> {};

// N processes each make 20 changes to a variable of their own, each with a
// fresh open: every call returns 0, and every last value is there.
TEST_P(IniUtilLockWritersTest, NoUpdateIsLost) {
    const int writers = GetParam();
    WriteFile(path_, "# shared\n[common]\nkeep=1\n\n[other]\nz=0\n");
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        children.push_back(hctest::StartChild([&, w] {
            for (int i = 0; i < kChanges; ++i) {
                IniFile *h = nullptr;
                if (IniOpen(&h, path_.c_str(), 1, 0) != 0 || h == nullptr) return 10;
                // Values of changing length, so that the lines of the others move.
                const std::string value =
                    std::to_string(i) + std::string(static_cast<size_t>(i % 7), '.');
                ErrorCode rc =
                    IniWriteVariable(h, "common", ("w" + std::to_string(w)).c_str(), value.c_str());
                if (IniClose(&h) != 0) return 11;
                if (rc != 0) return 12;
            }
            return 0;
        }));
    }
    for (pid_t pid : children) EXPECT_EQ(hctest::FinishChild(pid), 0);
    std::map<std::string, std::string> want = {{"keep", "1"}};
    for (int w = 0; w < writers; ++w)
        want["w" + std::to_string(w)] = std::to_string(kChanges - 1) + std::string(19 % 7, '.');
    EXPECT_EQ(Variables(path_, "common"), want);
    EXPECT_EQ(Variables(path_, "other"), (std::map<std::string, std::string>{{"z", "0"}}));
    // Well formed: the lines of the others, each once, nothing else.
    const std::string file = File();
    EXPECT_EQ(file.rfind("# shared\n[common]\nkeep=1\n", 0), 0u) << file;
    EXPECT_NE(file.find("\n\n[other]\nz=0\n"), std::string::npos) << file;
    size_t count = 0;
    for (size_t at = 0; (at = file.find("\nw", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, static_cast<size_t>(writers)) << file;
    EXPECT_FALSE(Exists(path_ + INI_JOURNAL_SUFFIX));
}

INSTANTIATE_TEST_SUITE_P(Rows, IniUtilLockWritersTest, testing::Values(2, 4, 8));

// Eight readers looking up a value of a 1 MB file without pause never
// leave the file unread, yet a writer waiting at most 3 s makes each of its
// five changes: a reader lets its gate go as soon as it is in.
TEST_F(IniUtilLockTest, ReadersWithoutPauseLetAWriterIn) {
    std::string text;
    for (int s = 0; s < 8000; ++s) {
        text += "[s" + std::to_string(s) + "]\n";
        for (int k = 1; k <= 4; ++k) text += "k" + std::to_string(k) + "=value of the section\n";
    }
    text += "[last]\nx=0\n";
    WriteFile(path_, text);
    const std::string done = tmp_.Path("done");
    std::vector<pid_t> readers;
    for (int r = 0; r < 8; ++r) {
        readers.push_back(hctest::StartChild([&] {
            IniFile *h = nullptr;
            if (IniOpen(&h, path_.c_str(), 0, 0) != 0 || h == nullptr) return 20;
            while (!Exists(done)) {
                char *value = nullptr;
                if (IniReadVariable(h, "last", "x", &value) != 0) return 21;
            }
            IniClose(&h);
            return 0;
        }));
    }
    usleep(100 * 1000);  // the readers are all at it
    hc::ini::SetLockWaitMs(3000);
    std::vector<ErrorCode> results;
    for (int i = 1; i <= 5; ++i) {
        IniFile *h = nullptr;
        ErrorCode rc = IniOpen(&h, path_.c_str(), 1, 0);
        if (rc == 0) rc = IniWriteVariable(h, "last", "x", std::to_string(i).c_str());
        results.push_back(rc);
        if (h != nullptr) IniClose(&h);
    }
    WriteFile(done, "");
    for (pid_t pid : readers) EXPECT_EQ(hctest::FinishChild(pid), 0);
    EXPECT_EQ(results, std::vector<ErrorCode>(5, 0));
}

// A writer whose wait for the readers inside runs out lets the gate go
// again: readers that come after its failure get in.
TEST_F(IniUtilLockTest, WriterThatGivesUpLetsReadersIn) {
    Open("[s]\nx=1\n", 1, 0);
    // A reader inside its read: the held byte shared, the gate let go.
    int inside = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inside, 0);
    ASSERT_EQ(SetLock(inside, F_RDLCK, kHeld, 1), 0);
    hc::ini::SetLockWaitMs(200);
    EXPECT_EQ(IniWriteVariable(h_, "s", "x", "2"), INI_ERR_FILE_BUSY | kMark);
    close(inside);
    IniFile *reader = nullptr;
    ASSERT_EQ(IniOpen(&reader, path_.c_str(), 0, 0), 0u);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(reader, "s", "x", &value), 0u);
    EXPECT_STREQ(value, "1");
    IniClose(&reader);
    EXPECT_EQ(File(), "[s]\nx=1\n");
}

// A writer at the gate, waiting for a reader inside, keeps new readers out
// though the held byte is shared: they wait behind it, and get in once it
// gives up.
TEST_F(IniUtilLockTest, ReaderWaitsBehindAWriterAtTheGate) {
    Open("[s]\nx=1\n");
    int inside = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    int writer = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(inside, 0);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(SetLock(inside, F_RDLCK, kHeld, 1), 0);
    ASSERT_EQ(SetLock(writer, F_WRLCK, kGate, 1), 0);
    hc::ini::SetLockWaitMs(100);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h_, "s", "x", &value), INI_ERR_FILE_BUSY | kMark);
    close(writer);
    EXPECT_EQ(IniReadVariable(h_, "s", "x", &value), 0u);
    EXPECT_STREQ(value, "1");
    close(inside);
}

// The threads of this process.
std::set<std::string> Threads() {
    std::set<std::string> tids;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/task"))
        tids.insert(e.path().filename());
    return tids;
}

// Waiting for a lock starts no thread each time: the wait runs in a waiter
// the process keeps, the same one wait after wait.
TEST_F(IniUtilLockTest, WaitsShareOneWaiter) {
    Open("[s]\nx=1\n");
    const std::set<std::string> before = Threads();
    std::set<std::set<std::string>> waiters;
    // The releasing threads of every round: one just joined may still be
    // listed for a moment, and is no waiter.
    std::set<std::string> releasers;
    for (int round = 0; round < 4; ++round) {
        int inside = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(inside, 0);
        ASSERT_EQ(SetLock(inside, F_WRLCK, kGate, 2), 0);  // a writer inside its change
        std::set<std::string> seen;
        std::thread release([&] {
            // Once the lookup waits: the threads that were not there before
            // but the releasers.
            releasers.insert(std::to_string(gettid()));
            timespec pause{0, 1000000};
            for (int i = 0; i < 2000 && seen.empty(); ++i) {
                for (const std::string &t : Threads()) {
                    if (releasers.count(t) == 0 && before.count(t) == 0) seen.insert(t);
                }
                if (seen.empty()) nanosleep(&pause, nullptr);
            }
            close(inside);
        });
        char *value = nullptr;
        EXPECT_EQ(IniReadVariable(h_, "s", "x", &value), 0u);
        release.join();
        EXPECT_STREQ(value, "1");
        ASSERT_FALSE(seen.empty());
        waiters.insert(seen);
    }
    EXPECT_EQ(waiters.size(), 1u);
}

// The lock requests waiting in the kernel for the file at `path`.
int Blocked(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    const std::string ino = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    int n = 0;
    for (std::string line; std::getline(locks, line);)
        n += line.find("->") != std::string::npos && line.find(ino) != std::string::npos;
    return n;
}

// Threads of one program waiting at once, each through a handle of its
// own, each get the lock once the writer inside is done; a wait given up
// meanwhile leaves the others waiting, and the next wait after it works.
TEST_F(IniUtilLockTest, ThreadsWaitingAtOnceEachGetTheLock) {
    WriteFile(path_, "[s]\nx=1\n");
    int inside = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(inside, 0);
    ASSERT_EQ(SetLock(inside, F_WRLCK, kGate, 2), 0);  // a writer inside its change
    constexpr size_t kThreads = 4;
    std::vector<ErrorCode> results(kThreads, ~0u);
    std::vector<std::string> values(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            IniFile *h = nullptr;
            results[t] = IniOpen(&h, path_.c_str(), static_cast<int>(t % 2), 0);
            char *value = nullptr;
            if (results[t] == 0) results[t] = IniReadVariable(h, "s", "x", &value);
            if (results[t] == 0) values[t] = value;
            if (h != nullptr) IniClose(&h);
        });
    }
    // Once each waits in the kernel, one more that gives up while they wait.
    timespec pause{0, 1000000};
    for (int i = 0; i < 2000 && Blocked(path_) < static_cast<int>(kThreads); ++i)
        nanosleep(&pause, nullptr);
    EXPECT_EQ(Blocked(path_), static_cast<int>(kThreads));
    hc::ini::SetLockWaitMs(100);
    IniFile *quick = nullptr;
    ASSERT_EQ(IniOpen(&quick, path_.c_str(), 0, 0), 0u);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(quick, "s", "x", &value), INI_ERR_FILE_BUSY | kMark);
    hc::ini::SetLockWaitMs(INI_LOCK_WAIT_MS);
    close(inside);
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(results, std::vector<ErrorCode>(kThreads, 0));
    EXPECT_EQ(values, std::vector<std::string>(kThreads, "1"));
    EXPECT_EQ(IniReadVariable(quick, "s", "x", &value), 0u);
    EXPECT_STREQ(value, "1");
    IniClose(&quick);
}

// The locks of a wait that is given up just as the lock comes free.
int g_holder = -1;   // holds the lock the wait is for
int g_watcher = -1;  // sees who holds it
bool g_granted = false;

// Lets the lock go at the end of the wait, then waits until the library
// has been granted it (at most 2 s).
void GrantAtTheLastMoment() {
    close(g_holder);
    g_holder = -1;
    timespec pause{0, 1000000};
    for (int i = 0; i < 2000 && !(g_granted = LockedElsewhere(g_watcher)); ++i)
        nanosleep(&pause, nullptr);
}

// A lock granted just as the wait for it ran out is given back: the
// operation fails as the wait says, and holds nothing afterwards.
TEST_F(IniUtilLockTest, LockGrantedAsTheWaitEndsIsGivenBack) {
    Open("[s]\nx=1\n");
    g_holder = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    g_watcher = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(g_holder, 0);
    ASSERT_GE(g_watcher, 0);
    // A writer inside its change.
    ASSERT_EQ(SetLock(g_holder, F_WRLCK, kGate, 2), 0);
    g_granted = false;
    hc::ini::SetLockWaitMs(100);
    hc::ini::SetLockRanOutHook(GrantAtTheLastMoment);
    char *value = nullptr;
    EXPECT_EQ(IniReadVariable(h_, "s", "x", &value), INI_ERR_FILE_BUSY | kMark);
    hc::ini::SetLockRanOutHook(nullptr);
    EXPECT_TRUE(g_granted);  // the case under test did happen
    EXPECT_FALSE(LockedElsewhere(g_watcher));
    close(g_watcher);
    if (g_holder >= 0) close(g_holder);
}

// One writer switching a value between a short and a long text while three
// readers look it up, and a value after it that never changes: every lookup
// returns 0 with one of the values.
TEST_F(IniUtilLockTest, ReadersDuringChangesSeeOldOrNew) {
    const std::string kShort = "short";
    const std::string kLong = "a much longer value" + std::string(200, '-');
    WriteFile(path_, "[s]\nx=" + kShort + "\n" + std::string(3000, '#') + "\n[t]\ny=stable\n");
    const std::string done = tmp_.Path("done");
    std::vector<pid_t> readers;
    for (int r = 0; r < 3; ++r) {
        readers.push_back(hctest::StartChild([&] {
            long lookups = 0;
            IniFile *h = nullptr;
            if (IniOpen(&h, path_.c_str(), 0, 0) != 0 || h == nullptr) return 20;
            while (!Exists(done) || lookups < 100) {
                char *value = nullptr;
                if (IniReadVariable(h, "s", "x", &value) != 0) return 21;
                if (value != kShort && value != kLong) return 22;
                if (IniReadVariable(h, "t", "y", &value) != 0) return 23;
                if (std::string(value) != "stable") return 24;
                ++lookups;
            }
            IniClose(&h);
            return 0;
        }));
    }
    const pid_t writer = hctest::StartChild([&] {
        for (int i = 0; i < 200; ++i) {
            IniFile *h = nullptr;
            if (IniOpen(&h, path_.c_str(), 1, 0) != 0 || h == nullptr) return 10;
            ErrorCode rc = IniWriteVariable(h, "s", "x", (i % 2 == 0 ? kLong : kShort).c_str());
            IniClose(&h);
            if (rc != 0) return 11;
        }
        return 0;
    });
    EXPECT_EQ(hctest::FinishChild(writer), 0);
    WriteFile(done, "");
    for (pid_t pid : readers) EXPECT_EQ(hctest::FinishChild(pid), 0);
    EXPECT_EQ(Variables(path_, "s"), (std::map<std::string, std::string>{{"x", kShort}}));
}

}  // namespace
