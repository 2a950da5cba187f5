// The option facility's named codes against the message catalogue: each
// shows exactly the text quoted beside it in cmdcodes.h, belongs to module
// 0x16, and the header names no code this table does not know.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "cmd/cmdcodes.h"
#include "cmn/cmnerror.h"
#include "tests/support/namedcodes.h"
#include "tests/support/texts.h"

namespace {

#define NAMED(code) \
    { #code, code }

struct Named {
    const char *name;
    ErrorCode code;
};

// clang-format off
const Named kCodes[] = {
    NAMED(CMD_ERR_UNKNOWN_KEY),
    NAMED(CMD_ERR_MORE_PARAMS),
    NAMED(CMD_ERR_NOT_ALLOWED),
    NAMED(CMD_ERR_TEXT_NOT_UNIQUE),
    NAMED(CMD_ERR_KEY_NOT_UNIQUE),
    NAMED(CMD_ERR_RESPONSE_FILE),
    NAMED(CMD_ERR_INT_NOT_LISTED),
    NAMED(CMD_ERR_INT_RANGE),
    NAMED(CMD_ERR_FLOAT_RANGE),
    NAMED(CMD_ERR_NOT_INT),
    NAMED(CMD_ERR_NOT_FLOAT),
    NAMED(CMD_ERR_NOT_SIZE),
    NAMED(CMD_ERR_NOT_GEOMETRY),
    NAMED(CMD_ERR_NO_HEADER),
    NAMED(CMD_ERR_NOT_OFFSET),
    NAMED(CMD_ERR_INTERNAL),
};
// clang-format on

TEST(NamedCodes, CmdCodesShowTheTextsQuotedInTheHeader) {
    const std::vector<hctest::NamedCode> header =
        hctest::NamedCodes(hctest::SourcePath("cmd/cmdcodes.h"), "CMD_ERR_");
    ASSERT_EQ(header.size(), std::size(kCodes)) << "the header and the table name other codes";
    for (size_t k = 0; k < header.size(); ++k) {
        const hctest::NamedCode &c = header[k];
        SCOPED_TRACE("cmdcodes.h:" + std::to_string(c.line) + " " + c.name);
        EXPECT_EQ(c.name, kCodes[k].name);
        EXPECT_EQ(c.code, kCodes[k].code) << std::hex << c.code;
        EXPECT_EQ(c.code >> 24, 0x16u);
        ASSERT_TRUE(c.text.has_value()) << "no catalogue text beside it";
        EXPECT_EQ(CmnErrorText(c.code), *c.text);
    }
}

}  // namespace
