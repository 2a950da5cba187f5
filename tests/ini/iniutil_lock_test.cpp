// Programs changing and reading one ini file at once: no update is lost,
// the file stays well formed, and no reader ever meets a change half done.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/ini/ini_fixture.h"
#include "tests/support/child.h"

namespace {

using hctest::Exists;
using hctest::IniFixture;

class IniUtilLockTest : public IniFixture {};
using hctest::WriteFile;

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
