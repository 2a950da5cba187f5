// SPDX-License-Identifier: MIT
// The progress line's text and the job's total: what a person reads while a
// long job runs.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "device/device.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

// Compares the progress line's text with a table of bytes sent, total and elapsed seconds, and the
// job's total with the sizes of real files in a temporary directory. The two tests share one
// convention: -1 stands for an unknown total, returned by one function and accepted by the other.
constexpr uint64_t kMiB = 1024 * 1024;

TEST(ProgressTest, Text) {
    struct Row {
        uint64_t sent;
        // -1 drops the "of" part, the percentage and the time left; 0 is a known total and reads
        // as 100 %.
        int64_t total;
        // 0 seconds must read as 0 B/s. In the fourth row 3 MiB in 2 s is 1.5 MiB/s, so the other
        // 9 MiB need 6 s: 0:06.
        double seconds;
        const char *text;
    };
    // clang-format off
    const Row rows[] = {
        {0, -1, 0, "Sent 0 B, 0 B/s"},
        {1000, -1, 1, "Sent 1000 B, 1000 B/s"},
        {1536, -1, 2, "Sent 1.5 KiB, 768 B/s"},
        {3 * kMiB, 12 * kMiB, 2, "Sent 3.0 MiB of 12.0 MiB (25 %), 1.5 MiB/s, 0:06 left"},
        {12 * kMiB, 12 * kMiB, 2, "Sent 12.0 MiB of 12.0 MiB (100 %), 6.0 MiB/s"},
        {kMiB, 4096 * kMiB, 1, "Sent 1.0 MiB of 4.0 GiB (0 %), 1.0 MiB/s, 1:08:15 left"},
        {0, 100, 0, "Sent 0 B of 100 B (0 %), 0 B/s"},
        {0, 0, 0, "Sent 0 B of 0 B (100 %), 0 B/s"},
        // An input that grew while it was sent.
        {200, 100, 1, "Sent 200 B of 100 B (100 %), 200 B/s"},
    };
    // clang-format on
    for (const Row &r : rows) {
        char out[128];
        size_t n = device_progress_text(out, sizeof out, r.sent, r.total, r.seconds);
        EXPECT_EQ(std::string(out, n), r.text);
        EXPECT_EQ(n, strlen(out));
    }
    // Ten bytes hold nine characters and the terminator; the result counts what was stored, not
    // the full text.
    char small[10];
    EXPECT_EQ(device_progress_text(small, sizeof small, 3 * kMiB, 12 * kMiB, 2), 9u);
    EXPECT_STREQ(small, "Sent 3.0 ");
}

TEST(ProgressTest, TotalOnlyWhenEveryInputIsARegularFile) {
    hctest::TempDir dir("hcsend-progress");
    hctest::WriteFile(dir.Path("a"), std::string(1000, 'a'));
    hctest::WriteFile(dir.Path("b"), std::string(24, 'b'));
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    auto total = [&](std::initializer_list<std::string> names) {
        std::vector<std::string> texts(names);
        // The nodes point into texts and at each other, so both vectors have their final size
        // before a pointer is taken.
        std::vector<StringList> nodes(texts.size());
        for (size_t i = 0; i < nodes.size(); ++i)
            nodes[i] = StringList{i + 1 < nodes.size() ? &nodes[i + 1] : nullptr, texts[i].data()};
        return device_input_total(nodes.data());
    };
    // A name given twice counts twice: 1000 + 24 + 1000.
    EXPECT_EQ(total({dir.Path("a"), dir.Path("b"), dir.Path("a")}), 2024);
    EXPECT_EQ(total({dir.Path("a"), dir.Path("fifo")}), -1);
    EXPECT_EQ(total({dir.Path("a"), dir.Path("missing")}), -1);
    EXPECT_EQ(total({dir.path()}), -1);
    // The files after an empty name are not sent, so not counted.
    EXPECT_EQ(total({dir.Path("b"), "", dir.Path("fifo")}), 24);
}

}  // namespace
