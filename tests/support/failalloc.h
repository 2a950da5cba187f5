// Allocation-failure seam for tests: the test binaries are linked with
// --wrap=malloc,calloc,realloc,free, so every allocation and release the
// library makes itself passes through here (those inside libc and libstdc++
// do not).
#pragma once

#include <cstddef>

namespace failalloc {

// Makes the n-th allocation from now fail (n >= 1); n <= 0 disarms.
void FailNth(long n);
// Disarms and returns how many allocations were counted since the last arm.
long Disarm();
// Allocations counted since the last FailNth/Disarm/Count reset.
long Count();
// Starts counting without failing anything.
void StartCounting();
// Whether the armed failure has been consumed.
bool Triggered();
// Blocks allocated minus blocks freed through the wrapped calls since the
// last FailNth/StartCounting, counted until Disarm: 0 after an operation that
// released everything it allocated.
long Live();

// Runs `op` with the 1st, 2nd, ... allocation failing until a run completes
// without triggering a failure; calls `check(n, failed)` after each run.
// Returns the number of failing runs made.
template <typename Op, typename Check>
long ForEachFailure(Op op, Check check, long limit = 10000) {
    long n = 1;
    for (; n <= limit; ++n) {
        FailNth(n);
        op();
        bool failed = Triggered();
        Disarm();
        check(n, failed);
        if (!failed) break;
    }
    return n - 1;
}

}  // namespace failalloc
