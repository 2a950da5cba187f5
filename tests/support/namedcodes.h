// SPDX-License-Identifier: MIT
// The named codes of a public header, as the header writes them: the name,
// the number and the catalogue text quoted in the comment beside it; their
// check against a test's own table of the names and what they give; and the
// contracts of the header's functions, checked for their layout and codes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmn/cmnerror.h"

namespace hctest {

struct NamedCode {
    std::string name;                 // e.g. "CMD_ERR_UNKNOWN_KEY"
    ErrorCode code = 0;               // the number as written
    std::optional<std::string> text;  // the first "..." of its comment; none without one
    int line = 0;                     // where the header defines it, from 1
};

// Every "#define <prefix>NAME 0x...u" of the header at `path`, in the order
// written, with the quoted text of the comment that starts on its line (the
// comment may go on over lines up to its "*/"; line breaks in it count as one
// blank). A header that cannot be read fails the test and gives none.
std::vector<NamedCode> NamedCodes(const std::string &path, const std::string &prefix);

// A code as a test table lists it: the macro's name and the number the
// compiler sees for it; HCTEST_NAMED(CMD_ERR_UNKNOWN_KEY) makes one.
struct Named {
    const char *name;
    ErrorCode code;
};

// Expects `header` (the codes read from the header `file`) and `table` to be
// the same list in the same order: the same names, the same numbers, and for
// each code a quoted text that the catalogue (CmnErrorText) gives exactly.
// A code on one side only fails the test.
void ExpectCodesAsListed(const std::string &file, const std::vector<NamedCode> &header,
                         std::span<const Named> table);

// A function a public header declares with HCCOMMON_API, with the comment
// in front of it: declarations that follow one another share the comment
// before the first.
struct Contract {
    std::string function;  // e.g. "CmnStrDup"
    std::string comment;   // its lines joined with one blank, without the comment marks
    int line = 0;          // of the declaration, from 1
};

// Every such function of the header at `path`, in the order declared. A
// header that cannot be read fails the test and gives none.
std::vector<Contract> Contracts(const std::string &path);

// Every named code of the library's code headers (cmn/cmnerror.h,
// cmn/cmnfile.h, cmn/cmnproc.h, cmd/cmdcodes.h, ini/inicodes.h), as written.
std::vector<NamedCode> LibraryCodes();

// Expects each contract of the header `file` to give the four headings
// "Returns:", "Reports:", "On failure:" and "Frees:" in this order; every
// code number it writes (0x and eight hex digits) to stand right after the
// name of the code with that number; and every code it names to carry its
// number at least once.
void ExpectContracts(const std::string &file, const std::vector<Contract> &contracts);

// ExpectContracts for every header (*.h) of the source folder `folder` that
// declares functions with HCCOMMON_API; fails when none does.
void ExpectFolderContracts(const std::string &folder);

}  // namespace hctest

#define HCTEST_NAMED(code) (hctest::Named{#code, code})
