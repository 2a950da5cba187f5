// SPDX-License-Identifier: MIT
// The block transfer on its own: the reads it asks for, the blocks it writes
// and from which buffer, and every failure message. The I/O seam watches
// each read and write dma_file makes.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/device.h"
#include "tests/device/runner.h"
#include "tests/support/failalloc.h"
#include "tests/support/iofault.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hctest::IoSeam;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class DmaTest : public testing::Test {
  protected:
    void SetUp() override { Fresh(); }
    void TearDown() override {
        Close();
        IoSeam::Unwatch();
    }
    // A new directory and empty records, for each case of a table; the
    // directory before goes with everything in it.
    void Fresh() {
        Close();
        dir_ = std::make_unique<hctest::TempDir>("hcsend-dma");
        IoSeam::Unwatch();
    }
    // Opens `data` as input and an empty file as the device.
    void Open(const std::string &data) {
        hctest::WriteFile(dir_->Path("in"), data);
        in_ = open(dir_->Path("in").c_str(), O_RDONLY);
        out_ = open(dir_->Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(in_, 0);
        ASSERT_GE(out_, 0);
        IoSeam::Watch(in_, out_);
        settings_.device_fd = out_;
    }
    void Close() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        in_ = out_ = -1;
    }
    std::string Sent() const { return hctest::ReadFile(dir_->Path("out")); }
    // Runs dma_file on the input, returning its result and stderr.
    int Transfer(std::string *err) {
        CaptureStderr();
        int rc = dma_file(&settings_, in_);
        *err = GetCapturedStderr();
        return rc;
    }
    std::vector<size_t> Asked() const {
        std::vector<size_t> v;
        for (const auto &r : IoSeam::Reads()) v.push_back(r.asked);
        return v;
    }
    std::vector<size_t> Written() const {
        std::vector<size_t> v;
        for (const auto &w : IoSeam::Writes()) v.push_back(w.len);
        return v;
    }

    std::unique_ptr<hctest::TempDir> dir_;
    int in_ = -1;
    int out_ = -1;
    DeviceSettings settings_ = DEVICE_SETTINGS_DEFAULTS;
    int last_rc_ = -1;
};

// Each read asks for the room left in the current buffer, but never more than
// 65534 bytes; a fill ends when the buffer is full or a read returns 0. A fill
// that got bytes is written as one block and the other buffer is filled next;
// the transfer ends with a fill that got none.
TEST_F(DmaTest, ReadsAndBlocksFollowTheBufferSize) {
    struct Case {
        uint64_t dma_size;
        size_t input;
        std::vector<size_t> asked;
        std::vector<size_t> written;
    };
    // clang-format off
    const Case cases[] = {
        {16384, 0, {16384}, {}},
        {16384, 16384, {16384, 16384}, {16384}},
        {16384, 40000, {16384, 16384, 16384, 9152, 16384}, {16384, 16384, 7232}},
        {131072, 131072, {65534, 65534, 4, 65534}, {131072}},
        {65536, 65536, {65534, 2, 65534}, {65536}},
        {131072, 140000, {65534, 65534, 4, 65534, 65534, 65534}, {131072, 8928}},
        {1024, 1024, {1024, 1024}, {1024}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dma_size) + "/" + std::to_string(c.input));
        Fresh();
        settings_.dma_size = c.dma_size;
        std::string data = hctest::Pattern(c.input, 5);
        Open(data);
        std::string err;
        EXPECT_EQ(Transfer(&err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(Asked(), c.asked);
        EXPECT_EQ(Written(), c.written);
        EXPECT_EQ(Sent(), data);
    }
}

// Blocks come from buffer 1, buffer 2, buffer 1, ...; the verbose lines name
// both buffers.
TEST_F(DmaTest, BuffersAlternateAndVerboseLinesNameThem) {
    settings_.verbose = 1;
    Open(hctest::Pattern(40000));
    std::string err;
    EXPECT_EQ(Transfer(&err), 0);
    EXPECT_EQ(err,
              "Allocated buff1 of 16384 bytes\nAllocated buff2 of 16384 bytes\n"
              "Freed buff1\nFreed buff2\n");
    const std::vector<IoSeam::WriteCall> &writes = IoSeam::Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].data, writes[2].data);
    EXPECT_NE(writes[0].data, writes[1].data);
    // Each buffer's data starts on a page boundary, where the copies run fastest.
    for (const IoSeam::WriteCall &w : writes) {
        EXPECT_EQ(
            reinterpret_cast<uintptr_t>(w.data) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)),
            0u);
    }
    EXPECT_EQ(Written(), (std::vector<size_t>{16384, 16384, 7232}));
}

