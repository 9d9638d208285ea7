// The editor writes poisoning and guard lines to the diagnostic log; in tests that log goes to a
// temporary configuration root instead of the user's.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

struct LogSandbox {
  LogSandbox() {
    if (std::getenv("BKL_CONFIG_DIR") != nullptr) return;
    const auto dir = std::filesystem::temp_directory_path() / ("bkl-ntv-session-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("BKL_CONFIG_DIR", dir.c_str(), 0);
  }
};

const LogSandbox SANDBOX;

}  // namespace
