// What the ini tests share: a fresh directory per test, whole-file reading
// and writing, and a report log that keeps the handle's reports.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ini/ini.h"
#include "tests/support/reportlog.h"

namespace initest {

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

inline std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Each test runs in a directory of its own, removed afterwards, with the
// error hook replaced by a report log.
class IniTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/hc_ini_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/test.ini";
    }
    void TearDown() override {
        if (h_ != nullptr) IniClose(&h_);
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes `text` as the test file and opens it; fails the test when the
    // open does not give a handle.
    void Open(const std::string &text, int update = 0, int report = 1) {
        if (h_ != nullptr) IniClose(&h_);
        WriteAll(path_, text);
        ASSERT_EQ(IniOpen(&h_, path_.c_str(), update, report), 0u);
        ASSERT_NE(h_, nullptr);
    }
    std::string File() const { return ReadAll(path_); }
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

    std::string dir_;
    std::string path_;
    IniFile *h_ = nullptr;
    reportlog::ReportLog log_;
};

}  // namespace initest
