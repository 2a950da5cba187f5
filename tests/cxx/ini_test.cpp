// SPDX-License-Identifier: MIT
// The face's ini files: open, get, set, erase and erase_section in both
// forms against the file's bytes, the listings as ranges, and what a listing
// sees when another handle changes the file between its steps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <hccommon/ini.hpp>

#include "tests/support/failalloc.h"
#include "tests/support/faultloop.h"
#include "tests/support/hooks.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hctest::Texts;

// A fixture text with the awkward cases in it: a variable before any header, blanks around an
// equals sign, an empty value, and two sections named device whose speeds differ, so that a result
// tells which of the two was used.
const char *const kExample =
    "# settings\n"
    "top=1\n"
    "[device]\n"
    "speed = 2\n"
    "name=plotter\n"
    "mode=\n"
    "[paper]\n"
    "size=a4\n"
    "[device]\n"
    "speed=9\n";

// Standard error is captured for the whole of each test and must be empty at the end, so a library
// error may reach the test only as an exception or an error_code.
class CxxIniTest : public testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.Path("test.ini");
        hctest::WriteFile(path_, kExample);
        // GoogleTest allows one capture of standard error at a time, so a test on this fixture
        // must not start another.
        testing::internal::CaptureStderr();
    }
    void TearDown() override { EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); }

    // Reads the bytes from disk anew, apart from any open ini_file, so a comparison shows what has
    // really been written while the handle is still open.
    std::string File() const { return hctest::ReadFile(path_); }

    // Declared first and therefore destroyed last, after the directory and the path.
    hctest::HookGuard guard_;
    hctest::TempDir dir_{"hc_cxx_ini"};
    std::string path_;
};

// A failure of `loud` must throw `code` with `message` (an internal error's
// followed by the location the library adds), and `quiet` set it.
void ExpectBoth(const std::function<void()> &loud,
                const std::function<void(std::error_code &)> &quiet, ErrorCode code,
                const std::string &message) {
    // Both forms run one after the other on the same state, so the operation must fail the same
    // way twice: the first failure may not change what the second one meets.
    try {
        loud();
        ADD_FAILURE() << "no exception";
    } catch (const hccommon::error &e) {
        EXPECT_EQ(e.library_code(), code);
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the added location free. Other severities must match the text exactly.
        if ((code & CMN_ERR_SEVERITY) == CMN_SEV_INTERNAL) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        } else {
            EXPECT_EQ(e.what(), message);
        }
    }
    // Starts clear, so only the quiet call can have put the expected code there. An exception from
    // that call is not caught here and fails the test.
    std::error_code ec;
    quiet(ec);
    EXPECT_EQ(ec, hccommon::make_error_code(code)) << ec.message();
}

