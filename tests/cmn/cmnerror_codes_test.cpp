// The named codes of cmnerror.h against the message catalogue: each shows
// exactly the text quoted beside it, and the header names no code this table
// does not know.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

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
    NAMED(CMN_ERR_NO_MEMORY),
    NAMED(CMN_ERR_CANNOT_OPEN),
    NAMED(CMN_ERR_CANNOT_READ),
    NAMED(CMN_ERR_CANNOT_WRITE),
    NAMED(CMN_ERR_SYSTEM),
};
// clang-format on

TEST(NamedCodes, CmnCodesShowTheTextsQuotedInTheHeader) {
    const std::vector<hctest::NamedCode> header =
        hctest::NamedCodes(hctest::SourcePath("cmn/cmnerror.h"), "CMN_ERR_");
    size_t k = 0;
    for (const hctest::NamedCode &c : header) {
        SCOPED_TRACE("cmnerror.h:" + std::to_string(c.line) + " " + c.name);
        // The mark and the severity mask are parts of a code, not codes.
        if (c.name == "CMN_ERR_REPORTED" || c.name == "CMN_ERR_SEVERITY") {
            EXPECT_FALSE(c.text.has_value());
            continue;
        }
        ASSERT_LT(k, std::size(kCodes)) << "a code the table does not list";
        EXPECT_EQ(c.name, kCodes[k].name);
        EXPECT_EQ(c.code, kCodes[k].code) << std::hex << c.code;
        ASSERT_TRUE(c.text.has_value()) << "no catalogue text beside it";
        EXPECT_EQ(CmnErrorText(c.code), *c.text);
        ++k;
    }
    EXPECT_EQ(k, std::size(kCodes)) << "a listed code the header does not name";
}

}  // namespace
