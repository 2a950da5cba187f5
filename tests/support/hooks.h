// SPDX-License-Identifier: MIT
// Saves the process-wide reporting state and puts it back at the end of the
// scope: the error and debug hooks, the info handler, the debug level and the
// last reported code. Tests that change any of them hold one, so that no test
// leaves them changed for the next.
#pragma once

#include "cmn/cmnerror.h"
#include "cmn/cmninfo.h"

namespace hctest {

class HookGuard {
  public:
    HookGuard()
        : error_(CmnHandleError),
          debug_(CmnHandleDebug),
          info_(CmnInfoHandle),
          level_(qxdebug),
          errno_(CmnErrno) {}
    ~HookGuard() {
        CmnHandleError = error_;
        CmnHandleDebug = debug_;
        CmnInfoHandle = info_;
        qxdebug = level_;
        CmnErrno = errno_;
    }
    HookGuard(const HookGuard &) = delete;
    HookGuard &operator=(const HookGuard &) = delete;

  private:
    CmnErrorHook error_;
    CmnDebugHook debug_;
    CmnInfoHandler info_;
    int16_t level_;
    ErrorCode errno_;
};

}  // namespace hctest
