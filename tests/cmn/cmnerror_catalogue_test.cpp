// SPDX-License-Identifier: MIT
// The message catalogue checked whole: 406 rows (11 info, 25 warning, 252
// error, 118 internal), the rows of each module in table order, the only two
// codes listed twice, and every row byte for byte against a stored baseline.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "cmn/cmn.h"

namespace {

// Escapes a text the way the baseline writes it: line breaks as \n, double
// quotes as \".
std::string Escape(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            out += "\\n";
        } else if (*p == '"') {
            out += "\\\"";
        } else {
            out += *p;
        }
    }
    return out;
}

TEST(CmnErrorCatalogueTest, RowAndSeverityCounts) {
    ASSERT_EQ(CmnErrorCatalogueCount, 406u);
    std::map<uint32_t, int> severities;
    for (size_t i = 0; i < CmnErrorCatalogueCount; ++i) {
        ErrorCode code = CmnErrorCatalogue[i].code;
        EXPECT_NE(code, 0u) << "row " << i;
        EXPECT_EQ(code & CMN_ERR_REPORTED, 0u) << "row " << i;
        EXPECT_EQ(code & 0x00E00000u, 0u) << "row " << i;  // bits 23-21 are always 0
        ASSERT_NE(CmnErrorCatalogue[i].text, nullptr) << "row " << i;
        ++severities[code & CMN_ERR_SEVERITY];
    }
    EXPECT_EQ(severities[CMN_SEV_INFO], 11);
    EXPECT_EQ(severities[CMN_SEV_WARNING], 25);
    EXPECT_EQ(severities[CMN_SEV_ERROR], 252);
    EXPECT_EQ(severities[CMN_SEV_INTERNAL], 118);
    EXPECT_EQ(severities.size(), 4u);
}

TEST(CmnErrorCatalogueTest, RowsPerModuleInTableOrder) {
    // clang-format off
    const std::pair<uint32_t, int> kModules[] = {
        {0x00, 45},
        {0x02, 3},
        {0x03, 1},
        {0x04, 14},
        {0x05, 32},
        {0x06, 31},
        {0x07, 5},
        {0x08, 9},
        {0x09, 3},
        {0x0A, 4},
        {0x0B, 45},
        {0x0C, 6},
        {0x0D, 10},
        {0x0E, 4},
        {0x0F, 8},
        {0x10, 2},
        {0x11, 4},
        {0x12, 8},
        {0x13, 1},
        {0x14, 6},
        {0x15, 24},
        {0x16, 22},
        {0x17, 7},
        {0x18, 19},
        {0x19, 9},
        {0x1A, 23},
        {0x1B, 3},
        {0x1C, 19},
        {0x1D, 1},
        {0x1E, 16},
        {0x1F, 6},
        {0x20, 15},
        {0x22, 1},
    };
    // clang-format on
    size_t row = 0;
    for (auto [module, count] : kModules) {
        for (int k = 0; k < count; ++k, ++row) {
            ASSERT_LT(row, CmnErrorCatalogueCount);
            EXPECT_EQ(CmnErrorCatalogue[row].code >> 24, module) << "row " << row;
        }
    }
    EXPECT_EQ(row, CmnErrorCatalogueCount);
}

TEST(CmnErrorCatalogueTest, OnlyTheTwoKnownCodesAreDuplicated) {
    std::map<ErrorCode, int> seen;
    for (size_t i = 0; i < CmnErrorCatalogueCount; ++i) ++seen[CmnErrorCatalogue[i].code];
    std::set<ErrorCode> twice;
    for (auto [code, n] : seen) {
        EXPECT_LE(n, 2) << std::hex << code;
        if (n == 2) twice.insert(code);
    }
    EXPECT_EQ(twice, (std::set<ErrorCode>{0x0B0401A6u, 0x1F040001u}));
    // The backward search of the message builder takes the later row, the
    // forward lookup the earlier one.
    EXPECT_STREQ(CmnErrorText(0x0B0401A6u), "Invalid draft specification in ddt file");
    EXPECT_STREQ(CmnErrorMessage(0x0B0401A6u, nullptr, nullptr),
                 "Invalid presentation specification in ddt file");
}

TEST(CmnErrorCatalogueTest, EveryRowMatchesTheBaseline) {
    std::ifstream golden(HC_SOURCE_DIR "/tests/cmn/catalogue.golden");
    ASSERT_TRUE(golden) << "baseline missing";
    std::string line;
    size_t row = 0;
    while (std::getline(golden, line)) {
        ASSERT_LT(row, CmnErrorCatalogueCount);
        char code[16];
        snprintf(code, sizeof code, "0x%08X", CmnErrorCatalogue[row].code);
        EXPECT_EQ(line, std::string(code) + " " + Escape(CmnErrorCatalogue[row].text))
            << "row " << row;
        ++row;
    }
    EXPECT_EQ(row, CmnErrorCatalogueCount);
}

TEST(CmnErrorCatalogueTest, ModuleInternalErrorsNameTheirModule) {
    // clang-format off
    const std::pair<ErrorCode, const char *> kRows[] = {
        {0x16080001u, "Internal error in CMD module"},
        {0x17080001u, "Internal error in INI module"},
    };
    // clang-format on
    for (auto [code, text] : kRows) EXPECT_STREQ(CmnErrorText(code), text);
    EXPECT_STREQ(CmnErrorText(0x00040011u), CmnErrorText(0x00040022u));
}

}  // namespace
