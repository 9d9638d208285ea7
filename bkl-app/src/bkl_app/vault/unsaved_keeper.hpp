#pragma once
// Text that cannot reach its note (its saves fail, another instance holds the vault, the note left
// the board) is kept in a file of its own, and that file is written again as the text goes on: one
// file per note for the whole run, so a crash loses no more than when saves work. The first keep
// of a note is recorded for the next start to tell; a text that reaches its note after all takes
// that back. Used by the note writer thread and the main thread, under its own lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bkl_core/kept.hpp"
#include "bkl_core/own_writes.hpp"
#include "bkl_core/result.hpp"

namespace bkl_app::unsaved_keeper {

// One keep: where the text is, and whether this call made the file (the first keep of the note).
struct Kept {
  bkl_core::kept::Where where{};
  bool first{false};
};

class UnsavedKeeper {
 public:
  // `vault`: whose conflicts archive takes the text when "kept" refuses it.
  explicit UnsavedKeeper(std::filesystem::path vault) : vault_(std::move(vault)) {}

  // Keeps the note's text: its file of this run is written again (nothing is written when it
  // already holds these bytes), or a new one is made and recorded for the next start.
  [[nodiscard]] bkl_core::Result<Kept> keep(const std::string& id, std::string_view title, std::string_view bytes,
                                           int64_t unix_secs);
  // The note's text reached its file: the next start need not tell of its kept file.
  void reached_note(const std::string& id);
  // Whether the note has a kept file of this run that the next start will tell of.
  bool holds(const std::string& id) const;

 private:
  struct File {
    bkl_core::kept::Where where{};
    bkl_core::own_writes::Print print{};
    bool told{false};
  };
  std::filesystem::path vault_;
  mutable std::mutex mu_{};
  std::map<std::string, File, std::less<>> files_{};
};

}  // namespace bkl_app::unsaved_keeper
