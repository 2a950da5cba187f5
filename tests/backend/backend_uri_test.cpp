// SPDX-License-Identifier: MIT
// The device URI of a queue: every setting, its spellings and its limits, and
// each kind of bad URI refused with a reason that names what is wrong.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "backend/backend.h"

namespace {

struct Row {
    const char *uri;
    // Expected on success; unused when `why` is set.
    const char *device;
    int speed;
    unsigned dmasize_kib;
    int ff;
    int cont;
    const char *why;  // a piece of the reason when refused; nullptr: accepted
};

// clang-format off
const Row kRows[] = {
    {"hcsend:/dev/ihcp0", "/dev/ihcp0", -1, 16, 0, 0, nullptr},
    {"hcsend:/dev/ihcp0?speed=2&ff=yes", "/dev/ihcp0", 2, 16, 1, 0, nullptr},
    {"hcsend:/dev/ihcp1?speed=0&ff=no&continue=on&dmasize=128", "/dev/ihcp1", 0, 128, 0, 1, nullptr},
    {"hcsend:/dev/ihcp0?speed=3&dmasize=1", "/dev/ihcp0", 3, 1, 0, 0, nullptr},
    {"hcsend:/dev/ihcp0?dmasize=010", "/dev/ihcp0", -1, 10, 0, 0, nullptr},
    {"hcsend:/dev/ihcp0?ff=TRUE&continue=1", "/dev/ihcp0", -1, 16, 1, 1, nullptr},
    {"hcsend:/dev/ihcp0?ff=On&continue=Yes", "/dev/ihcp0", -1, 16, 1, 1, nullptr},
    {"hcsend:/dev/ihcp0?ff=yes&ff=off&continue=false&continue=0", "/dev/ihcp0", -1, 16, 0, 0, nullptr},
    {"hcsend:/dev/ihcp0?speed=1&speed=2", "/dev/ihcp0", 2, 16, 0, 0, nullptr},
    {"hcsend:/dev/ihcp0?", "/dev/ihcp0", -1, 16, 0, 0, nullptr},
    {"hcsend:/dev/ihcp0?&ff=yes&&", "/dev/ihcp0", -1, 16, 1, 0, nullptr},
    {"HCSEND:/dev/ihcp0", "/dev/ihcp0", -1, 16, 0, 0, nullptr},
    {"hcsend:///dev/ihcp0", "/dev/ihcp0", -1, 16, 0, 0, nullptr},
    {"hcsend://localhost/dev/ihcp0", "/dev/ihcp0", -1, 16, 0, 0, nullptr},
    {"hcsend:/dev/board%20one?ff=%79es", "/dev/board one", -1, 16, 1, 0, nullptr},
    {"hcsend:/dev/ihcp0?speed=4", nullptr, 0, 0, 0, 0, "speed=4"},
    {"hcsend:/dev/ihcp0?speed=-1", nullptr, 0, 0, 0, 0, "speed=-1"},
    {"hcsend:/dev/ihcp0?speed=", nullptr, 0, 0, 0, 0, "speed="},
    {"hcsend:/dev/ihcp0?speed=2x", nullptr, 0, 0, 0, 0, "speed=2x"},
    {"hcsend:/dev/ihcp0?dmasize=0", nullptr, 0, 0, 0, 0, "dmasize=0"},
    {"hcsend:/dev/ihcp0?dmasize=129", nullptr, 0, 0, 0, 0, "dmasize=129"},
    {"hcsend:/dev/ihcp0?dmasize=99999", nullptr, 0, 0, 0, 0, "dmasize=99999"},
    {"hcsend:/dev/ihcp0?ff=maybe", nullptr, 0, 0, 0, 0, "ff=maybe"},
    {"hcsend:/dev/ihcp0?continue=2", nullptr, 0, 0, 0, 0, "continue=2"},
    {"hcsend:/dev/ihcp0?ff", nullptr, 0, 0, 0, 0, "'ff' has no value"},
    {"hcsend:/dev/ihcp0?Speed=2", nullptr, 0, 0, 0, 0, "unknown setting 'Speed'"},
    {"hcsend:/dev/ihcp0?baud=9600", nullptr, 0, 0, 0, 0, "unknown setting 'baud'"},
    {"hcsend:/dev/ihcp0?ff=yes&x=1", nullptr, 0, 0, 0, 0, "unknown setting 'x'"},
    {"hcsend:/dev/ihcp0?ff=%4", nullptr, 0, 0, 0, 0, "'ff=%4'"},
    {"hcsend:/dev/ihcp%00", nullptr, 0, 0, 0, 0, "%-escape in the device path"},
    {"hcsend:/dev/ihcp%zz", nullptr, 0, 0, 0, 0, "%-escape in the device path"},
    {"hcsend:/dev/ihcp0#top", nullptr, 0, 0, 0, 0, "#fragment"},
    {"hcsend:", nullptr, 0, 0, 0, 0, "no device path"},
    {"hcsend:?ff=yes", nullptr, 0, 0, 0, 0, "no device path"},
    {"hcsend:dev/ihcp0", nullptr, 0, 0, 0, 0, "'dev/ihcp0' is not absolute"},
    {"hcsend://plotter.example/dev/ihcp0", nullptr, 0, 0, 0, 0, "not on 'plotter.example'"},
    {"hcsend://joe:secret@plotter.example/dev/ihcp0", nullptr, 0, 0, 0, 0, "not on 'plotter.example'"},
    {"usb:/dev/ihcp0", nullptr, 0, 0, 0, 0, "not an hcsend: URI"},
    {"/usr/lib/cups/backend/hcsend", nullptr, 0, 0, 0, 0, "not an hcsend: URI"},
};
// clang-format on

class BackendUriRowsTest : public testing::TestWithParam<Row> {};

TEST_P(BackendUriRowsTest, Reads) {
    const Row &r = GetParam();
    DeviceSettings s = DEVICE_SETTINGS_DEFAULTS;
    char why[256] = "";
    int rc = backend_parse_uri(r.uri, &s, why, sizeof why);
    if (r.why != nullptr) {
        EXPECT_EQ(rc, 1) << r.uri;
        EXPECT_NE(strstr(why, r.why), nullptr) << r.uri << ": " << why;
        EXPECT_EQ(strstr(why, "secret"), nullptr) << why;
        return;
    }
    ASSERT_EQ(rc, 0) << r.uri << ": " << why;
    EXPECT_STREQ(s.device_name, r.device);
    EXPECT_EQ(s.speed, r.speed);
    EXPECT_EQ(s.dma_size, r.dmasize_kib * 1024u);
    EXPECT_EQ(s.form_feed, r.ff);
    EXPECT_EQ(s.continue_on_error, r.cont);
    EXPECT_EQ(s.device_fd, -1);
    EXPECT_EQ(s.verbose, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, BackendUriRowsTest, testing::ValuesIn(kRows));

TEST(BackendUriTest, DevicePathOfAtMost255Characters) {
    std::string path = "/" + std::string(254, 'd');
    DeviceSettings s = DEVICE_SETTINGS_DEFAULTS;
    char why[256] = "";
    ASSERT_EQ(backend_parse_uri(("hcsend:" + path).c_str(), &s, why, sizeof why), 0) << why;
    EXPECT_EQ(std::string(s.device_name), path);
    EXPECT_EQ(backend_parse_uri(("hcsend:" + path + "d").c_str(), &s, why, sizeof why), 1);
    EXPECT_NE(strstr(why, "longer than 255"), nullptr) << why;
}

TEST(BackendUriTest, ReasonIsCutToItsBuffer) {
    DeviceSettings s = DEVICE_SETTINGS_DEFAULTS;
    char why[8];
    memset(why, 'x', sizeof why);
    EXPECT_EQ(backend_parse_uri("hcsend:/dev/ihcp0?nonsense=1", &s, why, sizeof why), 1);
    EXPECT_EQ(strlen(why), sizeof why - 1);
}

}  // namespace
