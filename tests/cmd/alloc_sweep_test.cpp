// The allocation-failure sweep: every library operation that allocates (and
// returns a code rather than taking the panic exit) runs with its 1st, 2nd,
// ... allocation failing, malloc and operator new alike, until it runs
// clean. Each failing run must return 0x00040003 (or a code the operation
// puts on top of it), report it under the operation's own module or leave it
// unreported where that is the rule, release everything (the fault loop
// checks the balance), let no exception out, and leave lists, tables and
// files consistent: an ini file whose change failed holds its old bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "cmd/cmdutil_internal.h"
#include "cmn/cmn.h"
#include "ini/ini.h"
#include "tests/support/failalloc.h"
#include "tests/support/reportlog.h"
#include "tests/support/signals.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hctest::Texts;

constexpr ErrorCode kNoMemory = CMN_ERR_NO_MEMORY;
constexpr ErrorCode kInvalidResponse = 0x1604000Au;

const char kIni[] =
    "# printers\n"
    "[plotter]\r\n"
    "speed=2\r\n"
    "title=Big Plot\n"
    "\n"
    "[film,a]\n"
    "res=300\n";

// Everything one run works on, made fresh by prepare and released by cleanup.
struct World {
    explicit World(const hctest::TempDir &dir) : dir(dir) {}
    const hctest::TempDir &dir;
    OptionTable *table = nullptr;
    OptionValue *values = nullptr;
    OptionValue *other = nullptr;
    StringList *files = nullptr;
    StringList *strings = nullptr;
    CmnLinkEntry *links = nullptr;
    IniFile *ini = nullptr;
    char text[64] = "-speed 1 -ff -speed 2";
    std::vector<std::string> args;
    std::string rsp, at_rsp;  // the response file, and "@" before it
    std::string ini_path, tail_path;
    std::vector<char *> argv;

    void Make() {
        snprintf(text, sizeof text, "%s", "-speed 1 -ff -speed 2");
        ASSERT_EQ(CmdCreateTable(&table), 0u);
        ASSERT_EQ(CmdTeach(table, "JOB", -1), 0u);
        ASSERT_EQ(CmdTeach(table, "speed", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 0, 3), 0u);
        ASSERT_EQ(CmdTeach(table, "mode", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "fast", "slow"),
                  0u);
        ASSERT_EQ(CmdTeach(table, "ff", 0), 0u);
        ASSERT_EQ(CmdSetValue(&other, "speed", "1"), 0u);
        ASSERT_EQ(CmdSetValue(&other, "title", "x"), 0u);
        ASSERT_EQ(CmnStrAppend(&strings, "a"), 0u);
        rsp = dir.Path("job.rsp");
        at_rsp = "@" + rsp;
        ini_path = dir.Path("printers.ini");
        tail_path = dir.Path("tail");
        hctest::WriteFile(rsp, "JOB\n-speed 2\nplot1\n-mode fa\nJOB\ndata\n");
        hctest::WriteFile(ini_path, kIni);
    }
    void Release() {
        if (ini != nullptr) IniClose(&ini);
        CmdFreeValues(&values);
        CmdFreeValues(&other);
        CmdFreeFiles(&files);
        CmnStrFreeList(&strings);
        CmnLinkFree(&links);
        CmdFreeTable(&table);
        rsp.clear();
        rsp.shrink_to_fit();
        at_rsp.clear();
        at_rsp.shrink_to_fit();
        ini_path.clear();
        ini_path.shrink_to_fit();
        tail_path.clear();
        tail_path.shrink_to_fit();
        failalloc::Paused paused;
        args.clear();
        args.shrink_to_fit();
        argv.clear();
        argv.shrink_to_fit();
    }
    // The argument texts are the test's own: made and released uncounted.
    ErrorCode Parse(std::initializer_list<const char *> list, int probe) {
        {
            failalloc::Paused paused;
            args = {"prog"};
            for (const char *a : list) args.emplace_back(a);
            argv.clear();
            for (std::string &a : args) argv.push_back(a.data());
        }
        int32_t errindex = 0, blocklen = 0;
        return CmdParse(table, static_cast<int>(argv.size()), argv.data(), &errindex, &values,
                        &files, probe, &blocklen, 1);
    }
    ErrorCode OpenIni(int update) { return IniOpen(&ini, ini_path.c_str(), update, 1); }
};

struct Op {
    const char *name;
    std::set<std::string> modules;  // modules that may report 0x00040003; none: unreported
    std::set<ErrorCode> also;       // further plain codes a failed run may give
    std::function<ErrorCode(World &)> run;
    std::function<void(World &, bool failed)> check;  // consistency after the run
};

