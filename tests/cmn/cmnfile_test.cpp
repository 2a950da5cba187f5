// SPDX-License-Identifier: MIT
// File and path utilities: path splitting and the extension rule, joining,
// line ends, the extent lines, directories, and copy and move with names the
// shell must not interpret.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cmn/cmn.h"
#include "tests/support/env.h"
#include "tests/support/failalloc.h"
#include "tests/support/hooks.h"
#include "tests/support/reportlog.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// File names are appended to this by plain concatenation, so the trailing slash has to stay.
const std::string kFixtures = hctest::SourcePath("tests/cmn/cmnfile/");

// Names in the directory other than "." and "..".
std::set<std::string> Entries(const std::string &dir) {
    // A set drops the order readdir happens to give, so callers can compare the whole content of a
    // directory with an expected set in one step.
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A directory that cannot be opened gives the same empty set as one with no entries.
    if (d == nullptr) return names;
    while (const dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
}

// Each test in a fresh temporary directory, removed at the end.
class CmnFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works with
        // paths built on an empty directory name.
        ASSERT_FALSE(dir_.empty());
    }
    std::string Path(const std::string &name) const { return tmp_.Path(name); }

    // gtest builds a new fixture object for each test, which is what gives each one its own
    // directory. The member is constructed before SetUp runs, so its path can be read there.
    hctest::TempDir tmp_{"cmnfile"};
    std::string dir_;
};

// The 1st column is the input; a canary after the room the caller must give
// (input plus two bytes) shows that nothing is written beyond it.
TEST(CmnFilePathTest, BaseNameAndDirName) {
    struct Row {
        const char *path, *base, *dir;
    };
    // clang-format off
    const Row kRows[] = {
        {"a/b/c",   "c",     "a/b"},
        {"c",       "c",     "."},
        {"a/b/",    "",      "a/b"},
        {"a/",      "",      "a"},
        {"/c",      "c",     ""},
        {"/",       "",      ""},
        {"",        "",      "."},
        {"a//b",    "b",     "a/"},
        {"./x",     "x",     "."},
        {"..",      "..",    "."},
        {"/a/b.c",  "b.c",   "/a"},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.path);
        // The two extra bytes matter for the empty path: its directory name is ".", which with its
        // terminator needs 0 + 2 bytes. For other paths there is room to spare.
        const size_t room = strlen(row.path) + 2;
        // Both functions share one signature, so a single loop runs each row through both and
        // picks the expected column by comparing the function pointer.
        for (auto op : {CmnFileBaseName, CmnFileDirName}) {
            const char *want = op == CmnFileBaseName ? row.base : row.dir;
            // The buffer starts without any NUL except the string's own at the end, so a result
            // left unterminated would show up as trailing '#' characters in the comparison.
            std::string buf(room + 8, '#');
            EXPECT_EQ(op(row.path, buf.data()), 0u);
            EXPECT_STREQ(buf.c_str(), want);
            EXPECT_EQ(buf.substr(room), std::string(8, '#'));
            // In place: the result lands in the path's own buffer.
            std::string same(row.path);
            // Growing the copy with NULs gives the in-place call the same room as the separate
            // buffer, without which "" could not turn into "." in place.
            same.resize(room, '\0');
            EXPECT_EQ(op(same.data(), same.data()), 0u);
            EXPECT_STREQ(same.c_str(), want);
        }
    }
    // A null path is treated like the empty one: base name "" and directory ".". The old text
    // "xyz" shows that the result is really written.
    char buf[4] = "xyz";
    CmnFileBaseName(nullptr, buf);
    EXPECT_STREQ(buf, "");
    CmnFileDirName(nullptr, buf);
    EXPECT_STREQ(buf, ".");
}

TEST(CmnFilePathTest, CutExtension) {
    struct Row {
        const char *path, *cut;
    };
    // clang-format off
    const Row kRows[] = {
        {"a/b.c.d",      "a/b.c"},
        {"a.b/c",        "a.b/c"},    // the dot is in a directory
        {"file.",        "file"},
        {"dir/",         "dir/"},
        {"a.b/",         "a.b/"},
        {".profile",     ""},         // a leading dot counts like any other
        {"dir/.profile", "dir/"},
        {"a.tar.gz",     "a.tar"},
        {"a.b",          "a"},
        {"a/b.",         "a/b"},
        {"x",            "x"},
        {"abc",          "abc"},
        {".",            ""},
        {"..",           "."},
        {"",             ""},
        {"/x.y",         "/x"},
    };
    // clang-format on
    for (const Row &row : kRows) {
        // The cut is made in the caller's buffer, so each row works on a writable copy. The
        // std::string keeps its old size after the cut, hence the comparison through c_str(),
        // which stops at the new end.
        std::string buf(row.path);
        EXPECT_EQ(CmnFileCutExt(buf.data()), 0u);
        EXPECT_STREQ(buf.c_str(), row.cut) << row.path;
    }
    // A null path counts as nothing to cut and is a success, not an invalid argument.
    EXPECT_EQ(CmnFileCutExt(nullptr), 0u);
}

