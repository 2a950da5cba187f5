// SPDX-License-Identifier: MIT
// The I/O and kill seams: a test binary built with SEAMS io is linked with
// --wrap for the calls through which the library changes a file (open with
// O_CREAT, write, pwrite, ftruncate, fallocate, fdatasync, fsync, unlink)
// and for read, so that each changing call can be made to fail, the process
// can be killed or stopped right before it, and their order can be
// recorded; and so that the reads and writes of a block transfer can be
// watched and bent (short pieces, a failed read, a short write).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/faultloop.h"

namespace hctest {

// The changing calls failing; as a Seam, the n-th of a run fails once
// (kOnce) or, with every one after it, until the run ends (kLasting: a
// lasting I/O error). Failing calls set the errno FailErrno() gives.
class IoSeam final : public Seam {
  public:
    enum Kind { kOnce, kLasting };
    explicit IoSeam(Kind kind = kOnce) : kind_(kind) {}

    // Makes the n-th changing call from now fail (n >= 1) and starts counting.
    // The journal's creation is not counted here: FailTempFiles covers it.
    static void FailNth(long n);
    // Makes the n-th changing call and every one after it fail until Disarm:
    // a lasting I/O error.
    static void FailFrom(long n);
    // Stops failing, counting, recording and killing; returns how many calls
    // were counted.
    static long Disarm();
    // Whether the armed failure has been consumed.
    static bool Reached();
    // The errno the failing calls set.
    static int FailErrno();
    // While set, creating a file (the journal) fails with EMFILE.
    static void FailTempFiles(bool fail);
    // Records every changing call from now as "call name" (the last part of
    // the name of the file the descriptor stands for), with " <bytes>" after
    // the writes, until Disarm.
    static void Record();
    static std::vector<std::string> Recorded();
    // The same calls with what they do to the file: a pwrite's offset and
    // bytes, an ftruncate's length (`at`); -1 and nothing for the others.
    struct Op {
        std::string call;
        std::string name;
        long long at;
        std::string data;
    };
    static std::vector<Op> RecordedOps();

    // The transfer's view: reads of descriptor `in` and writes to `out` are
    // recorded (-1: none), and bent as set below, until Unwatch.
    struct ReadCall {
        size_t asked;
        ssize_t got;
    };
    struct WriteCall {
        const void *data;
        size_t len;
    };
    static void Watch(int in, int out);
    // Forgets the descriptors, the records and every bend.
    static void Unwatch();
    // Each watched read returns at most `cap` bytes (0: as many as asked).
    static void CapReads(size_t cap);
    // The n-th watched read fails with EIO (0: none does).
    static void FailRead(long n);
    // The n-th watched write takes only half its bytes (0: none).
    static void ShortenWrite(long n);
    static const std::vector<ReadCall> &Reads();
    static const std::vector<WriteCall> &Writes();

    std::string Describe(long n) const override {
        return "write call " + std::to_string(n) +
               (kind_ == kLasting ? " fails and after it all" : " fails");
    }
    void Arm(long n) const override;
    bool Triggered() const override { return Reached(); }
    void Release() const override { Disarm(); }

  private:
    Kind kind_;
};

// The process ended right before a changing call (creations counted); as a
// Seam, for runs in a child (FaultSteps::in_child): the child is killed with
// SIGKILL before its n-th call, so a child that comes back never reached it.
class KillSeam final : public Seam {
  public:
    // Kills the process with SIGKILL right before its n-th changing call.
    static void KillAt(long n);
    // Stops the process with SIGSTOP right before its n-th changing call (it
    // then holds whatever it holds until SIGCONT).
    static void StopAt(long n);

    std::string Describe(long n) const override {
        return "killed before call " + std::to_string(n);
    }
    void Arm(long n) const override { KillAt(n); }
    bool Triggered() const override { return false; }
    void Release() const override { IoSeam::Disarm(); }
};

}  // namespace hctest
