// SPDX-License-Identifier: MIT
// The one fault loop of the tests and the seam it drives. A seam makes the
// n-th call of its kind fail (an allocation, a call that changes a file) or
// ends the process right before it (a kill); the loop runs an operation with
// the 1st, 2nd, ... such call failing until a run no longer reaches its
// fault. The seams are failalloc.h (linked into every test binary) and
// iofault.h (linked where hc_test_binary names SEAMS io).
#pragma once

#include <functional>
#include <string>

namespace hctest {

// A fault seam as the loop drives it. The seams keep their state in the
// process, so a Seam object only says which seam, and how it fails.
class Seam {
  public:
    virtual ~Seam() = default;
    // How the trace names the n-th run: "allocation 3 fails", ...
    virtual std::string Describe(long n) const = 0;
    // Before prepare: starts what the seam watches besides its fault.
    virtual void Begin() const {}
    // Makes the n-th counted call from now fail (n >= 1).
    virtual void Arm(long n) const = 0;
    // Whether the run reached the armed call.
    virtual bool Triggered() const = 0;
    // Stops failing; what the seam watches besides goes on until End.
    virtual void Release() const = 0;
    // After cleanup: the seam's own expectations of a run (the allocation
    // seam: nothing that prepare and run made is left), and the end of all
    // watching.
    virtual void End() const {}
};

// One run of a fault loop, as its checks see it.
struct FaultRun {
    long n;           // the call made to fail: 1 for the first, ...
    bool failed;      // whether the run reached it; false for the clean last run
    std::string err;  // everything the run wrote to standard error (none in a child)
    int status;       // in a child: its wait status (see FaultSteps::in_child); else 0
};

// The steps of each run; every one is optional.
struct FaultSteps {
    // Builds the state one run starts from (watched by the seam, never
    // failed: what it allocates is in the balance that cleanup must settle).
    std::function<void()> prepare;
    // The operation under test; its n-th counted call fails. Keep the
    // test's own work out of it (or in an AllocSeam::Paused scope).
    std::function<void()> run;
    // Looks at what the run left behind; nothing here is counted.
    std::function<void(const FaultRun &)> check;
    // Releases everything prepare and run made (watched, never failed).
    std::function<void()> cleanup;
    // Looks at what stays once cleanup has run (a file once its handle is
    // closed); nothing here is counted. With in_child it runs in this
    // process, after the child has ended.
    std::function<void(const FaultRun &)> after;
    // For faults that end the process (a kill, the panic exit of a failed
    // allocation): prepare, run, check and cleanup run in a child process
    // of its own, with standard error discarded; a failed expectation there
    // makes the child exit 1, which fails the test. A child that dies on
    // the way counts as a run that reached its fault.
    bool in_child = false;
};

// Runs the steps with the 1st, 2nd, ... counted call of `run` failing, until
// a run completes without reaching its failure. Expects of every run that
// no exception leaves `run`, and whatever the seam expects at its End.
// Returns the number of failing runs (-1 when `limit` runs all failed).
long FaultLoop(const Seam &seam, const FaultSteps &steps, long limit = 10000);

}  // namespace hctest
