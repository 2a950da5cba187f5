// SPDX-License-Identifier: MIT
// Module cmdteach: creation and release of the option table, and the
// library's default interrupt handler.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "cmd/cmdteach.h"

namespace {

void FreeSpec(OptionSpec *def) {
    // Arrays that a failed teaching never created are absent and skipped.
    for (int i = 0; i < def->nparam && def->strallowed != nullptr; ++i) {
        if (char **texts = def->strallowed[i]) {
            for (int k = 0; k < def->nallowed[i]; ++k) free(texts[k]);
            free(texts);
        }
        free(def->intallowed[i]);
        free(def->fltallowed[i]);
    }
    free(def->name);
    free(def->type);
    free(def->check);
    free(def->min);
    free(def->max);
    free(def->nallowed);
    free(def->intallowed);
    free(def->fltallowed);
    free(def->strallowed);
    free(def);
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
    OptionSpec *def = (*table)->specs;
    while (def != nullptr) {
        OptionSpec *next = def->next;
        FreeSpec(def);
        def = next;
    }
    free((*table)->header);
    free(*table);
    *table = nullptr;
    return 0;
}

}  // extern "C"
