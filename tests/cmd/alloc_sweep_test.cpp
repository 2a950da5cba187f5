// SPDX-License-Identifier: MIT
// The allocation-failure sweep: every library operation that allocates (and
// returns a code rather than taking the panic exit) runs with its 1st, 2nd,
// ... allocation failing, malloc and operator new alike, until it runs
// clean. Each failing run must return 0x00040003 (or a code the operation
// puts on top of it), report it under the operation's own module or leave it
// unreported where that is the rule, release everything (the fault loop
// checks the balance), let no exception out, and leave lists, tables and
// files consistent: an ini file whose change failed holds its old bytes.
// Where a row knows more (the exact number of failing runs, the one report,
// what a list holds after each failure), it says so: an operation's memory
// failures are tested here and nowhere else.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "cmn/cmn.h"
#include "ini/ini.h"
#include "tests/support/failalloc.h"
#include "tests/support/reportlog.h"
#include "tests/support/signals.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"
#include "tests/cmd/tables.h"

namespace {

using hctest::Texts;

constexpr ErrorCode kNoMemory = CMN_ERR_NO_MEMORY;
constexpr ErrorCode kInvalidResponse = 0x1604000Au;

const std::string kLongValue(10000, 'v');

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
    explicit World(const hctest::TempDir &where) : dir(where) {}
    const hctest::TempDir &dir;
    OptionTable *table = nullptr;
    OptionTable *taught = nullptr;  // a table a row creates itself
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
        CmdFreeTable(&taught);
        rsp.clear();
        rsp.shrink_to_fit();
        at_rsp.clear();
        at_rsp.shrink_to_fit();
        ini_path.clear();
        ini_path.shrink_to_fit();
        tail_path.clear();
        tail_path.shrink_to_fit();
        hctest::AllocSeam::Paused paused;
        args.clear();
        args.shrink_to_fit();
        argv.clear();
        argv.shrink_to_fit();
    }
    // The argument texts are the test's own: made and released uncounted.
    ErrorCode Parse(std::initializer_list<const char *> list, int probe) {
        {
            hctest::AllocSeam::Paused paused;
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

// One run as a row's check sees it.
struct Outcome {
    bool failed;
    ErrorCode rc;
    const std::vector<hctest::Report> &reports;
};

struct Op {
    const char *name;
    std::set<std::string> modules;  // modules that may report 0x00040003; none: unreported
    std::set<ErrorCode> also;       // further plain codes a failed run may give
    std::function<ErrorCode(World &)> run;
    std::function<void(World &, const Outcome &)> check;  // consistency after the run
    // The row's own state on top of World::Make (counted, never failed).
    std::function<void(World &)> setup = {};
    long failures = 0;   // the number of failing runs, where the row knows it
    long at_least = 1;   // else at least this many
    bool quiet = false;  // no error hook: a failure comes back unmarked, in CmnErrno
};

ErrorCode Null(const void *p) {
    return p != nullptr ? 0 : kNoMemory;
}

void IniUnchanged(World &w, const Outcome &o) {
    if (o.failed) {
        EXPECT_EQ(hctest::ReadFile(w.ini_path), kIni);
    }
}

// Values and files added before a failure form a prefix of the full result.
void PrefixOf(const Texts &got, const Texts &full) {
    ASSERT_LE(got.size(), full.size());
    EXPECT_EQ(got, Texts(full.begin(), full.begin() + static_cast<long>(got.size())));
}

// A failed run returns the reported "Not enough memory", reported once by
// `module`; a clean run reports nothing.
void OneReport(const Outcome &o, const char *module) {
    if (!o.failed) {
        EXPECT_TRUE(o.reports.empty());
        return;
    }
    EXPECT_EQ(o.rc, kNoMemory | CMN_ERR_REPORTED) << std::hex << o.rc;
    ASSERT_EQ(o.reports.size(), 1u);
    EXPECT_EQ(o.reports[0].code, kNoMemory);
    EXPECT_EQ(o.reports[0].module, module);
    EXPECT_EQ(o.reports[0].text, "Not enough memory");
}

// A split of `text` onto the list {"a"}: a failure leaves the fields before
// it, whole and in order; the text is copied once, then each field takes
// its text and its node.
Op Split(const char *name, const char *text, bool words, const Texts &fields) {
    Texts full = {"a"};
    full.insert(full.end(), fields.begin(), fields.end());
    return {name,
            {"cmnstr"},
            {},
            [=](World &w) {
                return words ? CmnStrSplitWords(text, &w.strings)
                             : CmnStrSplit(text, ',', &w.strings);
            },
            [=](World &w, const Outcome &o) {
                const Texts got = hctest::Of(w.strings);
                OneReport(o, "cmnstr");
                if (!o.failed) {
                    EXPECT_EQ(got, full);
                    return;
                }
                ASSERT_LT(got.size(), full.size());
                PrefixOf(got, full);
            },
            {},
            1 + 2 * static_cast<long>(fields.size())};
}

// Opens `name` in the sweep's folder without an error hook: a failure
// leaves no handle and no new file, and sets CmnErrno.
Op OpenQuiet(const char *name, int update) {
    return {name,
            {},
            {},
            [=](World &w) {
                ErrorCode rc = IniOpen(&w.ini, w.ini_path.c_str(), update, 1);
                if (rc == 0 && w.ini == nullptr) rc = 0xFFFFFFFFu;  // no handle made
                if (w.ini != nullptr && rc != 0) rc = 0xFFFFFFFEu;  // a handle despite the failure
                return rc;
            },
            [=](World &w, const Outcome &o) {
                if (o.failed) {
                    EXPECT_EQ(CmnErrno, kNoMemory);
                    EXPECT_EQ(w.ini, nullptr);
                    EXPECT_EQ(hctest::Exists(w.ini_path), update == 0);
                }
                EXPECT_EQ(hctest::ReadFile(w.ini_path), update == 0 ? kIni : "");
            },
            [=](World &w) {
                if (update != 0) {
                    w.ini_path = w.dir.Path("new.ini");  // a missing file, made by the open
                    unlink(w.ini_path.c_str());
                }
            },
            0,
            3,
            true};
}

std::vector<Op> Ops() {
    return {
        Split("CmnStrSplit", "a,,bc", false, {"a", "", "bc"}),
        Split("CmnStrSplitWords", "a  bc", true, {"a", "bc"}),
        {"CmnLinkInsert",
         {},
         {},
         [](World &w) { return Null(CmnLinkInsert(&w.links, 32, 0)); },
         [](World &w, const Outcome &o) { EXPECT_EQ(CmnLinkCount(w.links), o.failed ? 0 : 1); }},
        {"CmdTeach",
         {"cmdteach"},
         {},
         [](World &w) {
             return CmdTeach(w.table, "title", 2, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "a", "b",
                             CMD_TYPE_INT, CMD_CHECK_ALLOWED, 2, 1, 2);
         },
         [](World &w, const Outcome &) {
             for (const OptionSpec *d = w.table->specs; d != nullptr; d = d->next) {
                 if (d->nparam < 1 || d->strallowed == nullptr) continue;
                 for (int i = 0; i < d->nparam; ++i) {
                     for (int k = 0; k < d->nallowed[i] && d->strallowed[i] != nullptr; ++k) {
                         EXPECT_NE(d->strallowed[i][k], nullptr);
                     }
                 }
             }
         }},
        // Creating a table and teaching it: teaching reports and returns "Not
        // enough memory" (creation returns it unreported), and the table holds
        // only whole names and texts.
        {"CmdCreateTable and CmdTeach",
         {"cmdteach"},
         {},
         [](World &w) {
             // clang-format off
             const std::function<ErrorCode(OptionTable *)> steps[] = {
                 [](OptionTable *t) { return CmdTeach(t, "JOB", -1); },
                 [](OptionTable *t) { return CmdTeach(t, "o", 1, 1, 100); },
                 [](OptionTable *t) { return CmdTeach(t, "ff", 0); },
                 [](OptionTable *t) { return CmdTeach(t, "dmasize", 1, 4, 101, 1, 128); },
                 [](OptionTable *t) { return CmdTeach(t, "res", 1, 4, 102, 2, 100, 200); },
                 [](OptionTable *t) { return CmdTeach(t, "scale", 1, 5, 102, 1, 0.5); },
                 [](OptionTable *t) { return CmdTeach(t, "mode", 2, 1, 102, 2, "fast", "slow", 2, 100); },
                 [](OptionTable *t) { return CmdTeach(t, "mode", 1, 1, 102, 1, "draft"); },
             };
             // clang-format on
             ErrorCode rc = CmdCreateTable(&w.taught);
             for (const auto &step : steps) {
                 if (rc != 0) break;
                 rc = step(w.taught);
             }
             return rc;
         },
         [](World &w, const Outcome &o) {
             if (w.taught != nullptr) hctest::ExpectSaneTable(w.taught);
             if (!o.failed) {
                 EXPECT_TRUE(o.reports.empty());
             } else if (w.taught == nullptr) {
                 EXPECT_EQ(o.rc, kNoMemory);
                 EXPECT_TRUE(o.reports.empty());
             } else {
                 EXPECT_EQ(o.rc, kNoMemory | CMN_ERR_REPORTED) << std::hex << o.rc;
                 ASSERT_EQ(o.reports.size(), 1u);
                 EXPECT_EQ(o.reports[0].code, kNoMemory);
                 EXPECT_EQ(o.reports[0].module, "cmdteach");
             }
         },
         {},
         // table; JOB: def, name, header; o: def, name, 8 arrays; ff: def,
         // name; dmasize: 10; res and scale: 10 and the list; mode: 10, the
         // text array and 2 texts; mode again: the grown array and 1 text.
         1 + 3 + 10 + 2 + 10 + 11 + 11 + 13 + 2},
        {"CmdParse",
         {"cmdparse"},
         {},
         [](World &w) {
             return w.Parse({"-speed", "3", "-mode", "sl", "-ff", "p1", "p2"}, 0);
         },
         [](World &w, const Outcome &) {
             PrefixOf(hctest::Of(w.files), {"p1", "p2"});
         }},
        {"CmdParse @file",
         {"cmdutil", "cmdparse"},
         {kInvalidResponse},
         [](World &w) {
             return w.Parse({w.at_rsp.c_str(), "p2"}, 0);
         },
         [](World &w, const Outcome &o) {
             EXPECT_EQ(w.table->depth, 0);
             if (!o.failed) {
                 EXPECT_EQ(hctest::Of(w.values), (Texts{"speed=2", "mode=fast"}));
             }
         }},
        {"CmdParse probe",
         {"cmdutil", "cmdparse"},
         {kInvalidResponse},
         [](World &w) {
             return w.Parse({w.rsp.c_str(), "p2"}, 1);
         },
         [](World &w, const Outcome &) { EXPECT_EQ(w.table->depth, 0); }},
        // A merge stops at the first failure; the entries before it stay, and
        // a value being replaced is either the old one, none, or the new one.
        {"CmdMergeValues",
         {"cmdparse"},
         {},
         [](World &w) { return CmdMergeValues(&w.values, w.other); },
         [](World &w, const Outcome &o) {
             const Texts whole = {"o=/dev/ihcp1", "speed=3", "ff"};
             const Texts values = hctest::Of(w.values);
             OneReport(o, "cmdparse");
             if (!o.failed) {
                 EXPECT_EQ(values, whole);
             }
             ASSERT_LE(values.size(), whole.size());
             ASSERT_FALSE(values.empty());
             EXPECT_TRUE(values[0] == "o=/dev/ihcp0" || values[0] == "o" || values[0] == whole[0])
                 << values[0];
             for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(values[i], whole[i]);
         },
         [](World &w) {
             ASSERT_EQ(CmdSetValue(&w.values, "o", "/dev/ihcp0"), 0u);
             CmdFreeValues(&w.other);
             ASSERT_EQ(CmdSetValue(&w.other, "speed", "3"), 0u);
             ASSERT_EQ(CmdSetValue(&w.other, "o", "/dev/ihcp1"), 0u);
             ASSERT_EQ(CmdSetValue(&w.other, "ff", nullptr), 0u);
         },
         3 + 1 + 2},  // speed: entry, name, value; o: value; ff: entry, name
        // A node is linked only once its text exists; an append-all stops at
        // the first failure with the nodes before it in place.
        {"CmdAddFiles",
         {"cmdparse"},
         {},
         [](World &w) { return CmdAddFiles(&w.files, w.strings); },
         [](World &w, const Outcome &o) {
             const Texts files = hctest::Of(w.files);
             OneReport(o, "cmdparse");
             if (!o.failed) {
                 EXPECT_EQ(files, (Texts{"a", "b", "c"}));
             }
             EXPECT_TRUE(files == Texts{"a"} || files == (Texts{"a", "b"}) ||
                         files == (Texts{"a", "b", "c"}));
         },
         [](World &w) {
             ASSERT_EQ(CmdAddFile(&w.files, "a"), 0u);
             CmnStrFreeList(&w.strings);
             ASSERT_EQ(CmnStrAppend(&w.strings, "b"), 0u);
             ASSERT_EQ(CmnStrAppend(&w.strings, "c"), 0u);
         },
         4},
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
         [](World &w, const Outcome &o) {
             EXPECT_STREQ(w.text, o.failed ? "-speed 1 -ff -speed 2" : "-ff -speed 2");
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
         [](World &w, const Outcome &o) {
             if (o.failed) {
                 EXPECT_EQ(w.ini, nullptr);
             }
         }},
        OpenQuiet("IniOpen reading quiet", 0),
        OpenQuiet("IniOpen new file quiet", 1),
        // The value's buffer, made to grow from 16 bytes, is all a lookup
        // allocates.
        {"IniReadVariable long value quiet",
         {},
         {},
         [](World &w) {
             char *got = nullptr;
             ErrorCode rc = IniReadVariable(w.ini, "s", "x", &got);
             if (rc == 0 && (got == nullptr || got != std::string_view(kLongValue)))
                 rc = 0xFFFFFFFFu;
             return rc;
         },
         nullptr,
         [](World &w) {
             hctest::WriteFile(w.ini_path, "[s]\nx=" + kLongValue + "\n");
             ASSERT_EQ(w.OpenIni(0), 0u);
             w.ini->capacity = 16;
         },
         1,
         1,
         true},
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
         [](World &w, const Outcome &) {
             PrefixOf(hctest::Of(w.values), {"speed=2", "title=Big Plot"});
         }},
        // Without a hook the reading stops and the entries before stay,
        // whole and in order.
        {"CmdOptionsFromIni quiet",
         {},
         {},
         [](World &w) { return CmdOptionsFromIni(w.ini_path.c_str(), "plot", &w.values, 0, 1); },
         [](World &w, const Outcome &o) {
             const Texts all = {"speed=2", "title=" + kLongValue, "ff=1"};
             const Texts got = hctest::Of(w.values);
             if (!o.failed) {
                 EXPECT_EQ(got, all);
                 return;
             }
             EXPECT_EQ(CmnErrno, kNoMemory);
             ASSERT_LT(got.size(), all.size());
             PrefixOf(got, all);
         },
         [](World &w) {
             hctest::WriteFile(w.ini_path, "[plot]\nspeed=2\ntitle=" + kLongValue + "\nff=1\n");
         },
         0,
         4,
         true},
    };
}

class AllocSweepTest : public testing::TestWithParam<Op> {
  protected:
    hctest::SignalGuard sigint_{SIGINT};  // creating a table installs the handler
};

TEST_P(AllocSweepTest, FailsCleanlyAtEveryAllocation) {
    const Op &op = GetParam();
    hctest::TempDir dir("hc-sweep");
    hctest::WorkingDirectory cwd(dir.path());  // the response file names plot1
    hctest::WriteFile(dir.Path("plot1"), "data\n");
    hctest::ReportLog log;
    World world(dir);
    ErrorCode rc = 0;
    if (op.quiet) CmnHandleError = nullptr;  // the log puts the hook back at its end
    long failures = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare =
                [&] {
                    world.Make();
                    if (op.setup) op.setup(world);
                    log.Clear();
                    CmnErrno = 0;
                },
            .run = [&] { rc = op.run(world); },
            .check =
                [&](const hctest::FaultRun &run) {
                    if (op.check) op.check(world, Outcome{run.failed, rc, log.reports()});
                    if (!run.failed) {
                        EXPECT_EQ(rc, 0u) << std::hex << rc;
                        return;
                    }
                    const ErrorCode plain = CMN_ERR_PLAIN(rc);
                    EXPECT_TRUE(plain == kNoMemory || op.also.count(plain) != 0) << std::hex << rc;
                    const auto &reports = log.reports();
                    for (const hctest::Report &r : reports) {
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
            .after = {},
        });
    if (op.failures > 0) {
        EXPECT_EQ(failures, op.failures);
    } else {
        EXPECT_GE(failures, op.at_least) << "the operation allocates less than it must";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AllocSweepTest, testing::ValuesIn(Ops()),
                         [](const testing::TestParamInfo<Op> &param_info) {
                             std::string name;
                             for (const char *p = param_info.param.name; *p != '\0'; ++p) {
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

}  // namespace
