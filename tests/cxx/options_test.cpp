// SPDX-License-Identifier: MIT
// The face's options: typed teaching, parsing in both forms, the parsed
// values and files as ranges, and the failures of teaching.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <hccommon/options.hpp>

#include "tests/support/failalloc.h"
#include "tests/support/faultloop.h"
#include "tests/support/hooks.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hctest::Texts;

// The shared vocabulary for the parsing tests. The expected rows depend on these names and bounds:
// a new key starting with "sp" would make the abbreviation "-sp" ambiguous, and both ends of a
// range are permitted, as "-scale 2.5" shows.
void TeachAll(hccommon::option_table &t) {
    t.key("o").text();
    t.key("speed").integer(0, 3);
    t.key("scale").real(0.5, 2.5);
    t.key("zoom").real(0, 3);  // integer bounds of a float range, the number they are
    t.key("mode").text().one_of({"slow", "fast"});
    t.key("copies").one_of({1, 2, 4});
    t.key("level").integer();
    t.key("ratio").real();
    t.key("paper").size();
    t.key("window").geometry();
    t.key("shift").offset();
    t.key("note").raw();
    t.flag("ff");
}

Texts ValuesOf(const hccommon::option_values &values) {
    Texts texts;
    for (hccommon::option_value v : values) {
        // A flag is written as its bare name and a key as name=value, so a flag and a key with an
        // empty value ("ff" and "ff=") stay distinguishable in the expectations.
        texts.push_back(std::string(v.name()) + (v.is_flag() ? "" : "=" + std::string(v.value())));
    }
    return texts;
}

Texts FilesOf(const hccommon::string_list &files) {
    Texts texts;
    for (std::string_view f : files) texts.emplace_back(f);
    return texts;
}

// One parse, in both forms: the code (0: none), the message the exception
// carries, what the lists hold after it and the index of the argument at
// fault.
struct Row {
    std::vector<std::string> args;  // after the program's name
    ErrorCode code;
    const char *message;
    Texts values;
    Texts files;
    // Counted with the program's name as 0, and -1 when nothing failed. For "-speed 4" it is 2,
    // the value and not the key. For a lone "-speed" it is also 2, one past the last argument,
    // where the value should have been.
    int32_t index;
};

