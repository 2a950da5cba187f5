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

#include <cstddef>
#include <functional>
#include <string>

namespace failalloc {

// Makes the n-th allocation from now fail (n >= 1); n <= 0 disarms.
void FailNth(long n);
// Disarms and returns how many allocations were counted since the last arm.
long Disarm();
// Drops a failure still armed but keeps counting and the balance, so that
// releasing what a run made is counted without failing anything.
void StopFailing();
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

// While one lives, nothing is counted or failed (the test's own work inside an
// armed stretch); the state before it comes back at its end.
class Paused {
  public:
    Paused();
    ~Paused();
    Paused(const Paused &) = delete;
    Paused &operator=(const Paused &) = delete;

  private:
    bool was_counting_;
};

// One run of a fault loop, as its check sees it.
struct FaultRun {
    long n;           // the allocation made to fail: 1 for the first, ...
    bool failed;      // whether the run reached it; false for the clean last run
    std::string err;  // everything the run wrote to standard error
};

// The four steps of each run; every one is optional.
struct FaultSteps {
    // Builds the state one run starts from (counted, never failed: what it
    // allocates is in the balance that cleanup must settle).
    std::function<void()> prepare;
    // The operation under test; its n-th allocation fails. Keep the test's
    // own work out of it (or in a Paused scope): it is counted too.
    std::function<void()> run;
    // Looks at what the run left behind; nothing here is counted.
    std::function<void(const FaultRun &)> check;
    // Releases everything prepare and run made (counted, never failed).
    std::function<void()> cleanup;
};

// Runs the steps with the 1st, 2nd, ... allocation of `run` failing until a
// run completes without reaching its failure, capturing standard error around
// each run. Expects of every run that no exception leaves `run` and that,
// after cleanup, every block made since prepare began has been released.
// Returns the number of failing runs (-1 when `limit` runs all failed).
long FaultLoop(const FaultSteps &steps, long limit = 10000);

}  // namespace failalloc
