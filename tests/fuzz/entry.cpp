// SPDX-License-Identifier: MIT
// libFuzzer entry: runs the harness named by HC_FUZZ_RUN and stops the run
// when a check failed, as a crash would.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string broken = HC_FUZZ_RUN(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz check failed: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