ErrorCode Null(const void *p) {
    return p != nullptr ? 0 : kNoMemory;
}

void IniUnchanged(World &w, bool failed) {
    if (failed) {
        EXPECT_EQ(hctest::ReadFile(w.ini_path), kIni);
    }
}

// Values and files added before a failure form a prefix of the full result.
void PrefixOf(const Texts &got, const Texts &full) {
    ASSERT_LE(got.size(), full.size());
    EXPECT_EQ(got, Texts(full.begin(), full.begin() + static_cast<long>(got.size())));
}

std::vector<Op> Ops() {
    return {
        {"CmnStrSplit",
         {"cmnstr"},
         {},
         [](World &w) { return CmnStrSplit("x,y,,z", ',', &w.strings); },
         [](World &w, bool) {
             PrefixOf(hctest::Of(w.strings), {"a", "x", "y", "", "z"});
         }},
        {"CmnLinkInsert",
         {},
         {},
         [](World &w) { return Null(CmnLinkInsert(&w.links, 32, 0)); },
         [](World &w, bool failed) { EXPECT_EQ(CmnLinkCount(w.links), failed ? 0 : 1); }},
        {"CmdTeach",
         {"cmdteach"},
         {},
         [](World &w) {
             return CmdTeach(w.table, "title", 2, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "a", "b",
                             CMD_TYPE_INT, CMD_CHECK_ALLOWED, 2, 1, 2);
         },
         [](World &w, bool) {
             for (const OptionSpec *d = w.table->specs; d != nullptr; d = d->next) {
                 if (d->nparam < 1 || d->strallowed == nullptr) continue;
                 for (int i = 0; i < d->nparam; ++i) {
                     for (int k = 0; k < d->nallowed[i] && d->strallowed[i] != nullptr; ++k) {
                         EXPECT_NE(d->strallowed[i][k], nullptr);
                     }
                 }
             }
         }},
        {"CmdParse",
         {"cmdparse"},
         {},
         [](World &w) {
             return w.Parse({"-speed", "3", "-mode", "sl", "-ff", "p1", "p2"}, 0);
         },
         [](World &w, bool) {
             PrefixOf(hctest::Of(w.files), {"p1", "p2"});
         }},
        {"CmdParse @file",
         {"cmdutil", "cmdparse"},
         {kInvalidResponse},
         [](World &w) {
             return w.Parse({w.at_rsp.c_str(), "p2"}, 0);
         },
         [](World &w, bool failed) {
             EXPECT_EQ(w.table->depth, 0);
             if (!failed) {
                 EXPECT_EQ(hctest::Of(w.values), (Texts{"speed=2", "mode=fast"}));
             }
         }},
        {"CmdParse probe",
         {"cmdutil", "cmdparse"},
         {kInvalidResponse},
         [](World &w) {
             return w.Parse({w.rsp.c_str(), "p2"}, 1);
         },
         [](World &w, bool) { EXPECT_EQ(w.table->depth, 0); }},
        {"CmdMergeValues",
         {"cmdparse"},
         {},
         [](World &w) { return CmdMergeValues(&w.values, w.other); },
         [](World &w, bool) {
             PrefixOf(hctest::Of(w.values), {"speed=1", "title=x"});
         }},
        {"CmdAddFiles",
         {"cmdparse"},
         {},
         [](World &w) { return CmdAddFiles(&w.files, w.strings); },
         [](World &w, bool) { PrefixOf(hctest::Of(w.files), {"a"}); }},
        {"CmdOrderResponseArgs",
         {},
         {},
         [](World &w) {
             char a0[] = "x", a1[] = "-JOB", a2[] = "-ff", a3[] = "-JOB", a4[] = "-JOB", a5[] = "p";
             char *argv[] = {a0, a1, a2, a3, a4, a5};
             return CmdOrderResponseArgs(w.table, 6, argv);
         },
         nullptr},
        {"CmdRemoveRepeated",
         {},
         {},
         [](World &w) { return CmdRemoveRepeated(w.table, w.text); },
         [](World &w, bool failed) {
             EXPECT_STREQ(w.text, failed ? "-speed 1 -ff -speed 2" : "-ff -speed 2");
         }},
        {"CmdCopyFileTail",
         {"cmdutil"},
         {},
         [](World &w) { return CmdCopyFileTail(w.rsp.c_str(), w.tail_path.c_str(), 23); },
         nullptr},
        {"IniOpen",
         {"ini"},
         {},
         [](World &w) { return w.OpenIni(1); },
         [](World &w, bool failed) {
             if (failed) {
                 EXPECT_EQ(w.ini, nullptr);
             }
         }},
        {"IniReadVariable",
         {"ini", "iniutil"},
         {},
         [](World &w) {
             ErrorCode rc = w.OpenIni(0);
             char *value = nullptr;
             return rc != 0 ? rc : IniReadVariable(w.ini, "plotter", "title", &value);
         },
         nullptr},
        {"IniNextSection",
         {"ini", "iniutil"},
         {},
         [](World &w) {
             ErrorCode rc = w.OpenIni(0);
             char name[64] = "";
             while (rc == 0 && (rc = IniNextSection(w.ini, name, name, sizeof name)) == 0 &&
                    name[0] != '\0') {
             }
             return rc;
         },
         nullptr},
        {"IniNextVariable",
         {"ini", "iniutil"},
         {},
         [](World &w) {
             ErrorCode rc = w.OpenIni(0);
             char name[64] = "";
             const char *previous = nullptr;
             while (rc == 0 &&
                    (rc = IniNextVariable(w.ini, "plotter", previous, name, sizeof name)) == 0 &&
                    name[0] != '\0') {
                 previous = name;
             }
             return rc;
         },
         nullptr},
        {"IniWriteVariable",
         {"ini", "iniutil"},
         {},
         [](World &w) {
             ErrorCode rc = w.OpenIni(1);
             return rc != 0 ? rc : IniWriteVariable(w.ini, "plotter", "speed", "3");
         },
         IniUnchanged},
        {"IniWriteVariable new section",
         {"ini", "iniutil"},
         {0x00040015u},
         [](World &w) {
             ErrorCode rc = w.OpenIni(1);
             return rc != 0 ? rc : IniWriteVariable(w.ini, "roll", "width", "90");
         },
         IniUnchanged},
        {"IniDeleteVariable",
         {"ini", "iniutil"},
         {},
         [](World &w) {
             ErrorCode rc = w.OpenIni(1);
             return rc != 0 ? rc : IniDeleteVariable(w.ini, "plotter", "title");
         },
         IniUnchanged},
        {"IniDeleteSection",
         {"ini", "iniutil"},
         {},
         [](World &w) {
             ErrorCode rc = w.OpenIni(1);
             return rc != 0 ? rc : IniDeleteSection(w.ini, "plotter");
         },
         IniUnchanged},
        {"CmdOptionsFromIni",
         {"cmdparse", "ini", "iniutil"},
         {},
         [](World &w) { return CmdOptionsFromIni(w.ini_path.c_str(), "plotter", &w.values, 0, 1); },
         [](World &w, bool) {
             PrefixOf(hctest::Of(w.values), {"speed=2", "title=Big Plot"});
         }},
    };
}

