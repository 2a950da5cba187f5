// SPDX-License-Identifier: MIT
// The examples of the library's manual pages: every file a page shows is
// written, every program it shows is built (see CMakeLists.txt), and every
// command it shows is run in page order with its output compared with the
// page. A second part checks that the example reader itself cannot be
// fooled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/doc/manpage.h"
#include "tests/support/env.h"
#include "tests/support/tempdir.h"
#include "tests/support/texts.h"

namespace {

using hcdoc::Block;
using hcdoc::Command;
using hcdoc::Kind;

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// The example programs the build made: name -> path ("name=path|...").
std::map<std::string, std::string> Programs() {
    std::map<std::string, std::string> programs;
    for (const std::string &entry : Split(HC_DOC_PROGRAMS, '|')) {
        const size_t eq = entry.find('=');
        programs[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return programs;
}

struct Ran {
    int status = -1;     // exit status, -1 when ended by a signal
    std::string output;  // standard output and standard error, as they came
};

// Runs `command` with /bin/sh in `dir`, both outputs into one pipe, SIGINT
// at its default whatever the test runner was started with.
Ran RunShell(const std::string &command, const std::string &dir) {
    Ran ran;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return ran;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(fds[1], 1) < 0 || dup2(fds[1], 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        close(fds[0]);
        close(fds[1]);
        close(in);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return ran;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ran.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

class PageTest : public testing::TestWithParam<std::string> {
  protected:
    std::string path() const { return hctest::SourcePath("doc/" + GetParam()); }
};

TEST_P(PageTest, ExamplesRunAsShown) {
    std::vector<Block> blocks;
    std::string error;
    const std::string source = hctest::ReadFile(path());
    ASSERT_FALSE(source.empty()) << path();
    ASSERT_TRUE(hcdoc::ParseExamples(source, &blocks, &error)) << GetParam() << ": " << error;

    // A neutral environment: the C locale's texts, no debug level or date
    // advance taken from whoever runs the tests.
    hctest::EnvGuard env;
    env.Set("LC_ALL", "C");
    for (const char *name : {"QXDEBUG", "QXTOPDIR", "QX_ADAYS", "QXGSCALE", "QXGMINSIZE"}) {
        env.Unset(name);
    }
    hctest::TempDir dir("hc_doc");
    const std::map<std::string, std::string> programs = Programs();
    for (const auto &[name, program] : programs) {
        ASSERT_EQ(symlink(program.c_str(), dir.Path(name).c_str()), 0) << program;
    }

    int runs = 0;
    for (const Block &block : blocks) {
        const std::string where = GetParam() + ":" + std::to_string(block.line);
        switch (block.kind) {
            case Kind::kProgram: {
                const std::string name = block.name.substr(0, block.name.rfind(".c"));
                EXPECT_TRUE((block.name.size() > 2 && block.name.ends_with(".c")) ||
                            (block.name.size() > 4 && block.name.ends_with(".cpp")))
                    << where;
                EXPECT_EQ(programs.count(name), 1u)
                    << where << ": program " << block.name << " is not built by tests/doc";
                break;
            }
            case Kind::kFile:
                hctest::WriteFile(dir.Path(block.name), block.text);
                break;
            case Kind::kRun: {
                ++runs;
                std::vector<Command> commands;
                ASSERT_TRUE(hcdoc::SplitRun(block.text, &commands))
                    << where << ": a run must begin with a \"$ \" line";
                for (const Command &c : commands) {
                    const Ran ran = RunShell(c.command, dir.path());
                    EXPECT_EQ(ran.output, c.output)
                        << where << ", command " << c.line << ": $ " << c.command;
                    // A failure a page means to show is shown with "|| echo".
                    EXPECT_EQ(ran.status, 0)
                        << where << ", command " << c.line << ": $ " << c.command;
                }
                break;
            }
        }
    }
    EXPECT_GT(runs, 0) << GetParam() << " shows no example run";
}

INSTANTIATE_TEST_SUITE_P(Pages, PageTest, testing::ValuesIn(Split(HC_DOC_PAGES, '|')),
                         [](const testing::TestParamInfo<std::string> &param_info) {
                             std::string name;
                             for (char c : param_info.param) name += isalnum(c) ? c : '_';
                             return name;
                         });

// ---- The example reader ----

std::vector<Block> Parse(const std::string &source, bool ok = true) {
    std::vector<Block> blocks;
    std::string error;
    EXPECT_EQ(hcdoc::ParseExamples(source, &blocks, &error), ok) << error;
    if (!ok) {
        EXPECT_EQ(error.rfind("line ", 0), 0u) << "the message names the line: " << error;
    }
    return blocks;
}

TEST(ExampleReader, BlocksAsAReaderSeesThem) {
    const std::vector<Block> blocks = Parse(
        ".TH X 5\n"
        ".EX\nnot marked\n.EE\n"
        ".\\\" test-file a.rsp\n.PP\n.RS 4\n.EX\n\\-speed 2 \\e \\(aqx\\(aq \\(dqy\\(dq\n"
        "\\&.dot \\(ga\\(ti\\(ha\\(rs\n\n.EE\n.RE\n"
        ".\\\" test-program p.c\n.EX\nint x;\n.EE\n"
        ".\\\" test-run\n.EX\n$ ./p @a.rsp\nout 1\nout 2\n$ true\n.EE\n");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].kind, Kind::kFile);
    EXPECT_EQ(blocks[0].name, "a.rsp");
    EXPECT_EQ(blocks[0].line, 5);
    EXPECT_EQ(blocks[0].text, "-speed 2 \\ 'x' \"y\"\n.dot `~^\\\n\n");
    EXPECT_EQ(blocks[1].kind, Kind::kProgram);
    EXPECT_EQ(blocks[1].name, "p.c");
    EXPECT_EQ(blocks[1].text, "int x;\n");
    EXPECT_EQ(blocks[2].kind, Kind::kRun);
    std::vector<Command> commands;
    ASSERT_TRUE(hcdoc::SplitRun(blocks[2].text, &commands));
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].command, "./p @a.rsp");
    EXPECT_EQ(commands[0].output, "out 1\nout 2\n");
    EXPECT_EQ(commands[1].command, "true");
    EXPECT_EQ(commands[1].output, "");
    EXPECT_EQ(commands[1].line, 4);
}

TEST(ExampleReader, WhatTheTestCouldMisreadIsRefused) {
    // clang-format off
    const char *const kRefused[] = {
        ".\\\" test-file a\n.EX\n\\fBbold\\fR\n.EE\n",     // a font change
        ".\\\" test-file a\n.EX\nx\\ y\n.EE\n",            // an unpaddable space
        ".\\\" test-file a\n.EX\n.B x\n.EE\n",             // a request
        ".\\\" test-file a\n.EX\n'br\n.EE\n",              // a request with the other control character
        ".\\\" test-file a\n.EX\nx\n",                     // no end
        ".\\\" test-file a\nText.\n.EX\nx\n.EE\n",         // text between marker and block
        ".\\\" test-file a\n.\\\" test-file b\n.EX\n.EE\n", // a marker without its block
        ".\\\" test-file\n.EX\n.EE\n",                     // no name
        ".\\\" test-file a b\n.EX\n.EE\n",                 // a name with a blank
        ".\\\" test-file ../a\n.EX\n.EE\n",                // a name with a path
        ".\\\" test-run now\n.EX\n.EE\n",                  // a run with a name
        ".\\\" test-output\n.EX\n.EE\n",                   // an unknown kind
    };
    // clang-format on
    for (const char *source : kRefused) {
        SCOPED_TRACE(source);
        Parse(source, false);
    }
}

TEST(ExampleReader, RunMustBeginWithACommand) {
    std::vector<Command> commands;
    EXPECT_FALSE(hcdoc::SplitRun("output first\n$ true\n", &commands));
    commands.clear();
    EXPECT_FALSE(hcdoc::SplitRun("", &commands));
}

}  // namespace
