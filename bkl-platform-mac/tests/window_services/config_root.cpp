// Points the configuration root at a private folder before any test runs, so the diagnostic
// lines the window services write land there.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

const bool CONFIG_ROOT_SET = [] {
  auto dir = std::filesystem::temp_directory_path() / ("bkl-winsvc-test-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::setenv("BKL_CONFIG_DIR", dir.c_str(), 1);
  return true;
}();

}  // namespace
