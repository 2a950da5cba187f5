// SPDX-License-Identifier: MIT
#include "tests/support/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "cmn/cmnerror.h"

namespace hctest {

pid_t StartChild(const std::function<int()> &body) {
    // Output still buffered at the fork would exist in both processes and could be written twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        CmnHandleError = nullptr;
        // _exit runs no atexit handlers or static destructors inherited from the parent; only the
        // low 8 bits of the result survive.
        _exit(body());
    }
    return pid;
}

int FinishChild(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 98;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

int RunInChild(const std::function<int()> &body) {
    const pid_t pid = StartChild(body);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

}  // namespace hctest
