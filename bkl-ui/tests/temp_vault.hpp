/*
 * Gives each test its own temporary vault folder on disk and deletes it when the test ends. It
 * also has small helpers that write, read, test and create paths relative to the root. note_file
 * builds the text of a note through the core model and markdown writer, with a fixed creation
 * time, so the same inputs always give the same file text.
 */
#pragma once
// A fresh vault folder per test, removed afterwards, with small helpers to lay out files.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/model.hpp"

namespace bkl_ui::testing {

namespace fs = std::filesystem;

struct TempVault {
  fs::path root;

  TempVault() {
    std::string tmpl = (fs::temp_directory_path() / "bkl-ui-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the buffer must be
    // writable and the name is unique for each test.
    root = ::mkdtemp(tmpl.data());
  }
  ~TempVault() {
    std::error_code ec;
    // Gives the owner full rights on the root again before removal, in case a test took them away.
    // Both calls report errors through ec, so the destructor never throws.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  TempVault(const TempVault&) = delete;
  TempVault& operator=(const TempVault&) = delete;

  fs::path operator/(std::string_view rel) const { return root / rel; }

  void write(std::string_view rel, std::string_view text) const {
    // Parent folders are created first, so a nested relative path can be written in a single call;
    // the result of the write itself is ignored.
    fs::create_directories((root / rel).parent_path());
    (void)bkl_core::fsutil::write_plain(root / rel, text);
  }
  std::string read(std::string_view rel) const {
    auto r = bkl_core::fsutil::read_bytes(root / rel);
    // A file that can't be read gives the marker text "<missing>" instead of an error, so a test
    // can compare it directly.
    return r ? *r : std::string("<missing>");
  }
  bool exists(std::string_view rel) const { return bkl_core::fsutil::exists_nofollow(root / rel); }
  void mkdir(std::string_view rel) const { fs::create_directories(root / rel); }
};

// A note file as the store writes it.
inline std::string note_file(std::string_view id, std::string_view title, std::string_view body = "") {
  std::string text(title);
  text += "\n";
  text += body;
  // A fixed instant instead of the clock keeps the note's timestamps the same on every run.
  auto now = bkl_core::datetime::LocalDateTime::from_unix_utc(1'780'000'000);
  return bkl_core::md::to_md(bkl_core::model::Note::create(std::string(id), text, now));
}

}  // namespace bkl_ui::testing
