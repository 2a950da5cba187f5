// SPDX-License-Identifier: MIT
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace hctest {

// Ties a directory's life and a change of working directory to object scope, reporting failures to
// gtest without throwing. The constructors set path_ and before_ only on success, and an empty
// string tells the destructor to undo nothing.
TempDir::TempDir(const std::string &prefix) {
    const char *base = getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the unique name over the X's in tmpl itself, so path_ can be taken from it
    // afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory from " << tmpl;
        return;
    }
    path_ = tmpl;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    EXPECT_FALSE(ec) << "cannot remove " << path_ << ": " << ec.message();
}

WorkingDirectory::WorkingDirectory(const std::string &dir) {
    std::error_code ec;
    before_ = std::filesystem::current_path(ec).string();
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

WorkingDirectory::~WorkingDirectory() {
    if (!before_.empty()) {
        EXPECT_EQ(chdir(before_.c_str()), 0) << before_;
    }
}

}  // namespace hctest
