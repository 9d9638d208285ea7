#pragma once
// Text that cannot reach its note (its saves fail, another instance holds the vault, the note left
// the board) is kept in a file of its own, and that file is written again as the text goes on: one
// file per note for the whole run, so a crash loses no more than when saves work. A keep the file
// no longer takes (its folder made read-only, full or removed) goes down the places again, as the
// first keep did, and the newer file carries the text on. The keep that made the file is recorded
// for the next start to tell; a text that reaches its note after all takes that back. Used by the
// note writer thread and the main thread, under its own lock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "bkl_core/kept.hpp"
#include "bkl_core/model.hpp"
#include "bkl_core/own_writes.hpp"
#include "bkl_core/result.hpp"

namespace bkl_app::unsaved_keeper {

// One keep: where the text is, and whether this call made the file (the first keep of the note,
// or one that had to go to another place).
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
  // The note's kept file of this run, which holds its text as last kept.
  std::optional<std::filesystem::path> file_of(const std::string& id) const;
  // Nothing took the note's newest text: the next start is told it is lost, in one line with the
  // file of this run that holds an earlier text of it, until a later keep takes the text.
  void tell_lost(const std::string& id, std::string_view title);
  // The note as its sticker shows it, without its body (its title and header): text typed into a
  // sticker whose file another program removed is kept as the whole note, named by its title.
  void shown(bkl_core::model::Note head);
  std::optional<bkl_core::model::Note> shown_head(const std::string& id) const;
  // Another instance holds the vault: its archive is no place for kept text, as nothing is
  // written there while it is held.
  void set_vault_held(bool held) { vault_held_.store(held); }

 private:
  struct File {
    bkl_core::kept::Where where{};
    bkl_core::own_writes::Print print{};
    // The line the next start will read of it, once told.
    bkl_core::kept::NextStartLine line{};
    bool told{false};
  };
  // A new file for the note's text, in the first place that takes it; the next start is told of
  // it in place of the file it follows.
  bkl_core::Result<Kept> keep_anew(const std::string& id, std::string_view title, std::string_view bytes,
                                   int64_t unix_secs);
  // The note's text was kept after all: the next start is no longer told it is lost.
  void untell_lost(const std::string& id);
  std::filesystem::path vault_;
  std::atomic<bool> vault_held_{false};
  mutable std::mutex mu_{};
  std::map<std::string, File, std::less<>> files_{};
  std::map<std::string, bkl_core::model::Note, std::less<>> heads_{};
  // The line told for the next start of each note whose newest text nothing took.
  std::map<std::string, bkl_core::kept::NextStartLine, std::less<>> lost_{};
  // The folders that refused a keep of this run: none is trusted with a later one.
  std::set<std::filesystem::path> refused_{};
};

// How keeping a note's text at the end (a quit, a vault switch) went: where it is, or why nothing
// took it and which file of this run holds an earlier text of it.
struct AtEnd {
  std::optional<Kept> kept{};
  std::optional<bkl_core::Error> error{};
  std::optional<std::filesystem::path> earlier{};
};
// Keeps the text with `keeper` (without one, a vault opened for a test, in a new file), and tells
// the next start where it is, or that it is lost, naming the file of an earlier text.
AtEnd keep_at_end(UnsavedKeeper* keeper, const std::filesystem::path& vault, const std::string& id,
                  std::string_view title, std::string_view bytes, int64_t unix_secs);

}  // namespace bkl_app::unsaved_keeper
