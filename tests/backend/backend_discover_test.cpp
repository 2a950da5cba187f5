// SPDX-License-Identifier: MIT
// Discovery: only character devices named ihcp<digit>... count (links to one
// too), in the order of their numbers; without any, the scheme line.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "backend/backend.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

std::string Discover(const std::string &dir, int *count) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (out == nullptr) {
        ADD_FAILURE() << "open_memstream";
        return "";
    }
    *count = backend_discover(dir.c_str(), out);
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
}

std::string Line(const std::string &path) {
    return "direct hcsend:" + path + " \"Unknown\" \"Hardcopy interface board " + path + "\"\n";
}

const char kScheme[] = "direct hcsend \"Unknown\" \"Hardcopy interface board (hcsend)\"\n";

TEST(BackendDiscoverTest, CharacterDevicesInTheOrderOfTheirNumbers) {
    hctest::TempDir dir("hcsend-discover");
    // /dev/null stands in for a board: a character device anyone can link to.
    for (const char *name : {"ihcp10", "ihcp2", "ihcp0", "ihcp1-old"})
        ASSERT_EQ(symlink("/dev/null", dir.Path(name).c_str()), 0) << name;
    // Files of the name that are not character devices, and devices of
    // other names.
    hctest::WriteFile(dir.Path("ihcp3"), "not a device");
    ASSERT_EQ(mkdir(dir.Path("ihcp4").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.Path("missing").c_str(), dir.Path("ihcp5").c_str()), 0);
    for (const char *name : {"ihcp", "ihcpx", "ihcp 6", "ihcp7\"", "lp0"})
        ASSERT_EQ(symlink("/dev/null", dir.Path(name).c_str()), 0) << name;
    int count = -1;
    EXPECT_EQ(Discover(dir.path(), &count), Line(dir.Path("ihcp0")) + Line(dir.Path("ihcp1-old")) +
                                                Line(dir.Path("ihcp2")) + Line(dir.Path("ihcp10")));
    EXPECT_EQ(count, 4);
}

TEST(BackendDiscoverTest, NoBoardGivesTheSchemeLine) {
    hctest::TempDir dir("hcsend-discover");
    hctest::WriteFile(dir.Path("ihcp0"), "");
    int count = -1;
    EXPECT_EQ(Discover(dir.path(), &count), kScheme);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Discover(dir.Path("no-such-folder"), &count), kScheme);
    EXPECT_EQ(count, 0);
}

}  // namespace