TEST(CmnFilePathTest, JoinAlwaysInsertsExactlyOneSlash) {
    struct Row {
        const char *a, *b, *joined;
    };
    // clang-format off
    const Row kRows[] = {
        {"a",   "b",   "a/b"},
        {"a/",  "b",   "a//b"},
        {"a",   "/b",  "a//b"},
        {"",    "b",   "/b"},
        {"a",   "",    "a/"},
        {"",    "",    "/"},
        {"/x/y", "z.c", "/x/y/z.c"},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(std::string(row.a) + " + " + row.b);
        // Room for both texts, one slash and the terminator: "a" and "b" give 1 + 1 + 2 = 4 bytes,
        // exactly "a/b" with its NUL. Unlike the base name rows, this leaves no slack, so one byte
        // too many hits the canary.
        const size_t room = strlen(row.a) + strlen(row.b) + 2;
        std::string buf(room + 8, '#');
        EXPECT_EQ(CmnFileJoin(row.a, row.b, buf.data()), buf.data());
        EXPECT_STREQ(buf.c_str(), row.joined);
        EXPECT_EQ(buf.substr(room), std::string(8, '#'));

        std::string part(room + 8, '#');
        // The terminator is copied too, because CmnFileAddPart gets no length and has to find the
        // end of the first part by it; the '#' filling follows directly.
        memcpy(part.data(), row.a, strlen(row.a) + 1);
        EXPECT_EQ(CmnFileAddPart(part.data(), row.b), part.data());
        EXPECT_STREQ(part.c_str(), row.joined);
        EXPECT_EQ(part.substr(room), std::string(8, '#'));

        // Declared inside the loop so that every row starts from NULL, the case where the message
        // has to be created.
        char *msg = nullptr;
        EXPECT_EQ(CmnFileJoinMsg(row.a, row.b, &msg), 0u);
        EXPECT_STREQ(msg, row.joined);
        // No separator goes between the old text and the new one: after two calls "a" and "b" give
        // "a/ba/b".
        EXPECT_EQ(CmnFileJoinMsg(row.a, row.b, &msg), 0u);  // appends to what is there
        EXPECT_EQ(std::string(msg), std::string(row.joined) + row.joined);
        CmnFreeAndClear(&msg);
    }
}

TEST(CmnFilePathTest, JoinIntoOneOfItsInputs) {
    char buf[32] = "dir";
    // The three overlaps differ in what may be overwritten too early. Here the result starts where
    // the first part already stands, so that part must survive while the rest is added behind it.
    EXPECT_STREQ(CmnFileJoin(buf, "name", buf), "dir/name");
    strcpy(buf, "name");
    // Here the second part lies where the result begins: writing "dir/" first would destroy "name"
    // before it has been read.
    EXPECT_STREQ(CmnFileJoin("dir", buf, buf), "dir/name");
    strcpy(buf, "ab");
    // Both inputs and the result are one buffer. Once the slash replaces the terminator of "ab",
    // the second part no longer ends where it did, so its length has to be known before anything
    // is written.
    EXPECT_STREQ(CmnFileJoin(buf, buf, buf), "ab/ab");
    strcpy(buf, "ab");
    EXPECT_STREQ(CmnFileAddPart(buf, buf), "ab/ab");
    strcpy(buf, "a");
    // Null parts count as empty texts, which leaves just the slash.
    EXPECT_STREQ(CmnFileJoin(nullptr, nullptr, buf), "/");
    // This builds on the "/" left by the line above: the slash is added without looking at what is
    // already there, giving "//".
    EXPECT_STREQ(CmnFileAddPart(buf, nullptr), "//");
}

