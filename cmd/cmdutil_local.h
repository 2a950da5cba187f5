/* Option-facility internals shared by the parser and the response-file
 * reader; not part of the public interface. */
#ifndef CMD_CMDUTIL_LOCAL_H
#define CMD_CMDUTIL_LOCAL_H

#include <stdint.h>

#include "cmd/cmdutil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Deepest nesting of response files: a file that would be read while
 * `depth` already is this high fails with the reported 0x1604000A naming it,
 * so a file that names itself cannot exhaust the stack or the descriptors. */
#define CMD_MAX_RESPONSE_DEPTH 32

/* Most response files one parse may read, nested or one after another: a
 * tree of files that each name the next ones more than once would otherwise
 * be read an exponential number of times. The file that would go beyond it
 * fails with the reported 0x1604000A naming it. */
#define CMD_MAX_RESPONSE_FILES 1024

/* CmdParse for the response-file reader: the same parse, and *failure
 * receives the last code of a failure other than an unknown key (0 when
 * there was none), which the parse's own result hides behind the
 * unknown-key code. */
ErrorCode CmdParseNested(OptionTable *table, int argc, char **argv, int32_t *errindex,
                         OptionValue **values, StringList **files, int probe, int32_t *blocklen,
                         int report, ErrorCode *failure);

/* CmdReadResponseFile for a file named by an "@" argument. Reads exactly like
 * it, except that a table without a header key makes it report 0x16040012
 * "No response file header learned" and fail, whatever `probe` is. The
 * public reader cannot tell an "@" argument from a probed first input file
 * when `probe` is 1, so the parser should call this one for "@". */
ErrorCode CmdReadNamedResponseFile(OptionTable *table, const char *path, int32_t *errindex,
                                   OptionValue **values, StringList **files, int probe,
                                   int32_t *blocklen);

#ifdef __cplusplus
}

namespace cmd {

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

}  // namespace cmd
#endif

#endif
