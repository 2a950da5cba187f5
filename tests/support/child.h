// SPDX-License-Identifier: MIT
// Child processes that run a piece of a test: another program using the
// same files, or a process to be killed. A child reports no error through
// the library's hook and makes no gtest expectation: its result is its exit
// status.
#pragma once

#include <sys/types.h>

#include <functional>

namespace hctest {

// Starts `body` in a child process (standard streams flushed first), which
// exits with what `body` returns. Returns the child's pid, or -1.
pid_t StartChild(const std::function<int()> &body);
// Waits for `pid`: its exit status, 98 when it cannot be waited for, 99
// when it did not exit by itself.
int FinishChild(pid_t pid);
// StartChild, then the child's whole wait status (it may have been killed).
int RunInChild(const std::function<int()> &body);

}  // namespace hctest
