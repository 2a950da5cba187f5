// SPDX-License-Identifier: MIT
// Allocation-failure seam for tests: the test binaries are linked with
// --wrap=malloc,calloc,realloc,free and replace the global operator new and
// operator delete (every form: plain, array, nothrow, sized, aligned), so
// every allocation and release the library makes passes through here,
// whichever way it is made (the runtimes' own calls of malloc, such as
// libstdc++ making room for an exception, do not).
// While armed, the n-th allocation fails: malloc, calloc and realloc return
// NULL, operator new throws std::bad_alloc, its nothrow form returns nullptr.
// The test's own allocations count too while counting is on, so keep test
// code out of an armed stretch or inside a Paused scope.
#pragma once

#include <string>

#include "tests/support/faultloop.h"

namespace hctest {

// The allocation seam; as a Seam, it fails the n-th allocation of a run and
// expects, at its End, that every block made since prepare began has been
// released.
class AllocSeam final : public Seam {
  public:
    // Makes the n-th allocation from now fail (n >= 1); n <= 0 disarms.
    static void FailNth(long n);
    // Disarms and returns how many allocations were counted since the last arm.
    static long Disarm();
    // Drops a failure still armed but keeps counting and the balance, so that
    // releasing what a run made is counted without failing anything.
    static void StopFailing();
    // Allocations counted since the last FailNth/Disarm/Count reset.
    static long Count();
    // Starts counting without failing anything.
    static void StartCounting();
    // Whether the armed allocation was reached (and failed).
    static bool Reached();
    // Blocks allocated minus blocks freed through the wrapped calls since the
    // last FailNth/StartCounting, counted until Disarm: 0 after an operation
    // that released everything it allocated.
    static long Live();

    // While one lives, nothing is counted or failed (the test's own work
    // inside an armed stretch); the state before it comes back at its end.
    class Paused {
      public:
        Paused();
        ~Paused();
        Paused(const Paused &) = delete;
        Paused &operator=(const Paused &) = delete;

      private:
        bool was_counting_;
    };

    std::string Describe(long n) const override {
        return "allocation " + std::to_string(n) + " fails";
    }
    void Begin() const override;
    void Arm(long n) const override;
    bool Triggered() const override { return Reached(); }
    void Release() const override { StopFailing(); }
    void End() const override;
};

}  // namespace hctest