class AllocSweep : public testing::TestWithParam<Op> {
  protected:
    hctest::SignalGuard sigint_{SIGINT};  // creating a table installs the handler
};

TEST_P(AllocSweep, FailsCleanlyAtEveryAllocation) {
    const Op &op = GetParam();
    hctest::TempDir dir("hc-sweep");
    hctest::WorkingDirectory cwd(dir.path());  // the response file names plot1
    hctest::WriteFile(dir.Path("plot1"), "data\n");
    reportlog::ReportLog log;
    World world(dir);
    ErrorCode rc = 0;
    long failures = failalloc::FaultLoop({
        .prepare =
            [&] {
                world.Make();
                log.Clear();
            },
        .run = [&] { rc = op.run(world); },
        .check =
            [&](const failalloc::FaultRun &run) {
                SCOPED_TRACE("allocation " + std::to_string(run.n));
                if (op.check) op.check(world, run.failed);
                if (!run.failed) {
                    EXPECT_EQ(rc, 0u) << std::hex << rc;
                    return;
                }
                const ErrorCode plain = CMN_ERR_PLAIN(rc);
                EXPECT_TRUE(plain == kNoMemory || op.also.count(plain) != 0) << std::hex << rc;
                const auto &reports = log.reports();
                for (const reportlog::Report &r : reports) {
                    EXPECT_TRUE(r.code == kNoMemory || op.also.count(r.code) != 0)
                        << std::hex << r.code;
                    if (r.code == kNoMemory) {
                        EXPECT_EQ(op.modules.count(r.module), 1u) << r.module;
                    }
                }
                // Left unreported by rule: the caller decides.
                if (op.modules.empty()) {
                    EXPECT_EQ(rc, kNoMemory);
                    EXPECT_TRUE(reports.empty());
                }
            },
        .cleanup = [&] { world.Release(); },
    });
    EXPECT_GT(failures, 0) << "the operation allocates nothing";
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocSweep, testing::ValuesIn(Ops()),
                         [](const testing::TestParamInfo<Op> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != '\0'; ++p) {
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

}  // namespace