// Without a buffer for the result nothing is written: the two that return a
// code report "Invalid argument" under cmnfile, the two that return the
// buffer return none.
TEST(CmnFilePathTest, NoResultBufferIsRefused) {
    hctest::ReportLog log;
    // The returned code carries the CMN_ERR_REPORTED bit to tell the caller that the error has
    // been shown already. The report itself holds the plain code, as the loop below checks.
    EXPECT_EQ(CmnFileBaseName("a/b", nullptr), CMN_ERR_INVALID_ARGUMENT | CMN_ERR_REPORTED);
    EXPECT_EQ(CmnFileDirName("a/b", nullptr), CMN_ERR_INVALID_ARGUMENT | CMN_ERR_REPORTED);
    ASSERT_EQ(log.reports().size(), 2u);
    for (const hctest::Report &r : log.reports()) {
        EXPECT_EQ(r.code, CMN_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(r.module, "cmnfile");
        EXPECT_EQ(r.text, "Invalid argument");
    }
    // The two reports from above must go first, or the final check could not show that the joins
    // stay silent.
    log.Clear();
    EXPECT_EQ(CmnFileJoin("a", "b", nullptr), nullptr);
    EXPECT_EQ(CmnFileAddPart(nullptr, "b"), nullptr);
    EXPECT_TRUE(log.reports().empty());
}

// A stream holding exactly `bytes`.
FILE *StreamOf(const std::string &bytes) {
    // The C library deletes a tmpfile when it is closed, so the caller's fclose is all the cleanup
    // there is.
    FILE *f = tmpfile();
    if (f == nullptr) return nullptr;
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Switching one stream from writing to reading needs a repositioning call in between; this one
    // also moves back to the first byte.
    rewind(f);
    return f;
}

TEST(CmnFileReadLineTest, LineEndsAndLongLines) {
    // The size counts the terminator, so a piece holds at most size - 1 characters. With size 5,
    // "abcdef\n" comes as "abcd" and "ef\n". CR, LF and CR LF each arrive as a single "\n", so
    // "abc\r\nd" still fits "abc\n" into 5 bytes, and "\r\r\n\r" is three line ends: CR, CR LF,
    // CR.
    struct Row {
        const char *name;
        std::string bytes;
        int size;
        std::vector<std::string> lines;  // then NULL
    };
    // clang-format off
    const Row kRows[] = {
        {"crlf_lf_cr",       "a\r\nb\rc",       100, {"a\n", "b\n", "c"}},
        {"longer_than_buf",  "abcdef\n",        5,   {"abcd", "ef\n"}},
        {"exactly_fits",     "abcd\n",          5,   {"abcd", "\n"}},
        {"cr_at_boundary",   "abc\r\nd",        5,   {"abc\n", "d"}},
        {"crlf_split",       "ab\r\ncd",        3,   {"ab", "\n", "cd"}},
        {"empty_lines",      "\n\n",            10,  {"\n", "\n"}},
        {"cr_runs",          "\r\r\n\r",        10,  {"\n", "\n", "\n"}},
        {"lf_then_cr",       "a\n\rb",          10,  {"a\n", "\n", "b"}},
        {"cr_at_end",        "x\r",             10,  {"x\n"}},
        {"no_line_end",      "tail",            10,  {"tail"}},
        {"high_bytes",       "\xff\xfe\n",      10,  {"\xff\xfe\n"}},
        {"empty_input",      "",                10,  {}},
        {"size_two",         "ab\n",            2,   {"a", "b", "\n"}},
        {"size_one",         "abc",             1,   {}},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        FILE *f = StreamOf(row.bytes);
        ASSERT_NE(f, nullptr);
        // Four bytes beyond the size handed to the reader stay '#' unless it writes past its
        // limit; the first of them is checked after the loop.
        std::vector<char> buf(static_cast<size_t>(row.size) + 4, '#');
        std::vector<std::string> got;
        while (char *line = CmnFileReadLine(buf.data(), row.size, f)) {
            EXPECT_EQ(line, buf.data());
            EXPECT_LE(strlen(line), static_cast<size_t>(row.size - 1));
            got.emplace_back(line);
            // Stops a reader that would never return NULL. The longest row has three pieces, so
            // more than 20 is a failure that the comparison below then shows.
            if (got.size() > 20) break;
        }
        EXPECT_STREQ(buf.data(), "");  // nothing stored: the empty text
        EXPECT_EQ(got, row.lines);
        EXPECT_EQ(buf[static_cast<size_t>(row.size)], '#');
        fclose(f);
    }
}

TEST(CmnFileReadLineTest, NoRoomTouchesNothing) {
    FILE *f = StreamOf("abc\n");
    ASSERT_NE(f, nullptr);
    // The old text tells two refusals apart: with a size of 0 or less the buffer is left alone,
    // while a null stream with room available still stores the empty text.
    char buf[4] = "xyz";
    EXPECT_EQ(CmnFileReadLine(buf, 0, f), nullptr);
    EXPECT_EQ(CmnFileReadLine(buf, -5, f), nullptr);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(CmnFileReadLine(buf, sizeof buf, nullptr), nullptr);
    EXPECT_STREQ(buf, "");
    // Four bytes hold three characters, so the line end stays in the stream. Getting "abc" from
    // the start shows that the refused calls consumed nothing.
    EXPECT_STREQ(CmnFileReadLine(buf, sizeof buf, f), "abc");  // the stream was not read
    fclose(f);
}

struct Extent {
    // In the order of the call's output arguments: the four extent values, then the resolution.
    int v[5];
    // The struct is nothing but an array of int, so it has no padding bytes that could make equal
    // values compare as different.
    bool operator==(const Extent &o) const { return memcmp(v, o.v, sizeof v) == 0; }
};
// gtest finds this operator when a comparison fails and prints the values instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Extent &e) {
    return os << e.v[0] << "," << e.v[1] << "," << e.v[2] << "," << e.v[3] << " res " << e.v[4];
}

Extent ReadExtent(const std::string &path) {
    Extent e = {{7, 7, 7, 7, 7}};  // every value must be set, also to 0
    CmnFileReadExtent(path.c_str(), &e.v[0], &e.v[1], &e.v[2], &e.v[3], &e.v[4]);
    return e;
}

