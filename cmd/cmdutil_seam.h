// SPDX-License-Identifier: MIT
// The response-file limits and the reader of a named file, which the
// library's own tests check beyond the public API; cmd/ uses them too.
#ifndef CMD_CMDUTIL_SEAM_H
#define CMD_CMDUTIL_SEAM_H

#include <cstdint>

#include "cmd/cmdutil.h"

namespace hc::cmd {

// Deepest nesting of response files: a file that would be read while
// `depth` already is this high fails with the reported 0x1604000A naming it,
// so a file that names itself cannot exhaust the stack or the descriptors.
constexpr int kMaxResponseDepth = 32;

// Most response files one parse may read, nested or one after another: a
// tree of files that each name the next ones more than once would otherwise
// be read an exponential number of times. The file that would go beyond it
// fails with the reported 0x1604000A naming it.
constexpr int kMaxResponseFiles = 1024;

// CmdReadResponseFile for a file named by an "@" argument. Reads exactly like
// it, except that a table without a header key makes it report 0x16040012
// "No response file header learned" and fail, whatever `probe` is. The
// public reader cannot tell an "@" argument from a probed first input file
// when `probe` is 1, so the parser should call this one for "@".
ErrorCode ReadNamedResponseFile(OptionTable *table, const char *path, int32_t *errindex,
                                OptionValue **values, StringList **files, int probe,
                                int32_t *blocklen);

}  // namespace hc::cmd

#endif
