// The named codes of a public header, as the header writes them: the name,
// the number and the catalogue text quoted in the comment beside it.
#pragma once

#include <optional>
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

}  // namespace hctest