TEST_F(CmnFileTest, ExtentAndResolutionLines) {
    // Values are stored one by one until the text stops matching, and what was stored earlier
    // stays. "VDC_EXTENT(1,2,3,4)" followed by "VDC_EXTENT(9,8)" gives 9,8,3,4. In "( -10, +20
    // ,30,40)" the blank before the second comma ends the match after 20. A number outside the int
    // range ends it as well, so "(1,99999999999,3,4)" sets just the 1.
    struct Row {
        const char *name;
        std::string content;
        Extent want;
    };
    // This much text ahead of a key puts the key deep inside a line, where a reader working in
    // pieces may start a new one. Taking each piece for a line start would wrongly accept the key.
    const std::string pad1022(1022, 'x');
    // clang-format off
    const Row kRows[] = {
        {"both",             "VDC_EXTENT(0,0,1000,2000)\nresolution = 300\n", {{0, 0, 1000, 2000, 300}}},
        {"neither",          "BEGIN\nEND\n",                                   {{0, 0, 0, 0, 0}}},
        {"empty_file",       "",                                               {{0, 0, 0, 0, 0}}},
        {"no_blanks",        "resolution=150",                                 {{0, 0, 0, 0, 150}}},
        {"many_blanks",      "resolution  \t=   72\n",                        {{0, 0, 0, 0, 72}}},
        {"no_equals",        "resolution: 300\n",                              {{0, 0, 0, 0, 0}}},
        {"trailing_text",    "resolution = 300 dpi\nVDC_EXTENT(1,2,3,4)junk\n", {{1, 2, 3, 4, 300}}},
        {"signs_and_blanks", "VDC_EXTENT( -10, +20 ,30,40)\n",                {{-10, 20, 0, 0, 0}}},
        {"partial",          "VDC_EXTENT(5,6\n",                               {{5, 6, 0, 0, 0}}},
        {"later_overwrites", "VDC_EXTENT(1,2,3,4)\nVDC_EXTENT(9,8)\n",         {{9, 8, 3, 4, 0}}},
        {"keeps_on_mismatch", "resolution = 300\nresolution =\n",              {{0, 0, 0, 0, 300}}},
        {"crlf",             "VDC_EXTENT(1,2,3,4)\r\nresolution = 300\r\n",    {{1, 2, 3, 4, 300}}},
        {"lone_cr",          "VDC_EXTENT(1,2,3,4)\rresolution = 300\r",        {{1, 2, 3, 4, 300}}},
        {"leading_blank",    " VDC_EXTENT(1,2,3,4)\n resolution = 3\n",        {{0, 0, 0, 0, 0}}},
        {"letter_case",      "vdc_extent(1,2,3,4)\nRESOLUTION = 3\n",          {{0, 0, 0, 0, 0}}},
        {"space_before_paren", "VDC_EXTENT (1,2,3,4)\n",                       {{0, 0, 0, 0, 0}}},
        {"key_in_long_line", pad1022 + "VDC_EXTENT(1,2,3,4)\n" + pad1022 + "resolution = 5\n",
                                                                               {{0, 0, 0, 0, 0}}},
        {"long_key_line",    "VDC_EXTENT(" + std::string(3000, ' ') + "7,8,9,10)\n",
                                                                               {{7, 8, 9, 10, 0}}},
        {"int_max",          "resolution = 2147483647\n",                      {{0, 0, 0, 0, INT_MAX}}},
        {"int_min",          "VDC_EXTENT(-2147483648,0,0,1)\n",                {{INT_MIN, 0, 0, 1, 0}}},
        {"above_int_max",    "resolution = 300\nresolution = 2147483648\n",    {{0, 0, 0, 0, 300}}},
        {"huge_in_middle",   "VDC_EXTENT(1,99999999999,3,4)\n",                {{1, 0, 0, 0, 0}}},
        {"below_int_min",    "VDC_EXTENT(-2147483649,1,1,1)\n",                {{0, 0, 0, 0, 0}}},
        {"nul_in_line",      std::string("VDC_EXTENT(1,\0,3,4)\nresolution = 8\n", 36),
                                                                               {{1, 0, 0, 0, 8}}},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row's name doubles as its file name, so the names must differ from one another and
        // be valid as a file name.
        const std::string path = Path(row.name);
        hctest::WriteFile(path, row.content);
        EXPECT_EQ(ReadExtent(path), row.want);
    }
}

TEST_F(CmnFileTest, ExtentFixtures) {
    EXPECT_EQ(ReadExtent(kFixtures + "header_crlf.txt"), (Extent{{-100, 0, 21000, 29700, 300}}));
    // Lines of 1022, 1023 and 2044 characters before a text that begins
    // like a key line: they are no key lines, so the first values stay.
    EXPECT_EQ(ReadExtent(kFixtures + "long_lines.txt"), (Extent{{1, 2, 3, 4, 72}}));
}

TEST_F(CmnFileTest, ExtentOfAMissingFileIsAllZeros) {
    hctest::ReportLog log;
    EXPECT_EQ(ReadExtent(Path("missing")), (Extent{{0, 0, 0, 0, 0}}));
    EXPECT_EQ(ReadExtent(dir_), (Extent{{0, 0, 0, 0, 0}}));  // a directory reads as empty
    EXPECT_TRUE(log.reports().empty());
    // Addresses left out are skipped.
    hctest::WriteFile(Path("f"), "VDC_EXTENT(1,2,3,4)\nresolution = 5\n");
    int res = 0, y2 = 0;
    // The two values asked for come from different lines, so skipping the null addresses must not
    // end the reading early.
    CmnFileReadExtent(Path("f").c_str(), nullptr, nullptr, nullptr, &y2, &res);
    EXPECT_EQ(y2, 4);
    EXPECT_EQ(res, 5);
    // Starts at a value other than 0 to show that even a null path sets the outputs it is given.
    int x1 = 7;
    CmnFileReadExtent(nullptr, &x1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(x1, 0);
}

TEST_F(CmnFileTest, PathTests) {
    hctest::WriteFile(Path("file"), "x");
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", Path("to_dir").c_str()), 0);
    // The link itself exists but its target does not. Since links are followed, it has to answer
    // like a missing file.
    ASSERT_EQ(symlink("nowhere", Path("broken").c_str()), 0);
    hctest::ReportLog log;
    // The columns follow different conventions: is_dir is 1 for yes and 0 for no, while exists
    // holds the result of access(), 0 for success and -1 for failure.
    struct Row {
        const char *name;
        int is_dir, exists;
    };
    // clang-format off
    const Row kRows[] = {
        {"file",    0, 0},
        {"sub",     1, 0},
        {"to_dir",  1, 0},   // links are followed
        {"broken",  0, -1},
        {"missing", 0, -1},
    };
    // clang-format on
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CmnFileIsDir(Path(row.name).c_str()), row.is_dir);
        EXPECT_EQ(CmnFileAccess(Path(row.name).c_str(), F_OK), row.exists);
        // Directory and name given separately must lead to the same answer as the joined path
        // above.
        EXPECT_EQ(CmnFileAccessIn(dir_.c_str(), row.name, F_OK), row.exists);
    }
    EXPECT_EQ(CmnFileIsDir(nullptr), 0);
    // Cleared first so that the EINVAL found below must come from the refused call and not from an
    // earlier one.
    errno = 0;
    EXPECT_EQ(CmnFileAccess(nullptr, F_OK), -1);
    EXPECT_EQ(errno, EINVAL);
    // No execute bit: refused even to root.
    EXPECT_EQ(CmnFileAccess(Path("file").c_str(), X_OK), -1);
    // The directory was made with mode 0755, so it has the execute bits that the plain file lacks.
    EXPECT_EQ(CmnFileAccessIn(dir_.c_str(), "sub", X_OK), 0);
    EXPECT_TRUE(log.reports().empty());
}