TEST_F(CxxIniTest, OpenFailuresInBothForms) {
    chmod(dir_.Path("ro.ini").c_str(), 0);
    hctest::WriteFile(dir_.Path("ro.ini"), "a=1\n");
    // The content has to go in before write permission is taken off. Only the row that opens this
    // file for update depends on the mode.
    ASSERT_EQ(chmod(dir_.Path("ro.ini").c_str(), 0444), 0);
    struct Row {
        std::string path;
        hccommon::open_mode mode;
        ErrorCode code;
        std::string message;
    };
    // A missing file is an error for read only; under update it takes a missing folder to fail.
    // The last path is built with an explicit length of 3, since from the literal alone the string
    // would end at the NUL and be just "a".
    const Row rows[] = {
        {dir_.Path("missing.ini"), hccommon::open_mode::read, CMN_ERR_CANNOT_OPEN,
         "Cannot open " + dir_.Path("missing.ini")},
        {dir_.path(), hccommon::open_mode::read, INI_ERR_IS_DIRECTORY,
         "Specified ini file '" + dir_.path() + "' is a directory"},
        {dir_.Path("ro.ini"), hccommon::open_mode::update, CMN_ERR_CANNOT_WRITE,
         "Cannot write " + dir_.Path("ro.ini")},
        {dir_.Path("no/such/dir.ini"), hccommon::open_mode::update, CMN_ERR_CANNOT_OPEN,
         "Cannot open " + dir_.Path("no/such/dir.ini")},
        {std::string("a\0b", 3), hccommon::open_mode::read, CMN_ERR_INVALID_ARGUMENT,
         "Invalid argument"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        ExpectBoth([&] { (void)hccommon::ini_file::open(r.path, r.mode); },
                   [&](std::error_code &ec) {
                       // The quiet form still returns an object on failure, and it must be one
                       // that is not open.
                       hccommon::ini_file f = hccommon::ini_file::open(r.path, r.mode, ec);
                       EXPECT_FALSE(f.is_open());
                   },
                   r.code, r.message);
    }
    // Checked after both forms have tried to read the missing file: a failed open for reading must
    // not create it.
    EXPECT_FALSE(hctest::Exists(dir_.Path("missing.ini")));
    // Update creates a missing file, empty.
    hccommon::ini_file made =
        hccommon::ini_file::open(dir_.Path("new.ini"), hccommon::open_mode::update);
    EXPECT_TRUE(made.is_open());
    EXPECT_EQ(made.path(), dir_.Path("new.ini"));
    EXPECT_EQ(hctest::ReadFile(dir_.Path("new.ini")), "");
}

TEST_F(CxxIniTest, GetGivesTheValueOrNothing) {
    hccommon::ini_file ini = hccommon::ini_file::open(path_);
    struct Row {
        hccommon::section_ref section;
        const char *name;
        std::optional<std::string> value;
    };
    // Blanks next to the equals sign belong to the name and the value: "speed = 2" splits into
    // "speed " and " 2". An empty value comes back as an empty string, which is distinct from
    // nullopt for a missing variable. The last row shows that a search of the unnamed part does
    // not run on into the named sections.
    const Row rows[] = {
        {"device", "speed ", " 2"},  // the first section of a name, its last line
        {"device", "name", "plotter"},
        {"device", "mode", ""},
        {"device", "size", std::nullopt},
        {"paper", "size", "a4"},
        {"nosuch", "size", std::nullopt},
        {hccommon::unnamed, "top", "1"},
        {hccommon::unnamed, "speed", std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ini.get(r.section, r.name), r.value);
        // Preset to an unrelated error, so the check below proves that get clears it on success. A
        // missing section or variable counts as success too: nullopt with a clear code.
        std::error_code ec = std::make_error_code(std::errc::io_error);
        EXPECT_EQ(ini.get(r.section, r.name, ec), r.value);
        EXPECT_FALSE(ec);
    }
    // A value far longer than the handle's first buffer comes whole.
    const std::string longer(20000, 'v');
    hccommon::ini_file up = hccommon::ini_file::open(path_, hccommon::open_mode::update);
    up.set("paper", "long", longer);
    EXPECT_EQ(up.get("paper", "long"), longer);
}

TEST_F(CxxIniTest, ReadingFailuresInBothForms) {
    // The bad line stands before x, so the search for x has to pass it and fails there.
    hctest::WriteFile(path_, "[a]\nnot a variable line\nx=1\n");
    hccommon::ini_file ini = hccommon::ini_file::open(path_);
    // The quiet form gives nullopt here just as for a missing variable; only the error_code tells
    // the two apart.
    ExpectBoth([&] { (void)ini.get("a", "x"); },
               [&](std::error_code &ec) { EXPECT_EQ(ini.get("a", "x", ec), std::nullopt); },
               INI_ERR_INVALID_LINE, "Invalid line in ini file: not a variable line");
    // A default-constructed ini_file holds no file. Its error has internal severity, so ExpectBoth
    // compares only the start of the message.
    hccommon::ini_file closed;
    ExpectBoth([&] { (void)closed.get("a", "x"); },
               [&](std::error_code &ec) { (void)closed.get("a", "x", ec); }, INI_ERR_INTERNAL,
               "Internal error in INI module");
}

TEST_F(CxxIniTest, ChangesLeaveTheFileAsTheCCallsDo) {
    struct Row {
        const char *what;
        std::function<void(hccommon::ini_file &)> change;
        const char *file;
    };
    // The expected texts fix the layout rules: set replaces the value where the line stands, a new
    // section goes to the end after a blank line, erase keeps the header of a section it empties,
    // and erase_section takes out only the first section of that name. Erasing what is not there
    // returns false and leaves every byte as it was.
    const Row rows[] = {
        {"set existing", [](auto &f) { f.set("device", "name", "pen"); },
         "# settings\ntop=1\n[device]\nspeed = 2\nname=pen\nmode=\n[paper]\nsize=a4\n"
         "[device]\nspeed=9\n"},
        {"set new section", [](auto &f) { f.set("tray", "n", "2"); },
         "# settings\ntop=1\n[device]\nspeed = 2\nname=plotter\nmode=\n[paper]\nsize=a4\n"
         "[device]\nspeed=9\n\n[tray]\nn=2\n"},
        {"set unnamed", [](auto &f) { f.set(hccommon::unnamed, "top", "0"); },
         "# settings\ntop=0\n[device]\nspeed = 2\nname=plotter\nmode=\n[paper]\nsize=a4\n"
         "[device]\nspeed=9\n"},
        {"erase", [](auto &f) { EXPECT_TRUE(f.erase("paper", "size")); },
         "# settings\ntop=1\n[device]\nspeed = 2\nname=plotter\nmode=\n[paper]\n"
         "[device]\nspeed=9\n"},
        {"erase missing", [](auto &f) { EXPECT_FALSE(f.erase("paper", "none")); }, kExample},
        {"erase in a missing section", [](auto &f) { EXPECT_FALSE(f.erase("none", "size")); },
         kExample},
        {"erase_section", [](auto &f) { EXPECT_TRUE(f.erase_section("paper")); },
         "# settings\ntop=1\n[device]\nspeed = 2\nname=plotter\nmode=\n[device]\nspeed=9\n"},
        {"erase_section missing", [](auto &f) { EXPECT_FALSE(f.erase_section("none")); }, kExample},
        {"erase_section, then go on",
         [](auto &f) {
             // The same object must stay usable after erase_section. The first device section goes
             // and the one with speed=9 stays; erasing the unnamed part then removes both the
             // comment line and top, so the file begins at [paper].
             EXPECT_TRUE(f.erase_section("device"));
             EXPECT_EQ(f.get("paper", "size"), "a4");
             f.set("paper", "size", "a3");
             EXPECT_TRUE(f.erase_section(hccommon::unnamed));
         },
         "[paper]\nsize=a3\n[device]\nspeed=9\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from the example again, because the row before may have changed the
        // file.
        hctest::WriteFile(path_, kExample);
        struct stat before {};
        ASSERT_EQ(stat(path_.c_str(), &before), 0);
        hccommon::ini_file ini = hccommon::ini_file::open(path_, hccommon::open_mode::update);
        r.change(ini);
        // Compared before close, so a change must be in the file, and its journal gone, as soon as
        // the call returns.
        EXPECT_EQ(File(), r.file);
        EXPECT_FALSE(hctest::Exists(path_ + INI_JOURNAL_SUFFIX));
        struct stat after {};
        ASSERT_EQ(stat(path_.c_str(), &after), 0);
        // An equal inode number shows that the file was not replaced by a new one under the same
        // name, so other handles open on it go on seeing the current content.
        EXPECT_EQ(after.st_ino, before.st_ino);  // changed in place
        ini.close();
        EXPECT_FALSE(ini.is_open());
    }
}

TEST_F(CxxIniTest, RefusedChangesInBothFormsLeaveTheFile) {
    hccommon::ini_file ini = hccommon::ini_file::open(path_, hccommon::open_mode::update);
    // The message quotes the whole line that set would have written, name, equals sign and value,
    // which gives a=b=1.
    ExpectBoth([&] { ini.set("device", "a=b", "1"); },
               [&](std::error_code &ec) { ini.set("device", "a=b", "1", ec); },
               INI_ERR_INVALID_LINE, "Invalid line in ini file: a=b=1");
    // The explicit length keeps the NUL inside the string. As a C string the value would end
    // before it, so the call has to refuse it rather than store a shortened value.
    ExpectBoth([&] { ini.set("device", "a", std::string("1\0", 2)); },
               [&](std::error_code &ec) { ini.set("device", "a", std::string("1\0", 2), ec); },
               CMN_ERR_INVALID_ARGUMENT, "Invalid argument");
    ExpectBoth([&] { (void)ini.erase(std::string("a\0", 2), "x"); },
               [&](std::error_code &ec) { (void)ini.erase(std::string("a\0", 2), "x", ec); },
               CMN_ERR_INVALID_ARGUMENT, "Invalid argument");
    EXPECT_EQ(File(), kExample);
    hccommon::ini_file reading = hccommon::ini_file::open(path_);
    std::error_code ec;
    // Only the presence of an error is required for a handle opened for reading, not a particular
    // code; the file must stay as it was.
    reading.set("device", "name", "pen", ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(File(), kExample);
}

TEST_F(CxxIniTest, ListingsAsRanges) {
    hccommon::ini_file ini = hccommon::ini_file::open(path_);
    Texts sections;
    for (std::string_view s : ini.sections()) {
        std::string line = std::string(s) + ":";
        // The entry listing runs on the same ini_file in the middle of the section listing, so
        // neither may disturb the other's position.
        for (const hccommon::ini_entry &e : ini.entries(s)) line += " " + e.name + "=" + e.value;
        sections.push_back(line);
    }
    // An entry listing takes a section by name, so both [device] list the first.
    EXPECT_EQ(sections, (Texts{"device: speed = 2 name=plotter", "paper: size=a4",
                               "device: speed = 2 name=plotter"}));
    Texts top;
    for (const hccommon::ini_entry &e : ini.entries(hccommon::unnamed)) top.push_back(e.name);
    EXPECT_EQ(top, (Texts{"top"}));
    std::error_code ec;
    Texts quiet;
    for (std::string_view s : ini.sections(ec)) quiet.emplace_back(s);
    EXPECT_FALSE(ec);
    EXPECT_EQ(quiet, (Texts{"device", "paper", "device"}));
    // The body must not run. Unlike get, which treats a missing section as no value, an entry
    // listing reports it as an error.
    for (const hccommon::ini_entry &e : ini.entries("nosuch", ec)) ADD_FAILURE() << e.name;
    EXPECT_EQ(ec, hccommon::make_error_code(INI_ERR_NO_SECTION));
}

// More sections than the listing reads ahead at once, and a section erased
// through the same ini_file while the listing runs (which opens the file
// again): the listing goes on through the new handle.
TEST_F(CxxIniTest, SectionListingGoesOnPastReadAheadAndErase) {
    std::string text;
    Texts all;
    for (int i = 0; i < 75; ++i) {
        all.push_back("s" + std::to_string(i));
        text += "[" + all.back() + "]\nv=" + std::to_string(i) + "\n";
    }
    hctest::WriteFile(path_, text);
    hccommon::ini_file ini = hccommon::ini_file::open(path_, hccommon::open_mode::update);
    Texts seen;
    // The name is copied into seen before the erase, and s is not used after it. All 75 names must
    // come out once and in order, so s6 has to follow s5 although the text before it has become
    // shorter.
    for (std::string_view s : ini.sections()) {
        seen.emplace_back(s);
        if (s == "s5") {
            EXPECT_TRUE(ini.erase_section("s5"));
        }
    }
    EXPECT_EQ(seen, all);
    // The brackets matter: without them s50 to s59 would match as well.
    EXPECT_EQ(File().find("[s5]"), std::string::npos);
    seen.clear();
    std::error_code ec;
    for (std::string_view s : ini.sections(ec)) seen.emplace_back(s);
    EXPECT_FALSE(ec);
    EXPECT_EQ(seen.size(), 74u);
}

TEST_F(CxxIniTest, LongNamesGrowTheListingsBuffers) {
    const std::string section(3000, 's');
    const std::string name(5000, 'n');
    hctest::WriteFile(path_, "[" + section + "]\n" + name + "=1\nb=2\n[x]\n");
    hccommon::ini_file ini = hccommon::ini_file::open(path_);
    Texts seen;
    for (std::string_view s : ini.sections()) {
        // Sizes stand in for the long names. The expected list reads: a section of 3000
        // characters, its entry of 5000 with value 1, its entry b of length 1 with value 2, then
        // section x, which has no entries. The view s is handed to entries, so it must stay valid
        // while the inner listing runs.
        seen.push_back(std::to_string(s.size()));
        for (const hccommon::ini_entry &e : ini.entries(s))
            seen.push_back(std::to_string(e.name.size()) + "=" + e.value);
    }
    EXPECT_EQ(seen, (Texts{"3000", "5000=1", "1=2", "1"}));
}

TEST_F(CxxIniTest, ListingFailuresInBothForms) {
    // The header of b lacks its closing bracket. Section a must still be delivered before the
    // error appears, and c, after the bad line, is not reached.
    hctest::WriteFile(path_, "[a]\nx=1\n[b\n[c]\n");
    hccommon::ini_file ini = hccommon::ini_file::open(path_);
    Texts seen;
    try {
        for (std::string_view s : ini.sections()) seen.emplace_back(s);
        ADD_FAILURE() << "no exception";
    } catch (const hccommon::error &e) {
        EXPECT_EQ(e.library_code(), INI_ERR_INVALID_LINE);
        EXPECT_STREQ(e.what(), "Invalid line in ini file: [b");
    }
    EXPECT_EQ(seen, (Texts{"a"}));
    std::error_code ec;
    seen.clear();
    // In this form the loop simply ends at the bad line, which looks like a normal end, so a
    // caller has to test the code after the loop.
    for (std::string_view s : ini.sections(ec)) seen.emplace_back(s);
    EXPECT_EQ(ec, hccommon::make_error_code(INI_ERR_INVALID_LINE));
    EXPECT_EQ(seen, (Texts{"a"}));
}

// Another handle changes the file between two steps of an entry listing:
// a variable added after the point reached is seen, and when the name given
// last is gone the next step fails, in both forms.
TEST_F(CxxIniTest, EntryListingSeesChangesBetweenSteps) {
    hctest::WriteFile(path_, "[s]\na=1\nb=2\nc=3\n");
    hccommon::ini_file ini = hccommon::ini_file::open(path_);
    hccommon::ini_file other = hccommon::ini_file::open(path_, hccommon::open_mode::update);
    Texts seen;
    for (const hccommon::ini_entry &e : ini.entries("s")) {
        seen.push_back(e.name + "=" + e.value);
        if (e.name == "a") {
            // Made while a is the current entry. That b then reads 20 shows the listing fetches
            // each value only when it steps there, and d, added behind c, is still met.
            other.set("s", "b", "20");
            other.set("s", "d", "4");
        }
    }
    EXPECT_EQ(seen, (Texts{"a=1", "b=20", "c=3", "d=4"}));

    for (bool loud : {true, false}) {
        // Puts b back for the second round; both handles stay open over the rewrite.
        hctest::WriteFile(path_, "[s]\na=1\nb=2\nc=3\n");
        seen.clear();
        std::error_code ec;
        try {
            auto listing = loud ? ini.entries("s") : ini.entries("s", ec);
            for (const hccommon::ini_entry &e : listing) {
                seen.push_back(e.name);
                if (e.name == "b") {
                    // The listing finds its next entry from the name it gave last. With b gone it
                    // cannot tell where to go on, so it fails instead of giving c.
                    EXPECT_TRUE(other.erase("s", "b"));
                }
            }
            // Reached in the loud round only if nothing was thrown; in the quiet round the loop is
            // meant to end here normally.
            if (loud) ADD_FAILURE() << "no exception";
        } catch (const hccommon::error &e) {
            EXPECT_EQ(e.library_code(), INI_ERR_NO_VARIABLE);
            EXPECT_EQ(e.what(), "Variable 'b' not found in section [s] of the ini file " + path_);
        }
        if (!loud) {
            EXPECT_EQ(ec, hccommon::make_error_code(INI_ERR_NO_VARIABLE));
        }
        EXPECT_EQ(seen, (Texts{"a", "b"}));
    }
}

TEST_F(CxxIniTest, OwnershipMovesAndCloses) {
    hccommon::ini_file a = hccommon::ini_file::open(path_);
    // Kept only for comparison: the move must hand over this very handle, not open the file a
    // second time.
    IniFile *raw = a.c_handle();
    hccommon::ini_file b = std::move(a);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(b.c_handle(), raw);
    b = hccommon::ini_file::open(path_);
    EXPECT_NE(b.c_handle(), nullptr);
    // release gives the handle up and the new object takes it over, so exactly one object owns it
    // at each point.
    hccommon::ini_file adopted(b.release());
    EXPECT_EQ(adopted.get("paper", "size"), "a4");
    std::error_code ec;
    adopted.close(ec);
    EXPECT_FALSE(ec);
    adopted.close();  // closing twice is harmless
}

// Every allocation failing in turn, in the error_code form: never an
// exception, never a leak, nothing shown; the file is the old or the new one.
TEST(CxxIniFaultTest, AllocationFailuresOfTheErrorCodeForm) {
    hctest::HookGuard guard;
    hctest::TempDir dir("hc_cxx_ini");
    const std::string path_ = dir.Path("test.ini");
    const auto File = [&] { return hctest::ReadFile(path_); };
    std::error_code ec;
    Texts listed;
    hctest::FaultSteps steps;
    steps.prepare = [&] { hctest::WriteFile(path_, kExample); };
    steps.run = [&] {
        listed.clear();
        // Called whatever ec holds from the run before, so open itself must set or clear it.
        hccommon::ini_file ini = hccommon::ini_file::open(path_, hccommon::open_mode::update, ec);
        // Each step runs only while ec is clear. A later call that succeeded would clear the code,
        // and the check would miss the first failure.
        if (!ec) (void)ini.get("device", "name", ec);
        if (!ec) ini.set("paper", "size", "a3", ec);
        if (!ec) {
            for (std::string_view s : ini.sections(ec)) {
                // Lives only for the loop body, so the vector's own allocations are left out while
                // those of the listing's next step still take part.
                hctest::AllocSeam::Paused paused;  // the test's own list
                listed.emplace_back(s);
            }
        }
    };
    steps.check = [&](const hctest::FaultRun &run) {
        EXPECT_EQ(run.err, "");
        if (run.failed) {
            // The comparison with std::errc goes through the category's generic meaning, not
            // through the library's own code number.
            EXPECT_EQ(ec, std::errc::not_enough_memory) << ec.message();
        } else {
            EXPECT_FALSE(ec);
            EXPECT_EQ(listed, (Texts{"device", "paper", "device"}));
        }
        const std::string file = File();
        // A failed run may leave either text, because the allocation that fails can belong to the
        // listing, after set has already changed the file.
        EXPECT_TRUE(file == kExample || file.find("size=a3\n") != std::string::npos) << file;
    };
    EXPECT_GE(hctest::FaultLoop(hctest::AllocSeam(), steps), 5);
}

}  // namespace
