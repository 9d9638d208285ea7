#pragma once
// What the vault could not take, said to the user: folders and files a reload had to leave out
// of the board (named once each), and text typed into a sticker whose note is not on the board
// (kept in a file outside the vault and named). Main thread only.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_app/app.hpp"
#include "bkl_core/model.hpp"
#include "bkl_core/result.hpp"

namespace bkl_app::left_out {

// Names the folders and files the board's last reload left out that were not named before:
// one line each with the path to standard error and the diagnostic log, and one toast. A linked
// hidden or conflicts folder, which the program does not write through, is named the same way.
void report_scan_problems(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                          const bkl_ui::i18n::I18n& i18n);

// The title a note's text names it by, its id when it has none.
std::string orphan_title(std::string_view id, std::string_view markdown);
// The text of a sticker whose note is not on the board, as the sticker showed it: the whole note
// (title and header as its sticker last showed them, with the body it sent) when the keeper knows
// them, else the body alone, titled by its first line.
struct OrphanText {
  std::string title{};
  std::string bytes{};
};
// The note without its body: what a sticker shows beside the text the editor sends.
bkl_core::model::Note head_of(const bkl_core::model::Note& note);
OrphanText orphan_text(const unsaved_keeper::UnsavedKeeper* keeper, const std::string& id, std::string_view markdown);
// Keeps text typed into a sticker of a note that is not on the board: with the vault's keeper (one
// file per note, written again as the text goes on), or in a new kept file without one.
[[nodiscard]] bkl_core::Result<std::filesystem::path> keep_orphan_text(unsaved_keeper::UnsavedKeeper* keeper,
                                                                       const std::filesystem::path& vault,
                                                                       const std::string& id, const OrphanText& text,
                                                                       int64_t unix_secs);

// What a keeping of unsaved text came to: how many notes' text is in a kept file, and the titles
// of those whose text could be kept nowhere.
struct Unsaved {
  size_t kept{0};
  std::vector<std::string> lost{};
};
// Keeps the text of notes on the board that could not be written at a quit, a vault switch or a
// restart ("exit", "vault-switch", ...): each in a file of its own outside the vault ("kept" in the
// configuration root; where that refuses, the vault's conflicts archive or a folder of the user's
// own), each said with the note's title and the path on standard error and in the log, and
// recorded for the next start to name on the board. A text nothing takes is said to be lost.
Unsaved keep_unsaved(const app::OpenVault& vault, const Ports& ports, std::string_view occasion,
                     const std::vector<std::string>& ids);
// Names on the board, once, the files the last run kept at its end and the notes whose text it
// could not keep.
void tell_kept_last_time(const app::BoardHandles& board, const Ports& ports, const bkl_ui::i18n::I18n& i18n);
// The same at once after a switch of notes folder, for the text the folder left behind could not
// take: said in the toast's place or after the new folder's own words.
void tell_kept_at_switch(const app::BoardHandles& board, const Ports& ports, const bkl_ui::i18n::I18n& i18n);

// The body an editor sent for a note that is not on the board: kept and said once per note
// (log line with the path every time, toast the first time); an ephemeral note's edits are not
// saved by design and are left alone.
void keep_orphan_body(app::OpenVault& vault, const app::Stickers& stickers, const app::BoardHandles& board,
                      const Ports& ports, const bkl_ui::i18n::I18n& i18n, const std::string& id,
                      const std::string& markdown);

}  // namespace bkl_app::left_out
