// SPDX-License-Identifier: MIT
// Option-facility internals shared by the parser and the response-file
// reader; only for the sources of cmd/.
#ifndef CMD_CMDUTIL_LOCAL_H
#define CMD_CMDUTIL_LOCAL_H

#include <cstdint>

#include "cmd/cmdutil.h"

namespace hc::cmd {

// CmdParse for the response-file reader: the same parse, and *failure
// receives the last code of a failure other than an unknown key (0 when
// there was none), which the parse's own result hides behind the
// unknown-key code.
ErrorCode ParseNested(OptionTable *table, int argc, char **argv, int32_t *errindex,
                      OptionValue **values, StringList **files, int probe, int32_t *blocklen,
                      int report, ErrorCode *failure);

// The response files of one top-level parse, on the calling thread: the
// chain of files open right now (by device and inode, so that a cycle is
// found whatever names lead to it) and how many were read. The outermost
// CmdParse or CmdReadResponseFile opens the scope; nested calls join it.
class ResponseScope {
  public:
    ResponseScope();
    ~ResponseScope();
    ResponseScope(const ResponseScope &) = delete;
    ResponseScope &operator=(const ResponseScope &) = delete;
};

}  // namespace hc::cmd

#endif