// Runs the row through the error_code form and then the throwing form on the same table, so the
// first parse, even a failed one, must not change what the second one finds. Both run under one
// stderr capture, which must end up empty.
void Check(const Row &r) {
    std::vector<std::string> args{"prog"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    SCOPED_TRACE(hctest::Join(args, " "));
    hccommon::option_table table;
    TeachAll(table);
    testing::internal::CaptureStderr();
    std::error_code ec;
    hccommon::parse_result quiet = table.parse(args, ec);
    // Equality of two error_codes covers the category as well as the number. For a row with code
    // 0, the cleared ec must equal make_error_code(0).
    EXPECT_EQ(ec, hccommon::make_error_code(r.code));
    // Compared on failure too: what was gathered before the fault stays in the result. In "a.plt
    // -nosuch b.plt" the files hold a.plt, but not b.plt, which comes after the fault.
    EXPECT_EQ(ValuesOf(quiet.values), r.values);
    EXPECT_EQ(FilesOf(quiet.files), r.files);
    EXPECT_EQ(quiet.error_index, r.index);
    try {
        hccommon::parse_result loud = table.parse(args);
        // Reached only if nothing was thrown, so a row that expects a failure code fails here.
        EXPECT_EQ(r.code, 0u) << "no exception";
        EXPECT_EQ(ValuesOf(loud.values), r.values);
        EXPECT_EQ(FilesOf(loud.files), r.files);
    } catch (const hccommon::error &e) {
        EXPECT_EQ(e.library_code(), r.code);
        EXPECT_STREQ(e.what(), r.message);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CxxOptionsTest, TypedTeachingParsesAsTaught) {
    hctest::HookGuard guard;
    // Beyond plain acceptance, the rows fix how input is normalised: "-sp" stands for speed, "FA"
    // matches fast regardless of case and is stored in full, and "210X297" is stored with a small
    // x. In "-level -7" the leading dash does not turn the value into a key. A rejected float is
    // printed with six decimals, so 3 appears as 3.000000.
    const Row rows[] = {
        {{"-o", "/dev/ihcp0", "-sp", "2", "a.plt", "-ff", "b.plt"},
         0,
         "",
         {"o=/dev/ihcp0", "speed=2", "ff"},
         {"a.plt", "b.plt"},
         -1},
        {{"-speed", "4"}, CMD_ERR_INT_RANGE, "Parameter 4 to '-speed' not in range", {}, {}, 2},
        {{"-speed", "x"},
         CMD_ERR_NOT_INT,
         "Expecting an integer as parameter to '-speed'",
         {},
         {},
         2},
        {{"-scale", "2.5"}, 0, "", {"scale=2.5"}, {}, -1},
        {{"-scale", "3"},
         CMD_ERR_FLOAT_RANGE,
         "Parameter 3.000000 to '-scale' not in range",
         {},
         {},
         2},
        {{"-zoom", "2"}, 0, "", {"zoom=2"}, {}, -1},
        {{"-mode", "FA"}, 0, "", {"mode=fast"}, {}, -1},
        {{"-mode", "medium"},
         CMD_ERR_NOT_ALLOWED,
         "Parameter medium to '-mode' not allowed",
         {},
         {},
         2},
        {{"-copies", "4"}, 0, "", {"copies=4"}, {}, -1},
        {{"-copies", "3"},
         CMD_ERR_INT_NOT_LISTED,
         "Parameter 3 to '-copies' not in range",
         {},
         {},
         2},
        {{"-level", "-7", "-ratio", "0.25"}, 0, "", {"level=-7", "ratio=0.25"}, {}, -1},
        {{"-paper", "210X297", "-window", "1x2+3+4", "-shift", "5+6", "-note", "any thing"},
         0,
         "",
         {"paper=210x297", "window=1x2+3+4", "shift=5+6", "note=any thing"},
         {},
         -1},
        {{"-paper", "a4"},
         CMD_ERR_NOT_SIZE,
         "Expecting a parameter of the form <X>x<Y> to '-paper'",
         {},
         {},
         2},
        {{"a.plt", "-nosuch", "b.plt"},
         CMD_ERR_UNKNOWN_KEY,
         "Unknown key or flag '-nosuch'",
         {},
         {"a.plt"},
         2},
        {{"-speed"}, CMD_ERR_MORE_PARAMS, "More parameters needed for '-speed'", {}, {}, 2},
        {{"@nofile.rsp"}, CMD_ERR_RESPONSE_FILE, "Invalid response file 'nofile.rsp'", {}, {}, 1},
    };
    for (const Row &r : rows) Check(r);
}

// Everything the library shows for a parse is in shown(); what() is the
// message of the code the parse returns.
TEST(CxxOptionsTest, ShownHoldsEveryReportOfTheParse) {
    hctest::HookGuard guard;
    hccommon::option_table table;
    TeachAll(table);
    try {
        (void)table.parse({"prog", "-ff", "@job.rsp"});
        ADD_FAILURE() << "no exception";
    } catch (const hccommon::error &e) {
        EXPECT_EQ(e.library_code(), CMD_ERR_RESPONSE_FILE);
        EXPECT_STREQ(e.what(), "Invalid response file 'job.rsp'");
        // The cause is reported first and the code's own message second, whereas what() carries
        // only the second, without the "Error: " prefix or the newline.
        EXPECT_EQ(e.shown(),
                  "Error: No response file header learned\n"
                  "Error: Invalid response file 'job.rsp'\n");
    }
}

TEST(CxxOptionsTest, ArgvFormAndValueLookups) {
    hccommon::option_table table;
    TeachAll(table);
    // Writable arrays, because argv is a char ** and string literals cannot be bound to char *.
    char prog[] = "prog", o[] = "-o", dev[] = "/dev/x", ff[] = "-ff", file[] = "in.plt";
    char *argv[] = {prog, o, dev, ff, file, nullptr};
    hccommon::parse_result r = table.parse(5, argv);
    EXPECT_EQ(r.values.value("o"), "/dev/x");
    // A flag that was given yields an empty text and a key that was not given yields nullopt, so
    // the two cases must not be folded together by testing for emptiness.
    EXPECT_EQ(r.values.value("ff"), "");
    EXPECT_EQ(r.values.value("speed"), std::nullopt);
    EXPECT_TRUE(r.values.contains("ff"));
    EXPECT_FALSE(r.values.contains("speed"));
    // Setting an absent name appends it, setting a present one replaces the value in place, and
    // setting without a value makes a flag. That is why o stays first with its new value while
    // speed and verbose follow ff.
    r.values.set("speed", "1");
    r.values.set("o", "/dev/y");
    r.values.set("verbose");
    EXPECT_EQ(ValuesOf(r.values), (Texts{"o=/dev/y", "ff", "speed=1", "verbose"}));
    EXPECT_EQ(hctest::Of(r.values.c_handle()), (Texts{"o=/dev/y", "ff", "speed=1", "verbose"}));
    EXPECT_EQ(FilesOf(r.files), (Texts{"in.plt"}));
    std::error_code ec;
    // Assigning over r discards the edited values. Getting /dev/x back shows that the set calls
    // changed the result only, not argv or the table.
    r = table.parse(5, argv, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(ValuesOf(r.values), (Texts{"o=/dev/x", "ff"}));
}

// Permitted values beyond what one C call takes: texts go in several calls,
// numbers are refused as CmdTeach refuses a teaching it cannot take.
TEST(CxxOptionsTest, ManyPermittedValues) {
    hccommon::option_table table;
    std::vector<std::string> names;
    // The trailing x keeps any name from being a prefix of another. Permitted texts may be
    // abbreviated, so a plain "name3" would also be the start of "name30" to "name39".
    for (int i = 0; i < 40; ++i) names.push_back("name" + std::to_string(i) + "x");
    auto mode = table.key("mode").text();
    // Each pass reads ten names up to at + 9, so the number of names must stay a multiple of ten.
    // With 40, the last pass starts at 30 and ends at index 39.
    for (size_t at = 0; at < names.size(); at += 10) {
        mode.one_of({names[at], names[at + 1], names[at + 2], names[at + 3], names[at + 4],
                     names[at + 5], names[at + 6], names[at + 7], names[at + 8], names[at + 9]});
    }
    // Only one key has been taught so far, so the first spec is that of "mode". Teaching another
    // key before this point could break the assumption.
    const OptionSpec *spec = table.c_handle()->specs;
    ASSERT_NE(spec, nullptr);
    // Four calls of ten add up to 40, so a later one_of extends the permitted texts and does not
    // replace them.
    EXPECT_EQ(spec->nallowed[0], 40);
    EXPECT_EQ(spec->check[0], CMD_CHECK_ALLOWED);
    hccommon::parse_result r = table.parse({"prog", "-mode", "name39x"});
    EXPECT_EQ(r.values.value("mode"), "name39x");

    // 33 numbers, one more than the 32 that key "k" accepts below. The named list keeps its
    // backing array alive for both calls.
    const std::initializer_list<int> many = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                             12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                             23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    try {
        table.key("n").one_of(many);
        ADD_FAILURE() << "no exception";
    } catch (const hccommon::error &e) {
        EXPECT_EQ(e.library_code(), CMD_ERR_INTERNAL);
        EXPECT_STREQ(e.what(), "Internal error in CMD module");
    }
    std::error_code ec;
    table.key("n").one_of(many, ec);
    EXPECT_EQ(ec, hccommon::make_error_code(CMD_ERR_INTERNAL));
    table.key("k").one_of({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
    EXPECT_EQ(table.parse({"prog", "-k", "32"}).values.value("k"), "32");
}

// A teaching CmdTeach refuses, and texts the C calls cannot take, in both
// forms; the table keeps what it had.
TEST(CxxOptionsTest, RefusedTeachingsInBothForms) {
    using namespace std::string_literals;
    hctest::HookGuard guard;
    struct Refusal {
        const char *what;
        std::function<void(hccommon::option_table &)> loud;
        std::function<void(hccommon::option_table &, std::error_code &)> quiet;
        ErrorCode code;
        const char *message;
    };
    // Six characters with the NUL in the middle. Cut at the NUL, it would read "sp" and could pass
    // for a valid name, so it has to be refused whole.
    const std::string nul = "sp\0eed"s;
    // 5000000000 is above the int limit of 2147483647. Narrowed to 32 bits it would become
    // 705032704, a plausible upper bound, so it must be refused and not cut. The second row
    // depends on "speed" having been taught as an integer before the refusal is tried.
    const Refusal rows[] = {
        {"integer bounds beyond an int", [](auto &t) { t.key("big").integer(0, 5000000000LL); },
         [](auto &t, auto &ec) { t.key("big").integer(0, 5000000000LL, ec); }, CMD_ERR_INTERNAL,
         "Internal error in CMD module"},
        {"an integer key taught again as a float", [](auto &t) { t.key("speed").real(); },
         [](auto &t, auto &ec) { t.key("speed").real(ec); }, CMD_ERR_INTERNAL,
         "Internal error in CMD module"},
        {"a name with a NUL", [&](auto &t) { t.key(nul).integer(); },
         [&](auto &t, auto &ec) { t.key(nul).integer(ec); }, CMN_ERR_INVALID_ARGUMENT,
         "Invalid argument"},
        {"a flag with a NUL", [&](auto &t) { t.flag(nul); },
         [&](auto &t, auto &ec) { t.flag(nul, ec); }, CMN_ERR_INVALID_ARGUMENT, "Invalid argument"},
        {"a permitted text with a NUL",
         [&](auto &t) {
             // The first text is valid and only the second is not, so every text has to be
             // checked, not just the first.
             t.key("m").one_of({"a", nul});
         },
         [&](auto &t, auto &ec) {
             t.key("m").one_of({"a", nul}, ec);
         },
         CMN_ERR_INVALID_ARGUMENT, "Invalid argument"},
    };
    for (const Refusal &r : rows) {
        SCOPED_TRACE(r.what);
        hccommon::option_table table;
        table.key("speed").integer(0, 3);
        testing::internal::CaptureStderr();
        try {
            // The loud and quiet forms run on the same table, so the first refusal must leave
            // nothing behind that changes the second outcome.
            r.loud(table);
            ADD_FAILURE() << "no exception";
        } catch (const hccommon::error &e) {
            EXPECT_EQ(e.library_code(), r.code);
            // rfind with position 0 can match only at the start, which makes this a prefix test:
            // what() may carry more text after the message.
            EXPECT_EQ(std::string(e.what()).rfind(r.message, 0), 0u) << e.what();
        }
        std::error_code ec;
        r.quiet(table, ec);
        EXPECT_EQ(ec, hccommon::make_error_code(r.code));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The range taught before the refusals must still hold, and 3 is its upper end. The
        // temporary result lives until the comparison is done.
        EXPECT_EQ(table.parse({"prog", "-speed", "3"}).values.value("speed"), "3");
    }
    // The text key's one_of after a failed text() in the error_code form
    // leaves the code of the failure.
    hccommon::option_table table;
    std::error_code ec;
    // one_of runs although text failed, and must not overwrite ec with success, or a chained
    // teaching would hide its first error.
    table.key(nul).text(ec).one_of({"x"}, ec);
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

// An ini section's variables join the parsed values, in both forms.
TEST(CxxOptionsTest, IniSectionAddsToTheValues) {
    hctest::HookGuard guard;
    hctest::TempDir dir("hc_cxx_opts");
    // "speed" also stands in [other] with the value 0, so reading the wrong section would show.
    // The line without an equals sign must be passed over without an error.
    hctest::WriteFile(dir.Path("o.ini"),
                      "[other]\nspeed=0\n[opts]\nspeed = 2\nbad line\nmode=fast\n[x]\ny=1\n");
    hccommon::ini_file ini = hccommon::ini_file::open(dir.Path("o.ini"));
    (void)ini.get("x", "y");  // the stream stands anywhere
    hccommon::option_table table;
    TeachAll(table);
    hccommon::parse_result r = table.parse({"prog", "-mode", "slow", "-ff"});
    testing::internal::CaptureStderr();
    r.values.add_ini_section(ini, "opts");
    // mode was parsed as slow and is replaced in its place, while the new name goes to the end.
    // The blank before the equals sign stays in the name, giving "speed ", and the one after it is
    // dropped from the value.
    EXPECT_EQ(ValuesOf(r.values), (Texts{"mode=fast", "ff", "speed =2"}));
    std::error_code ec;
    // A section that does not exist counts as success and adds nothing, so callers cannot learn
    // from ec whether it was there.
    r.values.add_ini_section(ini, "nosuch", ec);
    EXPECT_FALSE(ec);
    r.values.add_ini_section(ini, hccommon::unnamed, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(ValuesOf(r.values), (Texts{"mode=fast", "ff", "speed =2"}));
    // Default-constructed, with no file opened. Unlike a missing section, this is an error in both
    // forms.
    hccommon::ini_file closed;
    try {
        r.values.add_ini_section(closed, "opts");
        ADD_FAILURE() << "no exception";
    } catch (const hccommon::error &e) {
        EXPECT_EQ(e.library_code(), INI_ERR_INTERNAL);
    }
    r.values.add_ini_section(closed, "opts", ec);
    EXPECT_EQ(ec, hccommon::make_error_code(INI_ERR_INTERNAL));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CxxOptionsTest, TableOwnershipAndHeaderKey) {
    hccommon::option_table a;
    a.header("#HDR").flag("v");
    EXPECT_STREQ(a.c_handle()->header, "#HDR");
    hccommon::option_table b = std::move(a);
    EXPECT_EQ(a.c_handle(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
    OptionTable *raw = b.release();
    EXPECT_EQ(b.c_handle(), nullptr);
    hccommon::option_table adopted(raw);
    // The flag was taught before the move, the release and the adoption, so parsing it shows that
    // the teachings travel with the raw table.
    EXPECT_TRUE(adopted.parse({"prog", "-v"}).values.contains("v"));
}

// Every allocation failing in turn, in the error_code form: never an
// exception, never a leak, nothing shown, and the failure is no memory.
TEST(CxxOptionsTest, AllocationFailuresOfTheErrorCodeForm) {
    hctest::HookGuard guard;
    std::error_code ec;
    // Built outside the run, so that its own allocations are not among those made to fail. The "s"
    // abbreviates slow and "f" is left over as the one file.
    const std::vector<std::string> args{"prog", "-speed", "2", "-mode", "s", "f"};
    hctest::FaultSteps steps;
    steps.run = [&] {
        // The constructor must clear ec left over from the previous failing run, or every later
        // step would be skipped. The checks on ec that follow stop at the first failure, so its
        // code reaches the check step unchanged.
        hccommon::option_table table(ec);
        if (!ec) table.key("speed").integer(0, 3, ec);
        if (!ec) table.key("mode").text(ec).one_of({"slow", "fast"}, ec);
        if (!ec) table.flag("ff", ec);
        if (!ec) {
            hccommon::parse_result r = table.parse(args, ec);
            // Declared after the parse, so allocations inside parse can still fail while those of
            // the lookups below cannot.
            hctest::AllocSeam::Paused paused;  // the test's own look
            if (!ec && (r.values.value("mode") != "slow" || r.files.size() != 1))
                ADD_FAILURE() << "a clean run parsed wrongly";
        }
    };
    steps.check = [&](const hctest::FaultRun &run) {
        EXPECT_EQ(run.err, "");
        if (run.failed) {
            EXPECT_EQ(ec, std::errc::not_enough_memory) << ec.message();
        } else {
            EXPECT_FALSE(ec);
        }
    };
    // At least five allocations must have failed in turn, which guards against a loop that ends
    // early and leaves the later steps untried.
    EXPECT_GE(hctest::FaultLoop(hctest::AllocSeam(), steps), 5);
}

}  // namespace
