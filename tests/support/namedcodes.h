// The named codes of a public header, as the header writes them: the name,
// the number and the catalogue text quoted in the comment beside it; and
// their check against a test's own table of the names and what they give.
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

}  // namespace hctest

#define HCTEST_NAMED(code) (hctest::Named{#code, code})
