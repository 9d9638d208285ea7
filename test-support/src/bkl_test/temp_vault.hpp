#pragma once
// A fresh vault folder per test, with helpers to lay out and read back its files, and a note
// file as the store writes it.
#include <string>
#include <string_view>

#include "bkl_test/temp_dir.hpp"

namespace bkl_test {

struct TempVault : TempDir {
  // Writes a file below the vault, creating its folders.
  void write(std::string_view rel, std::string_view text) const;
  // The file's bytes, or "<missing>" when it cannot be read.
  std::string read(std::string_view rel) const;
  // Whether something is at rel, symbolic links not followed.
  bool exists(std::string_view rel) const;
  void mkdir(std::string_view rel) const;
};

// A note file as the store writes it, created at a fixed moment.
std::string note_file(std::string_view id, std::string_view title, std::string_view body = "");

}  // namespace bkl_test
