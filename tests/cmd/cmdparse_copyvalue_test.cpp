// CmdCopyValue: a value copied into a buffer of known size never writes past
// it, and the result tells whether the value fitted.
#include <gtest/gtest.h>

#include <string>

#include "cmd/cmdparse.h"

namespace {

struct Row {
    const char *name;  // looked up in {o = "abcdef", ff (flag)}
    size_t size;
    long result;
    const char *copied;  // nullptr: the buffer is untouched
};

// clang-format off
const Row kRows[] = {
    {"o",      7,  6, "abcdef"},
    {"o",     64,  6, "abcdef"},
    {"o",      6,  6, "abcde"},
    {"o",      1,  6, ""},
    {"o",      0,  6, nullptr},
    {"ff",     4,  0, ""},
    {"nosuch", 8, -1, nullptr},
};
// clang-format on

TEST(CmdCopyValue, NeverWritesPastTheBuffer) {
    OptionValue *values = nullptr;
    ASSERT_EQ(CmdSetValue(&values, "o", "abcdef"), 0u);
    ASSERT_EQ(CmdSetValue(&values, "ff", nullptr), 0u);
    for (const Row &row : kRows) {
        std::string buffer(80, '#');
        long n = CmdCopyValue(values, row.name, buffer.data(), row.size);
        EXPECT_EQ(n, row.result) << row.name << " " << row.size;
        if (row.copied == nullptr) {
            EXPECT_EQ(buffer, std::string(80, '#')) << row.name << " " << row.size;
            continue;
        }
        std::string copied(row.copied);
        EXPECT_EQ(buffer.substr(0, copied.size() + 1), copied + '\0')
            << row.name << " " << row.size;
        EXPECT_EQ(buffer.substr(row.size), std::string(80 - row.size, '#'))
            << row.name << " " << row.size;
    }
    EXPECT_EQ(CmdCopyValue(values, "o", nullptr, 16), 6);  // length only
    CmdFreeValues(&values);
}

}  // namespace
