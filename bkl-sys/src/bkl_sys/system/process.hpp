#pragma once
// Child processes as the system interface starts them: from an argv with an absolute program
// path (never a shell, never a PATH search), standard input from /dev/null, and no descriptor
// of ours beyond 0-2, so a child that outlives us holds none of our files or locks.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bkl_sys/system/platform.hpp"

namespace bkl_sys::system {

// Runs argv and waits, capturing standard output and error. With a time limit the child is
// killed (SIGKILL) once it has run that long and `timed_out` is set.
ToolResult run_process(const std::vector<std::string>& argv,
                       std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// Starts argv in a session of its own without waiting (a thread of ours reaps it); its outputs
// go to /dev/null. The error text when it could not be started.
std::optional<std::string> spawn_detached_process(const std::vector<std::string>& argv);

}  // namespace bkl_sys::system