TEST_F(CmnFileTest, OpenDir) {
    DIR *d = reinterpret_cast<DIR *>(&d);  // anything but NULL
    // Failures come back as the plain code, without the CMN_ERR_REPORTED bit.
    EXPECT_EQ(CmnFileOpenDir(Path("missing").c_str(), &d), CMN_ERR_CANNOT_OPEN);
    // On failure the handle is set to NULL rather than left as it was, so a caller may test either
    // the code or the handle.
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(CmnFileOpenDir(nullptr, &d), CMN_ERR_CANNOT_OPEN);
    EXPECT_EQ(CmnFileOpenDir(dir_.c_str(), nullptr), CMN_ERR_CANNOT_OPEN);
    ASSERT_EQ(CmnFileOpenDir(dir_.c_str(), &d), 0u);
    ASSERT_NE(d, nullptr);
    // After a success the handle belongs to the caller, who has to close it.
    EXPECT_EQ(closedir(d), 0);
}

TEST_F(CmnFileTest, ListDirTakesAccessibleNonDirectoriesInTheSystemsOrder) {
    // The entries cover each reason to be kept or dropped. Plain files and a link to one are
    // listed; a directory, a link to a directory and a link without a target are not. Only "tool"
    // gets execute bits, for the X_OK listing further down.
    for (const char *f : {"x", "y", "tool"}) hctest::WriteFile(Path(f), f);
    ASSERT_EQ(chmod(Path("tool").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("z").c_str(), 0755), 0);
    ASSERT_EQ(symlink("z", Path("link_to_dir").c_str()), 0);
    ASSERT_EQ(symlink("x", Path("link_to_x").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Path("broken").c_str()), 0);

    // The order readdir gives, filtered to what may be listed.
    auto system_order = [&](const std::set<std::string> &keep) {
        std::vector<std::string> order;
        DIR *d = opendir(dir_.c_str());
        while (const dirent *e = readdir(d)) {
            if (keep.count(e->d_name)) order.emplace_back(e->d_name);
        }
        closedir(d);
        return order;
    };

    hctest::ReportLog log;
    StringList *list = nullptr;
    // An entry already in the list shows that a listing appends behind it and does not start the
    // list anew.
    ASSERT_EQ(CmnStrAppend(&list, "kept"), 0u);
    EXPECT_EQ(CmnFileListDir(dir_.c_str(), F_OK, &list), 0u);
    std::vector<std::string> want = {"kept"};
    for (const std::string &n : system_order({"x", "y", "tool", "link_to_x"})) want.push_back(n);
    EXPECT_EQ(hctest::Of(list), want);
    CmnStrFreeList(&list);

    EXPECT_EQ(CmnFileListDir(dir_.c_str(), X_OK, &list), 0u);
    // The directory "z" and the link to it also pass an X_OK check, so their absence shows that
    // directories are dropped whatever access is asked for.
    EXPECT_EQ(hctest::Of(list), std::vector<std::string>{"tool"});
    CmnStrFreeList(&list);

    ASSERT_EQ(CmnStrAppend(&list, "kept"), 0u);
    EXPECT_EQ(CmnFileListDir(Path("missing").c_str(), F_OK, &list), CMN_ERR_CANNOT_OPEN);
    // A directory that cannot be opened leaves the caller's list as it was.
    EXPECT_EQ(hctest::Of(list), std::vector<std::string>{"kept"});
    CmnStrFreeList(&list);
    EXPECT_EQ(CmnFileListDir(dir_.c_str(), F_OK, nullptr), CMN_ERR_CANNOT_OPEN);
    EXPECT_TRUE(log.reports().empty());
}

// Each failing allocation of a listing, in a child of its own: a path text
// takes the panic exit; a failing append is reported (0x00040003) and the
// other file is still listed.
TEST_F(CmnFileTest, ListDirUnderFailingAllocations) {
    hctest::WriteFile(Path("x"), "x");
    hctest::WriteFile(Path("y"), "y");
    long total = 0;
    // The second pass overwrites the count of the first, so total is the number of allocations
    // with the scratch text already grown. The children start from a copy of this process and find
    // the scratch text in the same state, which makes the final comparison with total valid.
    for (int pass = 0; pass < 2; ++pass) {  // the first may still grow the scratch text
        hctest::AllocSeam::StartCounting();
        StringList *list = nullptr;
        CmnFileListDir(dir_.c_str(), F_OK, &list);
        total = hctest::AllocSeam::Disarm();
        ASSERT_EQ(hctest::Of(list).size(), 2u);
        CmnStrFreeList(&list);
    }

    // Both counters are changed in the after step, which sees the child's exit status and so runs
    // in the parent. Counting inside the check would be lost with the child.
    int panics = 0, append_failures = 0;
    hctest::ReportLog log;
    StringList *l = nullptr;
    long failures = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare = [&] { log.Clear(); },
            .run = [&] { CmnFileListDir(dir_.c_str(), F_OK, &l); },
            .check =
                [&](const hctest::FaultRun &run) {
                    const std::vector<std::string> got = hctest::Of(l);
                    const auto &r = log.reports();
                    // The run in which no allocation failed: both files are there and nothing was
                    // reported.
                    if (!run.failed) {
                        EXPECT_EQ(got.size(), 2u);
                        EXPECT_TRUE(r.empty());
                        return;
                    }
                    // Either file may be the one that is lost, because readdir decides which comes
                    // first.
                    EXPECT_TRUE(got.size() == 1 && (got[0] == "x" || got[0] == "y"));
                    // Has to be a fatal check, since the lines below read the first report.
                    ASSERT_EQ(r.size(), 1u);
                    EXPECT_EQ(r[0].code, CMN_ERR_NO_MEMORY);
                    // The list functions report the failed append themselves, so the module is
                    // theirs and not cmnfile.
                    EXPECT_EQ(r[0].module, "cmnstr");
                },
            .cleanup = [&] { CmnStrFreeList(&l); },
            .after =
                [&](const hctest::FaultRun &run) {
                    // A panic kills the child before its check can run, so such a run can be
                    // judged only by the signal that ended it.
                    if (WIFSIGNALED(run.status)) {
                        EXPECT_EQ(WTERMSIG(run.status), SIGABRT);  // the panic exit
                        ++panics;
                    } else {
                        EXPECT_TRUE(WIFEXITED(run.status));
                        // A child that exits normally although an allocation failed has survived a
                        // failed append. The run without a failure also exits normally and must
                        // not be counted.
                        append_failures += run.failed ? 1 : 0;
                    }
                },
            .in_child = true,
        });
    // As many failing runs as counted allocations means that each of them has failed once.
    EXPECT_EQ(failures, total);
    EXPECT_GT(panics, 0);
    EXPECT_EQ(append_failures, 4);  // the copy and the node, for each of the two files
}

