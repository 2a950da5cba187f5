// SPDX-License-Identifier: MIT
// Changes to environment variables that last as long as the guard: each
// variable's value before the guard first touched it comes back at its end.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hctest {

class EnvGuard {
  public:
    EnvGuard() = default;
    ~EnvGuard() { Restore(); }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

    // Gives `name` the value `value`; a failure fails the test.
    void Set(const std::string &name, const std::string &value);
    // Removes `name` from the environment.
    void Unset(const std::string &name);
    // Set when `value` is not nullptr, else Unset: for tables where a null
    // entry stands for "not in the environment".
    void SetOrUnset(const std::string &name, const char *value);
    // Puts every variable touched back as it was before the first change
    // (set to its old value, or removed), now rather than at the end, for a
    // caller that must act on the restored environment (tzset after TZ).
    // The guard then holds nothing until the next change.
    void Restore();

  private:
    void Remember(const std::string &name);

    // In the order first touched; one entry per name.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace hctest
