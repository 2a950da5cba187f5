// SPDX-License-Identifier: MIT
#include "tests/support/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

namespace hctest {

// Must run before the variable changes. Only the first call for a name records: with TZ at A, Set
// to B and then C still leaves A to restore.
void EnvGuard::Remember(const std::string &name) {
    const bool known = std::any_of(saved_.begin(), saved_.end(),
                                   [&](const auto &entry) { return entry.first == name; });
    if (known) return;
    const char *old = getenv(name.c_str());
    // The value is copied because a later setenv may invalidate getenv's pointer; nullopt keeps an
    // unset variable apart from an empty one.
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::Set(const std::string &name, const std::string &value) {
    Remember(name);
    EXPECT_EQ(setenv(name.c_str(), value.c_str(), 1), 0) << "cannot set " << name;
}

void EnvGuard::Unset(const std::string &name) {
    Remember(name);
    EXPECT_EQ(unsetenv(name.c_str()), 0) << "cannot unset " << name;
}

void EnvGuard::SetOrUnset(const std::string &name, const char *value) {
    if (value != nullptr) {
        Set(name, value);
    } else {
        Unset(name);
    }
}

void EnvGuard::Restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            EXPECT_EQ(setenv(it->first.c_str(), it->second->c_str(), 1), 0) << it->first;
        } else {
            EXPECT_EQ(unsetenv(it->first.c_str()), 0) << it->first;
        }
    }
    // Emptying the list makes the destructor's own Restore a no-op and lets the next change save a
    // fresh value.
    saved_.clear();
}

}  // namespace hctest