// Reads that deliver small pieces are gathered into full blocks.
TEST_F(DmaTest, SmallReadsAreGatheredIntoFullBlocks) {
    for (size_t cap : {1u, 100u, 999u, 16383u}) {
        SCOPED_TRACE(cap);
        Fresh();
        IoSeam::CapReads(cap);
        std::string data = hctest::Pattern(50000, 9);
        Open(data);
        std::string err;
        EXPECT_EQ(Transfer(&err), 0);
        EXPECT_EQ(Written(), (std::vector<size_t>{16384, 16384, 16384, 848}));
        for (const auto &r : IoSeam::Reads()) EXPECT_LE(r.asked, 16384u);
        EXPECT_EQ(Sent(), data);
    }
}

TEST_F(DmaTest, EmptyInputWritesNothingButStillNamesTheBuffers) {
    settings_.verbose = 1;
    Open("");
    std::string err;
    EXPECT_EQ(Transfer(&err), 0);
    EXPECT_EQ(err,
              "Allocated buff1 of 16384 bytes\nAllocated buff2 of 16384 bytes\n"
              "Freed buff1\nFreed buff2\n");
    EXPECT_TRUE(IoSeam::Writes().empty());
}

TEST_F(DmaTest, NoDeviceOpen) {
    Open("abc");
    settings_.device_fd = -1;
    std::string err;
    EXPECT_EQ(Transfer(&err), 1);
    EXPECT_EQ(err, "Error device not open\n");
    EXPECT_TRUE(IoSeam::Reads().empty());
}

TEST_F(DmaTest, ReadFailureEndsTheTransfer) {
    Open(hctest::Pattern(40000));
    IoSeam::FailRead(2);
    std::string err;
    EXPECT_EQ(Transfer(&err), 1);
    EXPECT_EQ(err, hctest::SysReport("Error on read file in dma_file", EIO));
    EXPECT_EQ(Written(), (std::vector<size_t>{16384}));
    EXPECT_EQ(IoSeam::Reads().size(), 2u);
}

TEST_F(DmaTest, ShortOrFailedWriteFailsTheTransfer) {
    for (long shorten : {1L, 2L}) {
        SCOPED_TRACE(shorten);
        Fresh();
        Open(hctest::Pattern(40000));
        IoSeam::ShortenWrite(shorten);
        std::string err;
        EXPECT_EQ(Transfer(&err), 1);
        EXPECT_EQ(err, hctest::SysReport("Error on write in dma_one_block", EIO) +
                           "dma_one_block error!\n");
        EXPECT_EQ(IoSeam::Writes().size(),
                  static_cast<size_t>(shorten));  // not continued, not retried
    }
    // A write on a descriptor that cannot take data.
    Fresh();
    Open("abc");
    settings_.device_fd = in_;  // read-only
    IoSeam::Watch(in_, in_);
    std::string err;
    EXPECT_EQ(Transfer(&err), 1);
    EXPECT_EQ(err, hctest::SysReport("Error on write in dma_one_block", EBADF) +
                       "dma_one_block error!\n");
}

TEST_F(DmaTest, OneBlockIsOneWrite) {
    Open("");
    const std::string block = hctest::Pattern(5000);
    EXPECT_EQ(dma_one_block(&settings_, block.data(), block.size()), 0);
    EXPECT_EQ(Written(), (std::vector<size_t>{5000}));
    EXPECT_EQ(Sent(), block);
}

// Fail the 1st, then the 2nd allocation: each run ends with its own message
// and frees what it had; the third run goes through.
TEST_F(DmaTest, BufferAllocationFailures) {
    const std::string nomem = hctest::SysReport("", ENOMEM);
    const std::string messages[] = {
        "Error - unable to allocate 1st buffer: 16384 bytes\n" + nomem,
        "Error - unable to allocate 2nd buffer: 16384 bytes\n" + nomem,
    };
    long runs = hctest::FaultLoop(
        hctest::AllocSeam(),
        {
            .prepare =
                [&] {
                    hctest::AllocSeam::Paused paused;  // the input file is the test's own
                    Close();
                    IoSeam::Unwatch();
                    Open(hctest::Pattern(20000));
                },
            .run = [&] { last_rc_ = dma_file(&settings_, in_); },
            .check =
                [&](const hctest::FaultRun &run) {
                    if (run.failed) {
                        EXPECT_EQ(last_rc_, 1);
                        ASSERT_LE(run.n, 2);  // dma_file allocates its two buffers and nothing else
                        EXPECT_EQ(run.err, messages[run.n - 1]);
                        EXPECT_TRUE(IoSeam::Writes().empty());
                        EXPECT_TRUE(IoSeam::Reads().empty());
                    } else {
                        EXPECT_EQ(last_rc_, 0);
                        EXPECT_EQ(Written(), (std::vector<size_t>{16384, 3616}));
                    }
                },
            .cleanup = {},
            .after = {},
        });
    EXPECT_EQ(runs, 2);
}

TEST_F(DmaTest, BufferSizeZeroIsRefused) {
    Open("abc");
    settings_.dma_size = 0;
    std::string err;
    EXPECT_EQ(Transfer(&err), 1);
    EXPECT_EQ(err, "Error - transfer buffer size is 0\n");
}

}  // namespace
