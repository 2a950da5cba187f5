// SPDX-License-Identifier: MIT
// Saves how the process handles one signal and puts it back at the end of
// the scope. Creating an option table installs a SIGINT handler, and some
// tests install their own: they hold one so that no test leaves it to the
// next.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

namespace hctest {

class SignalGuard {
  public:
    explicit SignalGuard(int signo) : signo_(signo) {
        EXPECT_EQ(sigaction(signo_, nullptr, &saved_), 0) << "signal " << signo_;
    }
    ~SignalGuard() { EXPECT_EQ(sigaction(signo_, &saved_, nullptr), 0) << "signal " << signo_; }
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

  private:
    int signo_;
    struct sigaction saved_ {};
};

}  // namespace hctest
