// SPDX-License-Identifier: MIT
// The test's view of the library's lists and files: each list as a vector of
// texts, the location suffix of a message taken apart, whole files read and
// written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/cmdparse.h"
#include "cmn/cmnstr.h"

namespace hctest {

using Texts = std::vector<std::string>;

// One text per entry of an option-value list: "name=value", or "name" for
// an entry without a value. An entry without a name fails the test and is
// left out.
Texts Of(const OptionValue *values);
// The texts of a string list (the input files); a node without a text fails
// the test and is left out.
Texts Of(const StringList *list);
// The texts joined with `separator` between them.
std::string Join(const Texts &texts, std::string_view separator);

// A message with the location suffix "<text> (<module>  <line>)" that the
// error facility adds (the line right-aligned in four columns).
struct Located {
    std::string text;    // the message before the suffix
    std::string module;  // the reporting module; may be cut, or empty
    unsigned line = 0;
};
// Takes the suffix apart; nothing when `message` does not end in one laid out
// exactly that way.
std::optional<Located> SplitLocation(std::string_view message);

// "<source tree>/<relative>": where the fixtures beside the tests are.
std::string SourcePath(const std::string &relative);
// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string &path);
// Replaces the file's content; a failure fails the test.
void WriteFile(const std::string &path, const std::string &data);
// Whether something exists at `path` (a dangling link counts).
bool Exists(const std::string &path);
// The lines of a text file, without their line ends; empty when missing.
Texts Lines(const std::string &path);

}  // namespace hctest
