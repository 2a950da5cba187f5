// Module cmdutil: response files (placeholder until the reader lands).
#include "cmd/cmdutil.h"

extern "C" ErrorCode CmdReadResponseFile(OptionTable *, const char *, int32_t *, OptionValue **,
                                         StringList **, int, int32_t *) {
    return 0;
}
