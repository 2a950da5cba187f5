// The device job's own pieces that a test can call directly: the decimal
// conversion of the option and environment texts. The job as a whole is
// tested through the built program (hcsend_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>

#include "device/device.h"

namespace {

// The conversion of the -dmasize, -speed and QXDEBUG texts: the value cut to
// 32 bits, so digits past 32 bits wrap around (the option parser saturates).
TEST(DeviceJobDecimalTest, WrapsPast32Bits) {
    struct Case {
        const char *text;
        int32_t value;
    };
    // clang-format off
    const Case cases[] = {
        {"0", 0},
        {"3", 3},
        {"010", 10},
        {"128", 128},
        {"-1", -1},
        {"-", 0},
        {"4294967297", 1},
        {"2147483648", INT32_MIN},
        {"-0", 0},
        {"007", 7},
        {"-2147483648", INT32_MIN},
    };
    // clang-format on
    for (const Case &c : cases) EXPECT_EQ(device_decimal(c.text), c.value) << c.text;
}

}  // namespace
