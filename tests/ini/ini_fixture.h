// SPDX-License-Identifier: MIT
// What the ini tests share: a fresh directory per test and a report log
// that keeps the handle's reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ini/ini.h"
#include "tests/support/reportlog.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace hctest {

constexpr ErrorCode kMark = CMN_ERR_REPORTED;

// The eight-line example file.
inline const char *const kExample =
    "# settings\n"
    "top=1\n"
    "[device]\n"
    "speed = 2\n"
    "name=plotter\n"
    "mode=\n"
    "[device]\n"
    "speed=9\n";

// Each test runs in a directory of its own, removed afterwards, with the
// error hook replaced by a report log.
class IniFixture : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        ASSERT_FALSE(dir_.empty());
        path_ = tmp_.Path("test.ini");
    }
    void TearDown() override {
        if (h_ != nullptr) IniClose(&h_);
    }

    // Writes `text` as the test file and opens it; fails the test when the
    // open does not give a handle.
    void Open(const std::string &text, int update = 0, int report = 1) {
        if (h_ != nullptr) IniClose(&h_);
        hctest::WriteFile(path_, text);
        ASSERT_EQ(IniOpen(&h_, path_.c_str(), update, report), 0u);
        ASSERT_NE(h_, nullptr);
    }
    std::string File() const { return hctest::ReadFile(path_); }
    // "code text" of each report, in order.
    std::string Reports() const {
        std::string out;
        for (const auto &r : log_.reports()) {
            if (!out.empty()) out += " | ";
            char code[16];
            snprintf(code, sizeof code, "%08X", r.code);
            out += std::string(code) + " " + r.text;
        }
        return out;
    }

    hctest::TempDir tmp_{"hc_ini"};
    std::string dir_;
    std::string path_;
    IniFile *h_ = nullptr;
    hctest::ReportLog log_;
};

}  // namespace hctest
