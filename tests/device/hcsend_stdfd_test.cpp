// hcsend started with a standard descriptor closed: the device never takes
// descriptor 0, 1 or 2, so closed standard error loses only the messages and
// closed standard input is never read from the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/device/runner.h"
#include "tests/support/tempdir.h"

namespace {

struct Row {
    const char *label;
    int closed;       // descriptor closed before hcsend starts
    bool with_file;   // an input file is named (else standard input is read)
    int status;       // exit status
    size_t received;  // bytes the board stored
};

// clang-format off
const Row kRows[] = {
    {"stderr_closed_file_sent_whole", 2, true,  0, 100000},
    {"stdin_closed_file_sent_whole",  0, true,  0, 100000},
    {"stdin_closed_nothing_read",     0, false, 1, 0},
};
// clang-format on

class StdDescriptors : public testing::TestWithParam<Row> {};

TEST_P(StdDescriptors, DeviceStaysOffThem) {
    const Row &row = GetParam();
    const hctest::TempDir dir("hc_stdfd");
    ASSERT_FALSE(dir.path().empty());
    const std::string input = dir.Path("in.dat"), out = dir.Path("board.out");
    const std::string data = hctest::Pattern(100000);
    hctest::WriteFile(input, data);

    std::vector<std::string> args = {hctest::ProgramPath(), "-o", "/dev/ihcp0", "-verbose"};
    if (row.with_file) args.push_back(input);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) {
            if (fd != row.closed) dup2(null, fd);
        }
        if (null > 2) close(null);
        close(row.closed);
        setenv("LD_PRELOAD", hctest::BoardPath().c_str(), 1);
        setenv("SIMBOARD_OUT", out.c_str(), 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.status);
    const std::string received = hctest::ReadFile(out);
    EXPECT_EQ(received.size(), row.received);
    if (row.received == data.size()) {
        EXPECT_TRUE(received == data);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StdDescriptors, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.label);
                         });

}  // namespace
