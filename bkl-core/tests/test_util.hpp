#pragma once
// File and time-zone helpers for the state-file tests, beside the shared fixtures.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "test_support.hpp"

namespace bkl_state_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a file, creating its folders.
inline void spit(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One configuration root for the whole test process: the diagnostic log keeps the folder it
// first saw, so a per-test folder would be gone (and re-created) by the next test's degrade line.
inline const fs::path& process_config_dir() {
  static bkl_test::TempDir dir;
  return dir.path;
}

using ScopedTz = bkl_test::TzGuard;

}  // namespace bkl_state_test