TEST_F(CmnFileTest, MakeDir) {
    hctest::ReportLog log;
    // The mask belongs to the whole process, so a known one is set here and the old one put back
    // below. With 022, asking for 0777 gives 0777 & ~022 = 0755.
    const mode_t old_mask = umask(022);
    EXPECT_EQ(CmnFileMakeDir(Path("new").c_str(), 0777), 0u);
    struct stat st;
    ASSERT_EQ(stat(Path("new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // the creation mask applies
    umask(old_mask);

    // An existing directory (also through a link): 0, nothing tried.
    ASSERT_EQ(chmod(Path("new").c_str(), 0700), 0);
    EXPECT_EQ(CmnFileMakeDir(Path("new").c_str(), 0777), 0u);
    ASSERT_EQ(symlink("new", Path("link").c_str()), 0);
    EXPECT_EQ(CmnFileMakeDir(Path("link").c_str(), 0777), 0u);
    EXPECT_TRUE(log.reports().empty());

    hctest::WriteFile(Path("plain"), "x");
    struct Row {
        std::string path;
    };
    // Three causes for one code: a plain file already has the name, the parent is missing, and the
    // path is empty.
    const Row kFailures[] = {{Path("plain")}, {Path("no/parent")}, {""}};
    for (const Row &row : kFailures) {
        SCOPED_TRACE(row.path);
        log.Clear();
        EXPECT_EQ(CmnFileMakeDir(row.path.c_str(), 0755), CMN_ERR_MAKE_DIR | CMN_ERR_REPORTED);
        ASSERT_EQ(log.reports().size(), 1u);
        EXPECT_EQ(log.reports()[0].code, CMN_ERR_MAKE_DIR);
        EXPECT_EQ(log.reports()[0].module, "cmnfile");
        EXPECT_EQ(log.reports()[0].text, "Cannot create directory " + row.path);
    }
    // The failed call for "no/parent" must not have created the missing parent on the way.
    EXPECT_FALSE(CmnFileIsDir(Path("no").c_str()));
    // Without a hook nothing is shown and the plain code comes back.
    hctest::HookGuard hooks;
    // With no hook the returned code also lacks CMN_ERR_REPORTED, which tells the caller that
    // nobody has seen the error yet.
    CmnHandleError = nullptr;
    EXPECT_EQ(CmnFileMakeDir(Path("plain").c_str(), 0755), CMN_ERR_MAKE_DIR);
}

TEST_F(CmnFileTest, RemoveReportsThroughTheSystemErrorAndReturnsZero) {
    hctest::ReportLog log;
    hctest::WriteFile(Path("f"), "x");
    ASSERT_EQ(mkdir(Path("empty").c_str(), 0755), 0);
    EXPECT_EQ(CmnFileRemove(Path("f").c_str()), 0u);
    // Empty directories are removed by the same call as files.
    EXPECT_EQ(CmnFileRemove(Path("empty").c_str()), 0u);
    EXPECT_TRUE(Entries(dir_).empty());
    EXPECT_TRUE(log.reports().empty());

    ASSERT_EQ(mkdir(Path("full").c_str(), 0755), 0);
    hctest::WriteFile(Path("full/f"), "x");
    struct Row {
        std::string path, reason;
    };
    // The reasons are taken from strerror at run time, so the test does not depend on the wording
    // of the C library.
    const Row kRows[] = {
        {Path("missing"), strerror(ENOENT)},
        {Path("full"), strerror(ENOTEMPTY)},
    };
    for (const Row &row : kRows) {
        log.Clear();
        // The return value is 0 even though nothing was removed; the report is the only sign of
        // the failure.
        EXPECT_EQ(CmnFileRemove(row.path.c_str()), 0u);
        ASSERT_EQ(log.reports().size(), 1u);
        EXPECT_EQ(log.reports()[0].code, CMN_ERR_SYSTEM);
        EXPECT_EQ(log.reports()[0].module, "cmnerror");
        EXPECT_EQ(log.reports()[0].text, row.path + ": " + row.reason);
    }
}

TEST_F(CmnFileTest, CopyAndMoveFailuresAreReportedWithBothPaths) {
    hctest::ReportLog log;
    struct Row {
        ErrorCode (*op)(const char *, const char *);
        ErrorCode code;
        const char *text;
    };
    const Row kRows[] = {
        {CmnFileCopy, CMN_ERR_COPY_FILE, "Cannot copy file "},
        {CmnFileMove, CMN_ERR_MOVE_FILE, "Cannot move file "},
    };
    // The blank in the source name also shows that the message carries the path as given, without
    // any quoting meant for the shell.
    const std::string src = Path("missing source"), dst = Path("dst");
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.text);
        log.Clear();
        // Each capture must be ended by GetCapturedStderr before the next round starts another.
        // The text has to be non-empty, which shows that the command itself ran and complained.
        CaptureStderr();  // the command's own complaint
        EXPECT_EQ(row.op(src.c_str(), dst.c_str()), row.code | CMN_ERR_REPORTED);
        EXPECT_NE(GetCapturedStderr(), "");
        ASSERT_EQ(log.reports().size(), 1u);
        EXPECT_EQ(log.reports()[0].code, row.code);
        EXPECT_EQ(log.reports()[0].module, "cmnfile");
        EXPECT_EQ(log.reports()[0].text, row.text + src + " to " + dst);
        EXPECT_EQ(CmnFileAccess(dst.c_str(), F_OK), -1);
    }
}

// Runs each test inside the temporary directory, so that anything a name
// could make the shell run would leave its traces there.
class CmnFileShellNameTest : public CmnFileTest {
  protected:
    void SetUp() override {
        // Must come first, because dir_ is still empty until the base class has set it.
        CmnFileTest::SetUp();
        cwd_.emplace(dir_);
        // An ASSERT in the base SetUp returns only from that function, so its failure, or one from
        // entering the directory, has to be checked again here to stop the test.
        ASSERT_FALSE(HasFailure()) << "cannot work in " << dir_;
    }
    // Runs before the fixture is destroyed, so the working directory object is gone before the
    // base class's tmp_ goes.
    void TearDown() override { cwd_.reset(); }

    // Optional because the directory is known only in SetUp, after the members have been
    // constructed.
    std::optional<hctest::WorkingDirectory> cwd_;
};

// Quotes, substitutions, separators, wildcards, redirections and names that look like options.
// None contains a slash, so each can be a single entry of the working directory. The touch
// commands would leave an extra file behind if a shell ran them.
const char *const kAwkwardNames[] = {
    "a b", "it's",        "'",          "$(touch pwned1)",   "`touch pwned2`", "new\nline",
    "-rf", "-",           "--",         "semi;touch pwned3", "x && touch y",   "$HOME",
    "*",   "back\\slash", "\"quoted\"", "tab\there",         "> redirect",     "|pipe",
    "~",   "!bang",
};

TEST_F(CmnFileShellNameTest, AwkwardNamesAreCopiedAndMovedLiterally) {
    hctest::ReportLog log;
    std::set<std::string> want;
    for (const char *name : kAwkwardNames) {
        SCOPED_TRACE(name);
        const std::string copy = std::string(name) + ".copy", moved = std::string(name) + ".moved";
        // The content includes the name, so a copy taken from the wrong file would be noticed.
        hctest::WriteFile(name, std::string("content of ") + name);
        // The names are passed without a leading directory on purpose: "-rf" has to reach the
        // command still starting with a dash.
        EXPECT_EQ(CmnFileCopy(name, copy.c_str()), 0u);
        EXPECT_EQ(hctest::ReadFile(copy), std::string("content of ") + name);
        EXPECT_EQ(CmnFileMove(copy.c_str(), moved.c_str()), 0u);
        EXPECT_EQ(hctest::ReadFile(moved), std::string("content of ") + name);
        EXPECT_EQ(CmnFileAccess(copy.c_str(), F_OK), -1);
        // Each name leaves two files, the original and the moved one; the ".copy" in between must
        // be gone again.
        want.insert(name);
        want.insert(moved);
    }
    // Nothing else ran: the directory holds exactly these files.
    EXPECT_EQ(Entries("."), want);
    EXPECT_TRUE(log.reports().empty());
}

// Stand-ins for cp and mv found first on PATH.
class CmnFileFakeToolTest : public CmnFileShellNameTest {
  protected:
    void Install(const std::string &script) {
        ASSERT_EQ(mkdir("bin", 0755), 0);
        for (const char *tool : {"cp", "mv"}) {
            const std::string path = std::string("bin/") + tool;
            hctest::WriteFile(path, script);
            ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        }
        const char *old_path = getenv("PATH");
        // The old PATH stays behind the new entry because the scripts may need real tools, such as
        // the cat in the signal test. The entry is absolute, so it does not depend on the working
        // directory.
        env_.Set("PATH", dir_ + "/bin:" + (old_path ? old_path : ""));
    }
    // A member and not a local of Install, so that it lives as long as the test that uses the
    // changed PATH.
    hctest::EnvGuard env_;
};

// The stand-ins record the arguments they were given, one NUL-terminated
// text each: the command must receive "--" and the two paths, unchanged.
TEST_F(CmnFileFakeToolTest, CommandsReceiveDoubleDashAndTheTwoPathsUnchanged) {
    // The script first writes its own path and a newline, which tells cp from mv, then its
    // arguments. The shell's printf repeats its format for each argument, so one call ends every
    // one of them with a NUL, and even a newline in a name stays unambiguous. Appending lets both
    // commands share one file.
    Install(
        "#!/bin/sh\nprintf '%s\\n' \"$0\" >> \"$ARGS_OUT\"\nprintf '%s\\0' \"$@\" >> "
        "\"$ARGS_OUT\"\n");
    hctest::EnvGuard out;
    out.Set("ARGS_OUT", Path("args"));
    for (const char *name : kAwkwardNames) {
        SCOPED_TRACE(name);
        unlink("args");
        // The added dash makes every target look like an option, which is the case "--" is there
        // for.
        const std::string dst = std::string("-") + name;
        EXPECT_EQ(CmnFileCopy(name, dst.c_str()), 0u);
        EXPECT_EQ(CmnFileMove(dst.c_str(), name), 0u);
        const std::string args = hctest::ReadFile(Path("args"));
        // The NULs are added as single characters because a C string literal would end at the
        // first one. For "a b" the cp part is the script's path, a newline, then "--", "a b" and
        // "-a b", each followed by a NUL.
        const std::string want = dir_ + "/bin/cp\n--" + '\0' + name + '\0' + dst + '\0' + dir_ +
                                 "/bin/mv\n--" + '\0' + dst + '\0' + name + '\0';
        EXPECT_EQ(args, want);
    }
}

// The shell ended by a signal while the command runs: the system call's
// code, not reported. The stand-in signals its parent when that is the shell
// (never the test itself), else itself: the shell then ran it in its place.
TEST_F(CmnFileFakeToolTest, CommandEndedBySignalGivesTheSystemCallCode) {
    // Reading the parent's name from /proc ties this test to Linux.
    Install(
        "#!/bin/sh\nif [ \"$(cat /proc/$PPID/comm)\" = sh ]; then kill -TERM $PPID\n"
        "else kill -TERM $$; fi\n");
    hctest::ReportLog log;
    hctest::WriteFile("src", "x");
    EXPECT_EQ(CmnFileCopy("src", "dst"), CMN_ERR_SYSCALL);
    EXPECT_EQ(CmnFileMove("src", "dst"), CMN_ERR_SYSCALL);
    EXPECT_TRUE(log.reports().empty());
}

// A command that fails without a signal is the reported failure.
TEST_F(CmnFileFakeToolTest, NonZeroExitStatusIsTheReportedFailure) {
    Install("#!/bin/sh\nexit 9\n");
    hctest::ReportLog log;
    EXPECT_EQ(CmnFileCopy("a", "b"), CMN_ERR_COPY_FILE | CMN_ERR_REPORTED);
    EXPECT_EQ(CmnFileMove("a", "b"), CMN_ERR_MOVE_FILE | CMN_ERR_REPORTED);
    ASSERT_EQ(log.reports().size(), 2u);
    EXPECT_EQ(log.reports()[0].text, "Cannot copy file a to b");
    EXPECT_EQ(log.reports()[1].text, "Cannot move file a to b");
}

// mv asks before replacing a file its user may not write when standard
// input is a terminal; a library call must never stop for that. A child
// running as nobody, with a terminal holding the answer "n" as its standard
// input, moves onto a protected file: the answer must not be read.
TEST_F(CmnFileTest, MoveNeverAsksOnATerminal) {
    // The child may run as another user, who must be able to create and rename files in here.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    // Output still waiting in stdio buffers would otherwise be copied into the child along with
    // the rest of its memory.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must not return into gtest, so it leaves through _exit, and codes from 20 up tell
    // the parent at which stage it stopped.
    if (pid == 0) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(20);
        // O_NOCTTY keeps the new terminal from becoming the controlling one of the process.
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        // What is written to the master side arrives as typed input on the slave side. If mv did
        // ask, it would read "n" and leave the target alone, and the last check of the child would
        // fail.
        if (slave < 0 || dup2(slave, 0) < 0 || write(master, "n\n", 2) != 2) _exit(21);
        int devnull = open("/dev/null", O_WRONLY);
        // Keeps a possible question or complaint of mv out of the test output.
        dup2(devnull, 2);
        // mv never asks root: then the move runs as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(22);
        // The user has been changed by now, so the files created below belong to the user who runs
        // the move.
        if (chdir(dir_.c_str()) != 0) _exit(22);
        // Without a terminal mv would not ask anyway, and the test would pass without showing
        // anything.
        if (!isatty(0)) _exit(23);
        // Each file holds its own name, so "src" found in dst shows that the target was really
        // replaced.
        for (const char *name : {"src", "dst"}) {
            FILE *f = fopen(name, "w");
            if (f == nullptr || fputs(name, f) < 0 || fclose(f) != 0) _exit(24);
        }
        // Write-protecting the target is what would make mv ask. The move can still succeed,
        // because replacing a name needs write permission on the directory, not on the file.
        if (chmod("dst", 0444) != 0) _exit(25);
        if (CmnFileMove("src", "dst") != 0) _exit(26);
        // A return value of 0 is not enough: the source must be gone and the target must hold the
        // source's text.
        _exit(CmnFileAccess("src", F_OK) == -1 && hctest::ReadFile("dst") == "src" ? 0 : 27);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    // Any other value is one of the child's codes and shows the stage that failed.
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(CmnFilePathDeathTest, PathTextsTakeThePanicExitWhenMemoryRunsOut) {
    // In this style gtest runs the test program anew for each death check instead of going on in a
    // plain fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failing allocation is armed inside the statement, which runs only in the child, so the
    // parent's own allocations are not affected.
    EXPECT_DEATH(
        {
            hctest::AllocSeam::FailNth(1);
            CmnFileAccessIn("/tmp", "x", F_OK);
        },
        "Panic in line [0-9]+ of file cmninfo: Out of memory");
    // The panic comes while the texts for the command are being built, so the two paths, which
    // need not exist, are not reached.
    EXPECT_DEATH(
        {
            hctest::AllocSeam::FailNth(1);
            CmnFileCopy("/nonexistent-a", "/nonexistent-b");
        },
        "Panic in line [0-9]+ of file cmninfo: Out of memory");
}

}  // namespace
