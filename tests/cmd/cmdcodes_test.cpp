// SPDX-License-Identifier: MIT
// The option facility's named codes against the message catalogue: each
// shows exactly the text quoted beside it in cmdcodes.h, belongs to module
// 0x16, and the header names no code this table does not know.
#include <gtest/gtest.h>

#include <vector>

#include "cmd/cmdcodes.h"
#include "cmn/cmnerror.h"
#include "tests/support/namedcodes.h"
#include "tests/support/texts.h"

namespace {

// clang-format off
const hctest::Named kCodes[] = {
    HCTEST_NAMED(CMD_ERR_UNKNOWN_KEY),
    HCTEST_NAMED(CMD_ERR_MORE_PARAMS),
    HCTEST_NAMED(CMD_ERR_NOT_ALLOWED),
    HCTEST_NAMED(CMD_ERR_TEXT_NOT_UNIQUE),
    HCTEST_NAMED(CMD_ERR_KEY_NOT_UNIQUE),
    HCTEST_NAMED(CMD_ERR_RESPONSE_FILE),
    HCTEST_NAMED(CMD_ERR_INT_NOT_LISTED),
    HCTEST_NAMED(CMD_ERR_INT_RANGE),
    HCTEST_NAMED(CMD_ERR_FLOAT_RANGE),
    HCTEST_NAMED(CMD_ERR_NOT_INT),
    HCTEST_NAMED(CMD_ERR_NOT_FLOAT),
    HCTEST_NAMED(CMD_ERR_NOT_SIZE),
    HCTEST_NAMED(CMD_ERR_NOT_GEOMETRY),
    HCTEST_NAMED(CMD_ERR_NO_HEADER),
    HCTEST_NAMED(CMD_ERR_NOT_OFFSET),
    HCTEST_NAMED(CMD_ERR_INTERNAL),
};
// clang-format on

TEST(CmdCodesTest, CmdCodesShowTheTextsQuotedInTheHeader) {
    const std::vector<hctest::NamedCode> header =
        hctest::NamedCodes(hctest::SourcePath("cmd/cmdcodes.h"), "CMD_ERR_");
    hctest::ExpectCodesAsListed("cmdcodes.h", header, kCodes);
    for (const hctest::NamedCode &c : header) EXPECT_EQ(c.code >> 24, 0x16u) << c.name;
}

// Every function of the cmd headers gives its contract under the four
// headings, with each code it names written with its number.
TEST(CmdCodesTest, CmdContractsGiveTheFourHeadingsAndNameTheirCodes) {
    hctest::ExpectFolderContracts("cmd/");
}

}  // namespace
