// The named codes of cmnerror.h against the message catalogue: each shows
// exactly the text quoted beside it, and the header names no code this table
// does not know.
#include <gtest/gtest.h>

#include <vector>

#include "cmn/cmnerror.h"
#include "tests/support/namedcodes.h"
#include "tests/support/texts.h"

namespace {

// clang-format off
const hctest::Named kCodes[] = {
    HCTEST_NAMED(CMN_ERR_NO_MEMORY),
    HCTEST_NAMED(CMN_ERR_CANNOT_OPEN),
    HCTEST_NAMED(CMN_ERR_CANNOT_READ),
    HCTEST_NAMED(CMN_ERR_CANNOT_WRITE),
    HCTEST_NAMED(CMN_ERR_SYSTEM),
};
// clang-format on

TEST(NamedCodes, CmnCodesShowTheTextsQuotedInTheHeader) {
    std::vector<hctest::NamedCode> codes;
    for (const hctest::NamedCode &c :
         hctest::NamedCodes(hctest::SourcePath("cmn/cmnerror.h"), "CMN_ERR_")) {
        // The mark and the severity mask are parts of a code, not codes.
        if (c.name == "CMN_ERR_REPORTED" || c.name == "CMN_ERR_SEVERITY") {
            EXPECT_FALSE(c.text.has_value()) << c.name;
            continue;
        }
        codes.push_back(c);
    }
    hctest::ExpectCodesAsListed("cmnerror.h", codes, kCodes);
}

}  // namespace
