// SPDX-License-Identifier: MIT
// Replays every kept fuzz input (tests/fuzz/regressions/<target>/) and the
// seed corpora (tests/fuzz/corpus/<target>/) through the fuzzers' own
// harnesses, so that a fault a fuzzer once found stays fixed in the
// ordinary suite and under the sanitizer build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/harness.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char *name;
    std::string (*run)(const uint8_t *, size_t);
};

// clang-format off
const Target kTargets[] = {
    {"parse", hctest::RunParse},
    {"response", hctest::RunResponse},
    {"forms", hctest::RunForms},
    {"ini", hctest::RunIni},
};
// clang-format on

std::vector<fs::path> Inputs(const std::string &folder) {
    std::vector<fs::path> out;
    const fs::path dir = fs::path(HC_SOURCE_DIR) / "tests" / "fuzz" / folder;
    if (!fs::is_directory(dir)) return out;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
}

class FuzzRegressTest : public testing::TestWithParam<Target> {
  protected:
    void Replay(const std::vector<fs::path> &inputs) {
        for (const fs::path &p : inputs) {
            std::ifstream in(p, std::ios::binary);
            ASSERT_TRUE(in) << p;
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
                      "")
                << p;
        }
    }
};

// A target's kept inputs (if any were found yet) and its seeds.
TEST_P(FuzzRegressTest, KeptInputsAndSeedsPass) {
    const std::vector<fs::path> seeds = Inputs(std::string("corpus/") + GetParam().name);
    ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << GetParam().name;
    Replay(Inputs(std::string("regressions/") + GetParam().name));
    Replay(seeds);
}

// The empty input, and five equal bytes of each value (long enough for
// every harness to pick its choices and still have content), pass as well.
TEST_P(FuzzRegressTest, TinyInputsPass) {
    for (int b = 0; b < 256; ++b) {
        const std::vector<uint8_t> bytes(5, static_cast<uint8_t>(b));
        EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), "") << "byte " << b;
    }
    EXPECT_EQ(GetParam().run(nullptr, 0), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, FuzzRegressTest, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target> &param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
