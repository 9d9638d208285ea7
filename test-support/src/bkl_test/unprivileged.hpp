#pragma once
// Permission faults that hold for root too: the body runs in a child process that has given up
// every privilege (the user and group nobody, no supplementary groups) when the tests run as
// root, and as the current user otherwise. Folders the child must reach have to be open to
// others (0755), as a vault on a shared drive would be.
#include <functional>
#include <optional>
#include <string>

namespace bkl_test {

// The uid and gid the child takes when the tests run as root.
inline constexpr unsigned NOBODY = 65534;

// Runs `body` in the child and returns the text it produced; none when the child could not
// drop its privileges or did not finish normally.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

}  // namespace bkl_test
