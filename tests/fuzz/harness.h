// SPDX-License-Identifier: MIT
// Fuzz harnesses, shared by the libFuzzer entries and the replay test: each
// runs one input through the library and checks what it left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hctest {

// Each returns "" when every check held, else a line saying what broke.

// Argument vectors split at NUL bytes, parsed against hcsend's table or a
// table with every parameter type and check; the first byte picks the table,
// the mode, the probe and whether errindex and blocklen are passed.
std::string RunParse(const uint8_t *data, size_t size);

// The input is a response file's content, read through "@", as a probed
// first input file and directly, beside a few fixed nested files.
std::string RunResponse(const uint8_t *data, size_t size);

// Form checks and name comparisons on fuzzed texts, and the message builder
// and error messages with fuzzed arguments and formats from a fixed list.
std::string RunForms(const uint8_t *data, size_t size);

// An ini file: the first four bytes pick a change (set, remove by a NULL
// value, delete a variable, delete a section), its section, name and value;
// the rest is the file. Opens it, runs every lookup and enumeration, makes
// the change and checks the file against what the change must leave.
std::string RunIni(const uint8_t *data, size_t size);

}  // namespace hctest
