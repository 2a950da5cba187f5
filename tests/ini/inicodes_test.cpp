// SPDX-License-Identifier: MIT
// The ini modules' named codes against the message catalogue: each shows
// exactly the text quoted beside it in inicodes.h, and the header names no
// code this table does not know; and the contracts of the ini headers.
#include <gtest/gtest.h>

#include <vector>

#include "cmn/cmnerror.h"
#include "ini/inicodes.h"
#include "tests/support/namedcodes.h"
#include "tests/support/texts.h"

namespace {

// clang-format off
const hctest::Named kCodes[] = {
    HCTEST_NAMED(INI_ERR_INTERNAL),
    HCTEST_NAMED(INI_ERR_NO_SECTION),
    HCTEST_NAMED(INI_ERR_NO_VARIABLE),
    HCTEST_NAMED(INI_ERR_INVALID_LINE),
    HCTEST_NAMED(INI_ERR_NO_SPACE),
    HCTEST_NAMED(INI_ERR_TEMP_FILE),
    HCTEST_NAMED(INI_ERR_IS_DIRECTORY),
    HCTEST_NAMED(INI_ERR_FILE_BUSY),
};
// clang-format on

TEST(IniCodesTest, IniCodesShowTheTextsQuotedInTheHeader) {
    const std::vector<hctest::NamedCode> header =
        hctest::NamedCodes(hctest::SourcePath("ini/inicodes.h"), "INI_ERR_");
    hctest::ExpectCodesAsListed("inicodes.h", header, kCodes);
}

// Every function of the ini headers gives its contract under the four
// headings, with each code it names written with its number.
TEST(IniCodesTest, IniContractsGiveTheFourHeadingsAndNameTheirCodes) {
    hctest::ExpectFolderContracts("ini/");
}

}  // namespace
