// Randomised parses: argument vectors and response files built from a pool of
// awkward tokens, in both modes, with and without probing. Every message is
// built (so a placeholder that does not fit its argument shows under the
// sanitizers), and after each parse the lists and the table must be sane.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "cmn/cmn.h"
#include "tests/support/hooks.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

// Builds every reported message without printing it.
void BuildMessage(ErrorCode code) {
    // The ASSERT returns from this handler only; the parse that made the report carries on, with
    // the failure recorded.
    const char *text = CmnErrorMessage(code, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
}

// Must list the same names as the CmdTeach calls in SetUp: CheckSane fails on a listed option that
// is missing here. Since these are full names, an abbreviation such as "-verb" may not leave an
// entry called "verb".
const std::set<std::string> kNames = {"JOB",  "o",   "dmasize", "speed", "mode",
                                      "size", "geo", "off",     "pair",  "f",
                                      "raw",  "ff",  "verbose", "export"};

// One table serves all rounds of a test, while the two lists have to be empty again before the
// next parse; CheckSane therefore both checks and frees them, and TearDown has only the table
// left.
class RandomParse : public testing::Test {
  protected:
    void SetUp() override {
        CmnHandleError = BuildMessage;
        ASSERT_EQ(CmdCreateTable(&table_), 0u);
        ASSERT_EQ(CmdTeach(table_, "JOB", -1), 0u);
        ASSERT_EQ(CmdTeach(table_, "o", 1, CMD_TYPE_TEXT, CMD_CHECK_NONE), 0u);
        // The pool holds 0, 1, 128 and 129, so both bounds are tried from each side. 4294967297 is
        // 2^32 + 1: cut to 32 bits it would become 1 and slip into the range.
        ASSERT_EQ(CmdTeach(table_, "dmasize", 1, CMD_TYPE_INT, CMD_CHECK_RANGE, 1, 128), 0u);
        // The 3 counts the allowed values that follow it: 0, 2 and 3. The pool's "1" lies between
        // them without being listed.
        ASSERT_EQ(CmdTeach(table_, "speed", 1, CMD_TYPE_INT, CMD_CHECK_ALLOWED, 3, 0, 2, 3), 0u);
        // The pool's "f" begins both allowed texts, while "FA" matches only the start of "fast",
        // and only if case is ignored.
        ASSERT_EQ(CmdTeach(table_, "mode", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 2, "fast", "fine"),
                  0u);
        ASSERT_EQ(CmdTeach(table_, "size", 1, CMD_TYPE_SIZE, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "geo", 1, CMD_TYPE_GEOMETRY, CMD_CHECK_NONE), 0u);
        ASSERT_EQ(CmdTeach(table_, "off", 1, CMD_TYPE_OFFSET, CMD_CHECK_NONE), 0u);
        // Each of the two parameters brings its own type and check: the first takes any integer,
        // the second has the range -5 to 5.
        ASSERT_EQ(CmdTeach(table_, "pair", 2, CMD_TYPE_INT, CMD_CHECK_NONE, CMD_TYPE_INT,
                           CMD_CHECK_RANGE, -5, 5),
                  0u);
        // These bounds travel as variable arguments, which are not converted to a parameter type,
        // so they must be written as doubles; a plain 2 would be passed as an int. The pool's
        // "2.5" sits exactly on the upper bound.
        ASSERT_EQ(CmdTeach(table_, "f", 1, CMD_TYPE_FLOAT, CMD_CHECK_RANGE, -1.5, 2.5), 0u);
        ASSERT_EQ(CmdTeach(table_, "raw", 1, CMD_TYPE_RAW, CMD_CHECK_NONE), 0u);
        // The two options taught with no parameters are also named in CheckSane, which expects a
        // null value for them; another flag has to be added there too.
        ASSERT_EQ(CmdTeach(table_, "ff", 0), 0u);
        ASSERT_EQ(CmdTeach(table_, "verbose", 0), 0u);
        ASSERT_EQ(CmdTeach(table_, "export", 1, CMD_TYPE_TEXT, CMD_CHECK_ALLOWED, 1, "all"), 0u);
    }
    void TearDown() override { CmdFreeTable(&table_); }

    std::string Token(std::mt19937 &rng) {
        // Mixes exact, abbreviated, misspelt and unknown options with values at and beyond the
        // limits. "%s%d%n" would do harm if a token were ever used as a format, and the last three
        // entries are long enough to strain fixed buffers.
        static const std::vector<std::string> kPool = {"-o",
                                                       "-dmasize",
                                                       "-dma_size",
                                                       "-d",
                                                       "-speed",
                                                       "-sp",
                                                       "-s",
                                                       "-mode",
                                                       "-m",
                                                       "-size",
                                                       "-geo",
                                                       "-g",
                                                       "-off",
                                                       "-pair",
                                                       "-f",
                                                       "-raw",
                                                       "-ff",
                                                       "-v",
                                                       "-verb",
                                                       "-export",
                                                       "-e",
                                                       "-JOB",
                                                       "-nosuch",
                                                       "-",
                                                       "--",
                                                       "-\"o\"",
                                                       "-=",
                                                       "@",
                                                       "@missing",
                                                       "",
                                                       " ",
                                                       "0",
                                                       "1",
                                                       "-1",
                                                       "128",
                                                       "129",
                                                       "4294967297",
                                                       "-2147483649",
                                                       "99999999999999999999",
                                                       "2.5",
                                                       "-.",
                                                       "-",
                                                       "1.2.3",
                                                       "x",
                                                       "X7",
                                                       "10x20",
                                                       "10X20+1+2",
                                                       "1x2x3",
                                                       "+1+2",
                                                       "1+2+3",
                                                       "fast",
                                                       "FA",
                                                       "f",
                                                       "fine",
                                                       "all",
                                                       "none",
                                                       "\"quoted\"",
                                                       "JOB",
                                                       "JOBX",
                                                       "plot",
                                                       "a b",
                                                       "%s%d%n",
                                                       "\\b\\b",
                                                       std::string(300, '9'),
                                                       std::string(200, 'x') + "1",
                                                       "-" + std::string(120, 'o')};
        // Adding, removing or moving a pool entry changes what a seed produces, and so the content
        // of the rounds.
        return kPool[rng() % kPool.size()];
    }

    std::string ResponseFile(std::mt19937 &rng, int index) {
        std::string text;
        int lines = static_cast<int>(rng() % 12);
        // Three files in four open with JOB and two in three get the closing one below, so about
        // half have both; the others lack one or both, unless a line in between supplies it.
        if (rng() % 4 != 0) text += "JOB\n";
        for (int i = 0; i < lines; ++i) {
            // Values 3 to 5 share the default, so half the lines are plain token pairs; the JOB
            // line of case 1 can fall in the middle of a block.
            switch (rng() % 6) {
                case 0:
                    text += "# " + Token(rng) + "\n";
                    break;
                case 1:
                    text += "JOB\r\n";
                    break;
                case 2:
                    text += "  " + Token(rng) + "  " + Token(rng) + " \r\n";
                    break;
                default:
                    text += Token(rng) + " " + Token(rng) + "\n";
                    break;
            }
        }
        if (rng() % 3 != 0) text += "JOB";
        // Without this newline the file ends right after its last character, often the B of JOB.
        // If none of the parts was drawn, the file is empty.
        if (rng() % 2 != 0) text += "\n";
        std::string path = dir_.Path("r" + std::to_string(index));
        hctest::WriteFile(path, text);
        return path;
    }

    void CheckSane(int argc, int32_t errindex) {
        // The callers preset -7, so an index the parse never set fails here. The upper bound
        // includes argc itself, one past the last argument.
        EXPECT_GE(errindex, -1);
        EXPECT_LE(errindex, argc);
        // The table is used again in the next round, so a depth left above 0 would carry over into
        // it.
        EXPECT_EQ(table_->depth, 0);
        std::set<std::string> seen;
        for (const OptionValue *v = values_; v != nullptr; v = v->next) {
            ASSERT_NE(v->name, nullptr);
            EXPECT_TRUE(kNames.count(v->name)) << v->name;
            // The insert reports false for a name already seen, so an option given twice must
            // still leave a single entry.
            EXPECT_TRUE(seen.insert(v->name).second) << v->name;
            bool flag = std::string(v->name) == "ff" || std::string(v->name) == "verbose";
            // Works both ways: a flag must have no value, and any other option must have one.
            EXPECT_EQ(v->value == nullptr, flag) << v->name;
        }
        for (const StringList *f = files_; f != nullptr; f = f->next) ASSERT_NE(f->str, nullptr);
        CmdFreeValues(&values_);
        CmdFreeFiles(&files_);
        // The parse receives these same pointers again, so freeing must also reset them to null.
        EXPECT_EQ(values_, nullptr);
        EXPECT_EQ(files_, nullptr);
    }

    OptionTable *table_ = nullptr;
    OptionValue *values_ = nullptr;
    StringList *files_ = nullptr;
    hctest::HookGuard hooks_;
    hctest::TempDir dir_{"cmdparse-random"};
};

TEST_F(RandomParse, ArgumentVectorsLeaveSaneLists) {
    std::mt19937 rng(20261218);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> texts = {"hcsend"};
        int n = static_cast<int>(rng() % 9);
        for (int i = 0; i < n; ++i) {
            // About one argument in ten is a real response file. As i is at most 7, round * 10 + i
            // never repeats: round 3, argument 2 gives r32.
            if (rng() % 10 == 0) {
                texts.push_back("@" + ResponseFile(rng, round * 10 + i));
            } else {
                texts.push_back(Token(rng));
            }
        }
        // Filled only once texts is complete: a push_back there can move the strings and leave
        // these pointers dangling. The closing null is not counted in the argc passed below.
        std::vector<char *> argv;
        for (std::string &t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        int32_t errindex = -7;
        int32_t blocklen = -7;
        // Drawn in statements of their own because the order in which call arguments are evaluated
        // is not fixed.
        int report = static_cast<int>(rng() % 2);
        int probe = static_cast<int>(rng() % 2);
        // The result is ignored, as many rounds are bound to fail; the lists and the table must be
        // in order either way.
        CmdParse(table_, static_cast<int>(texts.size()), argv.data(), &errindex, &values_, &files_,
                 probe, &blocklen, report);
        EXPECT_GE(blocklen, 0);
        CheckSane(static_cast<int>(texts.size()), errindex);
    }
}

TEST_F(RandomParse, ProbedResponseFilesLeaveSaneLists) {
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string path = ResponseFile(rng, round);
        // The path is given without an '@' and probing is always on, so it is up to the parse to
        // look into the file.
        std::vector<std::string> texts = {"hcsend", path, Token(rng)};
        std::vector<char *> argv;
        for (std::string &t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        int32_t errindex = -7;
        int32_t blocklen = -7;
        CmdParse(table_, static_cast<int>(texts.size()), argv.data(), &errindex, &values_, &files_,
                 1, &blocklen, static_cast<int>(rng() % 2));
        // A block length, when one was found, never reaches past the file.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // Opened at its end, the stream's position is the file size in bytes, carriage returns
        // included. A failed open gives -1, which no block length of 0 or more can pass.
        EXPECT_LE(blocklen, static_cast<int32_t>(in.tellg()));
        EXPECT_GE(blocklen, 0);
        CheckSane(static_cast<int>(texts.size()), errindex);
    }
}

}  // namespace
