/*
 * Resolves each relative name against the folder TempDir made and reaches it through the core file
 * utilities. Note files are built through the core note model and its Markdown writer.
 */
#include "bkl_test/temp_vault.hpp"

#include <filesystem>

#include "bkl_core/datetime.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/model.hpp"

namespace bkl_test {

namespace fs = std::filesystem;

// The result of `write_plain` is discarded, so a failed write shows only when the test reads the
// file back.
void TempVault::write(std::string_view rel, std::string_view text) const {
  fs::create_directories((path / rel).parent_path());
  (void)bkl_core::fsutil::write_plain(path / rel, text);
}

std::string TempVault::read(std::string_view rel) const {
  auto r = bkl_core::fsutil::read_bytes(path / rel);
  // The marker makes a missing file fail a content expectation with a readable value.
  return r ? *r : std::string("<missing>");
}

bool TempVault::exists(std::string_view rel) const { return bkl_core::fsutil::exists_nofollow(path / rel); }

void TempVault::mkdir(std::string_view rel) const { fs::create_directories(path / rel); }

std::string note_file(std::string_view id, std::string_view title, std::string_view body) {
  // The title becomes the note text's first line, with the body after it.
  std::string text(title);
  text += "\n";
  text += body;
  // A fixed moment keeps the file identical between runs, so tests can compare it whole.
  auto now = bkl_core::datetime::LocalDateTime::from_unix_utc(1'780'000'000);
  return bkl_core::md::to_md(bkl_core::model::Note::create(std::string(id), text, now));
}

}  // namespace bkl_test
