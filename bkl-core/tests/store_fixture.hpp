#pragma once
// Fixtures for the tests of search, transfer, snapshots, history and the update files: the
// shared temporary folder and guards, whole-file access, and a one-variable environment guard.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "test_support.hpp"

namespace store_fixture {

namespace fs = std::filesystem;

using bkl_test::TempDir;
using bkl_test::TzGuard;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a file, creating its folders.
inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets (or with none, removes) one environment variable for the scope.
struct EnvGuard {
  bkl_test::EnvGuard guard;
  EnvGuard(const std::string& name, const std::optional<std::string>& value) { guard.set(name, value); }
};

}  // namespace store_fixture
