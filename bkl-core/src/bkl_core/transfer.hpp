#pragma once
// Moving notes in and out of a vault: the vault as one ZIP archive, Markdown files (with their
// images) copied in from another folder, and pasted text or CSV cut into note texts.
//
// The walks here never follow symbolic links, so a link loop cannot make them run forever and
// a link cannot pull in files from outside the chosen folders.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::transfer {

namespace fs = std::filesystem;

// The step at which a file of an import failed.
enum class FileStep : uint8_t { Read, Write };

struct ImportCounts {
  uint64_t imported{0};  // notes written
  uint64_t images{0};    // image files copied
  uint64_t skipped{0};   // note files not imported
  uint64_t images_failed{0};  // images left out because their names cannot be placed safely
  // Files that could not be read or written; the import goes on with the others. The first one
  // (its path below the source folder), the step it failed at and why, so the user can be told.
  uint64_t failed{0};
  std::string first_failed{};
  FileStep first_step{FileStep::Read};
  Error first_error{};
  bool operator==(const ImportCounts&) const = default;
};

struct ExportCounts {
  uint64_t notes{0};   // note files written into the archive
  uint64_t images{0};  // image files written into the archive
  bool operator==(const ExportCounts&) const = default;
};

// Writes every ".md" file of the vault and every image inside a folder named "assets" below
// the root into a ZIP archive at `output` (Deflate, one UTC time for all entries, no folder
// entries). Returns the number of files written. A failure leaves the partial archive. With
// `unreadable` given, a file or sub-folder that may not be read is left out and its path
// relative to the vault (a folder's with a trailing "/") put there instead of failing.
[[nodiscard]] Result<uint64_t> export_vault_zip(const fs::path& vault, const fs::path& output,
                                                std::vector<std::string>* unreadable = nullptr);
// The same archive, with the notes and the images counted apart.
[[nodiscard]] Result<ExportCounts> export_vault_zip_counted(const fs::path& vault, const fs::path& output,
                                                            std::vector<std::string>* unreadable = nullptr);

// The error text of an import refused because its folder and the vault's overlap.
inline constexpr std::string_view OVERLAPS_VAULT = "the import folder overlaps the notes folder";

// Copies the images of every "assets" folder of `source` into the vault's "assets" folder
// under free names, then writes every note of `source` whose id is set and not yet in the
// vault into the vault folder, with its image references rewritten to the new names. Nothing
// existing is replaced: a clashing note file gets a free name. A source that contains the
// vault or lies inside it is refused. A file that cannot be read or written is counted in
// `failed` and the import goes on; a folder that cannot be walked ends it with an error.
[[nodiscard]] Result<ImportCounts> import_md_files(const fs::path& vault, const fs::path& source);

// Cuts pasted text into note texts: CSV (`csv` true) gives the longest cell of each line after
// the header; plain text gives one text per blank-line-separated paragraph.
std::vector<std::string> parse_migration_text(std::string_view text, bool csv);

// Exposed for tests and for the snapshot writer: whether a walk passes over a name.
bool skipped_name(std::string_view name);

}  // namespace bkl_core::transfer
