#pragma once
// A fresh temporary folder per test, removed with everything in it afterwards, and whole-file
// access for laying out and checking its contents.
#include <filesystem>
#include <string>
#include <string_view>

namespace bkl_test {

struct TempDir {
  std::filesystem::path path{};

  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path / rel; }
};

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// Writes a file, creating its folders.
void write_file(const std::filesystem::path& p, std::string_view bytes);

}  // namespace bkl_test
