// Module cmdparse: creation and release of the option table, and the
// library's default interrupt handler.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "cmd/cmdteach.h"

namespace {

void FreeSpec(OptionSpec *spec) {
    // Arrays that a failed teaching never created are absent and skipped.
    for (int i = 0; i < spec->nparam && spec->strallowed != nullptr; ++i) {
        if (char **texts = spec->strallowed[i]) {
            for (int k = 0; k < spec->nallowed[i]; ++k) free(texts[k]);
            free(texts);
        }
        free(spec->intallowed[i]);
        free(spec->fltallowed[i]);
    }
    free(spec->name);
    free(spec->type);
    free(spec->check);
    free(spec->min);
    free(spec->max);
    free(spec->nallowed);
    free(spec->intallowed);
    free(spec->fltallowed);
    free(spec->strallowed);
    free(spec);
}

}  // namespace

extern "C" {

// Default interrupt handler; the program's own definition replaces it.
__attribute__((weak)) void ZorKleenex(int) {
    _exit(2);
}

ErrorCode CmdCreateTable(OptionTable **out) {
    *out = static_cast<OptionTable *>(calloc(1, sizeof(OptionTable)));
    if (*out == nullptr) return CMN_ERR_NO_MEMORY;  // left to the caller to report
    // A program started with interrupts ignored keeps ignoring them.
    if (signal(SIGINT, SIG_IGN) != SIG_IGN) signal(SIGINT, ZorKleenex);
    return 0;
}

ErrorCode CmdFreeTable(OptionTable **table) {
    if (table == nullptr || *table == nullptr) return 0;
    OptionSpec *spec = (*table)->specs;
    while (spec != nullptr) {
        OptionSpec *next = spec->next;
        FreeSpec(spec);
        spec = next;
    }
    free((*table)->header);
    free(*table);
    *table = nullptr;
    return 0;
}

}  // extern "C"
