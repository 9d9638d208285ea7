#pragma once
// A test body run in a child process of its own, for faults that must not reach the test process
// (privileges given up, system calls refused): the child sets its fault up, runs the body and
// hands its text back through a pipe.
#include <functional>
#include <optional>
#include <string>

namespace bkl_test {

// Runs `set_up` and then `body` in the child and returns the text the body produced; none when
// `set_up` failed or the child did not finish normally.
std::optional<std::string> run_in_child(const std::function<bool()>& set_up, const std::function<std::string()>& body);

}  // namespace bkl_test
