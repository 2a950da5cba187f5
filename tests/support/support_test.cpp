// SPDX-License-Identifier: MIT
// The shared test helpers themselves: the temporary directory goes with its
// content, the working directory comes back, the environment, signal and
// hook guards put every variable, handler and piece of reporting state back,
// the location suffix is taken apart exactly as the error facility lays it
// out, and the check of named codes fails on every difference from its table.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cmn/cmn.h"
#include "tests/support/env.h"
#include "tests/support/hooks.h"
#include "tests/support/namedcodes.h"
#include "tests/support/signals.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

TEST(TempDirTest, GoesWithEverythingInIt) {
    std::string path;
    {
        // The inner scope runs the destructor before the final check; the path is copied out
        // because the object is gone by then.
        hctest::TempDir dir("support-test");
        path = dir.path();
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_NE(path.find("/support-test-"), std::string::npos);
        // A nested tree with a file at the bottom, since removing just an empty directory would
        // not be enough to pass.
        std::filesystem::create_directories(dir.Path("a/b"));
        hctest::WriteFile(dir.Path("a/b/c"), "data");
        EXPECT_EQ(hctest::ReadFile(dir.Path("a/b/c")), "data");
    }
    EXPECT_FALSE(hctest::Exists(path));
}

TEST(WorkingDirectoryTest, ComesBack) {
    const std::string before = std::filesystem::current_path().string();
    // Declared outside the inner scope, so the process has left the directory by the time it is
    // removed.
    hctest::TempDir dir("support-test");
    {
        hctest::WorkingDirectory here(dir.path());
        // The system reports the working directory with symbolic links resolved, so the expected
        // path must be resolved as well, or a linked temporary directory would fail the test.
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
    }
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// Values before the guard come back whatever happened to them in between:
// set twice, set then removed, removed then set; a variable that was absent
// is absent again.
TEST(EnvGuardTest, PutsTheFirstValuesBack) {
    // Two variables start with known values and one starts absent, so both kinds of restoring are
    // covered.
    ASSERT_EQ(setenv("HCTEST_ENV_A", "a0", 1), 0);
    ASSERT_EQ(setenv("HCTEST_ENV_B", "b0", 1), 0);
    ASSERT_EQ(unsetenv("HCTEST_ENV_C"), 0);
    {
        hctest::EnvGuard env;
        env.Set("HCTEST_ENV_A", "a1");
        // The second change is the point: a guard that saved the value at each call would bring
        // back "a1" instead of "a0".
        env.Set("HCTEST_ENV_A", "a2");
        env.Unset("HCTEST_ENV_A");
        env.Unset("HCTEST_ENV_B");
        env.SetOrUnset("HCTEST_ENV_B", "b1");
        env.SetOrUnset("HCTEST_ENV_C", "c1");
        EXPECT_EQ(getenv("HCTEST_ENV_A"), nullptr);
        EXPECT_STREQ(getenv("HCTEST_ENV_B"), "b1");
        EXPECT_STREQ(getenv("HCTEST_ENV_C"), "c1");
        // Restoring early must work while the guard is still alive.
        env.Restore();
        EXPECT_STREQ(getenv("HCTEST_ENV_A"), "a0");
        EXPECT_STREQ(getenv("HCTEST_ENV_B"), "b0");
        EXPECT_EQ(getenv("HCTEST_ENV_C"), nullptr);
        // Changes made after Restore have to be undone too, this time by the destructor.
        env.SetOrUnset("HCTEST_ENV_A", nullptr);
        env.Set("HCTEST_ENV_C", "c2");
    }
    EXPECT_STREQ(getenv("HCTEST_ENV_A"), "a0");
    EXPECT_STREQ(getenv("HCTEST_ENV_B"), "b0");
    EXPECT_EQ(getenv("HCTEST_ENV_C"), nullptr);
    // The test's own variables are removed so that later tests do not see them; the third is
    // already absent.
    unsetenv("HCTEST_ENV_A");
    unsetenv("HCTEST_ENV_B");
}

// Does nothing; its address serves as a handler that can be told apart from the default and from
// SIG_IGN.
void OnUsr1(int) {}

TEST(SignalGuardTest, PutsTheHandlerBack) {
    struct sigaction before {};
    // With no new action given, sigaction only reads the current one.
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &before), 0);
    {
        hctest::SignalGuard guard(SIGUSR1);
        // signal returns the handler it replaces, so this also shows that creating the guard
        // changed nothing. The next line replaces the handler once more, and the guard must still
        // return to the first.
        ASSERT_EQ(signal(SIGUSR1, OnUsr1), before.sa_handler);
        ASSERT_EQ(signal(SIGUSR1, SIG_IGN), OnUsr1);
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// Only the addresses of these three matter: they differ from the hooks in place before the test,
// so a hook left unrestored shows up.
void OtherError(ErrorCode) {}
void OtherDebug(const char *) {}
void OtherInfo(const char *, char **) {}

TEST(HookGuardTest, PutsEveryPieceBack) {
    const CmnErrorHook error = CmnHandleError;
    const CmnDebugHook debug = CmnHandleDebug;
    const CmnInfoHandler info = CmnInfoHandle;
    const int16_t level = qxdebug;
    const ErrorCode last = CmnErrno;
    {
        hctest::HookGuard guard;
        CmnHandleError = OtherError;
        CmnHandleDebug = OtherDebug;
        CmnInfoHandle = OtherInfo;
        // Changed relative to the saved level, so the value differs whatever level the test
        // started with. The sum is an int and needs the cast back.
        qxdebug = static_cast<int16_t>(level + 7);
        CmnErrno = last + 1;
    }
    EXPECT_EQ(CmnHandleError, error);
    EXPECT_EQ(CmnHandleDebug, debug);
    EXPECT_EQ(CmnInfoHandle, info);
    EXPECT_EQ(qxdebug, level);
    EXPECT_EQ(CmnErrno, last);
}

struct LocationCase {
    const char *name;
    const char *message;
    bool located;
    const char *text;
    const char *module;
    unsigned line;
};
// Shown by its name in test output.
void PrintTo(const LocationCase &row, std::ostream *out) {
    *out << row.name;
}

// clang-format off
const LocationCase kLocations[] = {
    {"internal", "Internal error in CMD module (cmdteach   345)", true, "Internal error in CMD module", "cmdteach", 345},
    {"error", "Unknown key or flag '-x' (cmdparse    12)", true, "Unknown key or flag '-x'", "cmdparse", 12},
    {"wide_line", "More parameters needed for '-o' (cmdutil  57920)", true, "More parameters needed for '-o'", "cmdutil", 57920},
    {"cut_module", "mmm (cm     7)", true, "mmm", "cm", 7},                 // the module name cut by the message's length
    {"no_module", "mmm (     7)", true, "mmm", "", 7},                     // or gone
    {"parens_in_text", "a (b) (cmdparse  1234)", true, "a (b)", "cmdparse", 1234},
    {"empty_text", " (ini     1)", true, "", "ini", 1},
    {"no_suffix", "Unknown key or flag '-x'", false, "", "", 0},           // level 0: no suffix
    {"too_few_blanks", "text (cmdparse 12)", false, "", "", 0},                 // too few blanks
    {"too_many_blanks", "text (cmdparse     12)", false, "", "", 0},             // too many
    {"short_column", "text (cmdparse  12)", false, "", "", 0},                // the line not in four columns
    {"no_line", "text (cmdparse    )", false, "", "", 0},
    {"no_space", "text(cmdparse    12)", false, "", "", 0},
    {"blank_in_module", "text (cmd parse    12)", false, "", "", 0},
    {"empty", "", false, "", "", 0},
};
// clang-format on

class LocationsTest : public testing::TestWithParam<LocationCase> {};

TEST_P(LocationsTest, SplitExactlyAsLaidOut) {
    const LocationCase &c = GetParam();
    const std::optional<hctest::Located> got = hctest::SplitLocation(c.message);
    // Fatal, because the lines below read the result; a row that is rightly not located ends at
    // the return.
    ASSERT_EQ(got.has_value(), c.located) << c.message;
    if (!got) return;
    EXPECT_EQ(got->text, c.text);
    EXPECT_EQ(got->module, c.module);
    EXPECT_EQ(got->line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Rows, LocationsTest, testing::ValuesIn(kLocations),
                         [](const testing::TestParamInfo<LocationCase> &param_info) {
                             // Becomes the last part of the test's name, so row names must be
                             // unique and use only letters, digits and underscores.
                             return std::string(param_info.param.name);
                         });

// The check of a header's codes against a table fails on each difference:
// a code on one side only, another number, a text the catalogue does not
// give, a code without a text.
const std::vector<hctest::NamedCode> kHeader = {
    {"CMN_ERR_NO_MEMORY", CMN_ERR_NO_MEMORY, CmnErrorText(CMN_ERR_NO_MEMORY), 7}};
// Differs from kHeader in the text alone. EXPECT_NONFATAL_FAILURE demands exactly one failure, so
// each of these tables may carry just one difference.
const std::vector<hctest::NamedCode> kOtherText = {
    {"CMN_ERR_NO_MEMORY", CMN_ERR_NO_MEMORY, "Other text", 7}};
const std::vector<hctest::NamedCode> kNoText = {
    {"CMN_ERR_NO_MEMORY", CMN_ERR_NO_MEMORY, std::nullopt, 7}};
// The macro takes name and number from the same token, so they agree by construction.
const hctest::Named kSame[] = {HCTEST_NAMED(CMN_ERR_NO_MEMORY)};
const hctest::Named kMore[] = {HCTEST_NAMED(CMN_ERR_NO_MEMORY), HCTEST_NAMED(CMN_ERR_SYSTEM)};
// Written out by hand, because the macro cannot pair a name with another code's number.
const hctest::Named kOtherNumber[] = {{"CMN_ERR_NO_MEMORY", CMN_ERR_SYSTEM}};

TEST(NamedCodesTest, EveryDifferenceFails) {
    // The matching pair comes first and must pass, which shows that the failures below come from
    // the differences.
    hctest::ExpectCodesAsListed("h.h", kHeader, kSame);
    EXPECT_NONFATAL_FAILURE(hctest::ExpectCodesAsListed("h.h", kHeader, kMore),
                            "CMN_ERR_SYSTEM: a listed code h.h does not name");
    EXPECT_NONFATAL_FAILURE(hctest::ExpectCodesAsListed("h.h", kHeader, {}),
                            "h.h:7 CMN_ERR_NO_MEMORY: a code the table does not list");
    // The expected text is the expression googletest prints for the failed comparison, so renaming
    // that variable in ExpectCodesAsListed breaks this line.
    EXPECT_NONFATAL_FAILURE(hctest::ExpectCodesAsListed("h.h", kHeader, kOtherNumber),
                            "table[k].code");
    EXPECT_NONFATAL_FAILURE(hctest::ExpectCodesAsListed("h.h", kOtherText, kSame), "Other text");
    EXPECT_NONFATAL_FAILURE(hctest::ExpectCodesAsListed("h.h", kNoText, kSame),
                            "no catalogue text beside it");
}

// A header as the contract reader sees it: a comment stands for the
// declarations right after it, up to a blank line.
const char kContractHeader[] =
    "/* Top. */\n"
    "#define HCCOMMON_API\n"
    "extern HCCOMMON_API int CmnSomeVariable;\n"
    "\n"
    "/* One.\n"
    " * Returns: 0, or CMN_ERR_NO_MEMORY 0x00040003. Reports: nothing.\n"
    " * On failure: cannot fail. Frees: nothing. */\n"
    "HCCOMMON_API int One(int a);\n"
    "HCCOMMON_API const char *Two(const char *t,\n"
    "                             int b); /* trailing */\n"
    "\n"
    "HCCOMMON_API void Three(void);\n";

TEST(NamedCodesTest, ContractsAreTheCommentsInFrontOfTheDeclarations) {
    hctest::TempDir dir("hc_contracts");
    const std::string path = dir.Path("c.h");
    hctest::WriteFile(path, kContractHeader);
    const std::vector<hctest::Contract> got = hctest::Contracts(path);
    // Three functions: the macro definition and the extern variable are left out. Fatal, since the
    // entries are indexed below.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].function, "One");
    EXPECT_EQ(got[0].line, 8);
    EXPECT_EQ(got[1].function, "Two");
    EXPECT_EQ(got[1].comment, got[0].comment);
    // The line break and the blank after the star first give two blanks between "One." and
    // "Returns:"; Contracts reduces them to one.
    EXPECT_NE(got[0].comment.find("One. Returns: 0, or CMN_ERR_NO_MEMORY 0x00040003."),
              std::string::npos)
        << got[0].comment;
    EXPECT_EQ(got[2].function, "Three");
    // The blank line in front of Three detaches the earlier comment, and the trailing one after
    // Two's parameters was not taken up.
    EXPECT_EQ(got[2].comment, "");
    // Codes are looked up in the library's real headers, so the number in the sample must be the
    // one defined there.
    hctest::ExpectContracts("c.h", {got[0], got[1]});
    EXPECT_NONFATAL_FAILURE(hctest::ExpectContracts("c.h", {got[2]}),
                            "Returns: Reports: On failure: Frees:");
}

TEST(NamedCodesTest, EveryContractFaultFails) {
    const auto contract = [](const std::string &comment) {
        return std::vector<hctest::Contract>{{"F", comment, 1}};
    };
    // Supplies the other three headings correctly, so each case below has a single fault.
    const std::string tail = " Reports: nothing. On failure: cannot fail. Frees: nothing.";
    hctest::ExpectContracts("h.h", contract("Returns: CMN_ERR_SYSTEM 0x00040019." + tail));
    EXPECT_NONFATAL_FAILURE(hctest::ExpectContracts("h.h", contract("Returns: 0x00040019." + tail)),
                            "0x00040019 without the name of its code");
    // The first mention is correct and satisfies the check from name to number; only the second
    // number, which belongs to another code, fails.
    EXPECT_NONFATAL_FAILURE(
        hctest::ExpectContracts(
            "h.h", contract("Returns: CMN_ERR_NO_MEMORY 0x00040003, CMN_ERR_NO_MEMORY 0x00040019." +
                            tail)),
        "0x00040019 without the name of its code");
    // No number is written, so only the check from name to number can fail.
    EXPECT_NONFATAL_FAILURE(
        hctest::ExpectContracts("h.h", contract("Returns: CMN_ERR_SYSTEM." + tail)),
        "CMN_ERR_SYSTEM named without its number 0x00040019");
    // "Returns:" is found behind "Reports:", and the search goes on from there, so "Reports:"
    // counts as missing. The closing quote in the expected text shows that no later heading is
    // reported.
    EXPECT_NONFATAL_FAILURE(
        hctest::ExpectContracts("h.h",
                                contract("Reports: x. Returns: 0. On failure: x. Frees: x.")),
        " Reports:\"");
}

TEST(TextsTest, ListsAndJoining) {
    StringList *files = nullptr;
    ASSERT_EQ(CmnStrAppend(&files, "a"), 0u);
    ASSERT_EQ(CmnStrAppend(&files, ""), 0u);
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(hctest::Of(files), (hctest::Texts{"a", ""}));
    // The empty second entry still counts, so a separator follows "a"; an empty list gives no
    // separator.
    EXPECT_EQ(hctest::Join(hctest::Of(files), ","), "a,");
    EXPECT_EQ(hctest::Join({}, ","), "");
    CmnStrFreeList(&files);
}

}  // namespace
