/*
 * Runs a test body in a child that, under root, drops all supplementary groups and then takes
 * NOBODY as group and user.
 */
#include "bkl_test/unprivileged.hpp"

#include <grp.h>
#include <unistd.h>

#include "bkl_test/in_child.hpp"

namespace bkl_test {

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  const auto drop = [] {
    if (::geteuid() != 0) return true;
    // The group goes before the user, since after the uid changes setresgid is no longer
    // permitted.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
           ::setresuid(NOBODY, NOBODY, NOBODY) == 0;
  };
  return run_in_child(drop, body);
}

}  // namespace bkl_test
