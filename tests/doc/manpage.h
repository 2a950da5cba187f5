// SPDX-License-Identifier: MIT
// The examples of a manual page, taken from its source. A roff comment line
// names the example block that follows it, between .EX and .EE:
//   .\" test-program <name>   C source, built and linked with the library
//   .\" test-file <name>      a file the runs below it find in their directory
//   .\" test-run              "$ <command>" lines, each followed by its output
// Readers see only the blocks; the test sees exactly what they read.
#pragma once

#include <string>
#include <vector>

namespace hcdoc {

enum class Kind { kProgram, kFile, kRun };

struct Block {
    Kind kind = Kind::kFile;
    std::string name;  // program or file name; empty for a run
    std::string text;  // the lines as a reader sees them, each ending in "\n"
    int line = 0;      // line of the marker in the page
};

// The example blocks of the page source `source`, in page order. Inside a
// block only the escapes \e \- \& \(aq \(dq \(ga \(ti \(ha \(rs are allowed,
// and no line may be a request: anything else fails with a message naming
// the line in *error, since the reader would see something else than the
// test.
bool ParseExamples(const std::string &source, std::vector<Block> *blocks, std::string *error);

// One command of a run and the output that follows it.
struct Command {
    std::string command;
    std::string output;  // each line ending in "\n"
    int line = 0;        // offset of the command within its run block
};

// Splits the text of a run block into its commands; false when the text
// does not begin with a command.
bool SplitRun(const std::string &text, std::vector<Command> *commands);

}  // namespace hcdoc
