/*
 * EnvGuard saves each variable's old value before changing it and puts the old values back when it
 * is destroyed. TzGuard sets TZ and calls tzset so that time conversions use the new zone, then
 * restores the old zone.
 */
#include "bkl_test/env.hpp"

#include <cstdlib>
#include <ctime>

namespace bkl_test {

EnvGuard& EnvGuard::set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  // An absent variable is saved as nullopt, so the destructor removes it again rather than setting
  // it empty.
  saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
  return *this;
}

EnvGuard::~EnvGuard() {
  // Restoring in reverse lets the first save win. With A unset, set A=1 and then A=2 saves {none,
  // "1"}, so A is set to 1 and then removed.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

TzGuard::TzGuard(const char* tz) {
  // tzset rereads TZ here and in the destructor, so cached zone data does not outlive the change.
  if (const char* old = std::getenv("TZ")) previous = old;
  ::setenv("TZ", tz, 1);
  ::tzset();
}

TzGuard::~TzGuard() {
  if (previous) {
    ::setenv("TZ", previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace bkl_test
