#pragma once
// Guards that change the process environment for the life of a test and restore it afterwards.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bkl_test {

// Sets or unsets variables for the life of the guard, then restores the previous values.
struct EnvGuard {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved{};

  EnvGuard() = default;
  // Sets (or with none, removes) one variable.
  EnvGuard(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  EnvGuard& set(const std::string& name, const std::optional<std::string>& value);
};

// Puts the process in a time zone for the life of the guard, then restores the previous one.
struct TzGuard {
  std::optional<std::string> previous{};

  explicit TzGuard(const char* tz);
  ~TzGuard();
  TzGuard(const TzGuard&) = delete;
  TzGuard& operator=(const TzGuard&) = delete;
};

}  // namespace bkl_test
