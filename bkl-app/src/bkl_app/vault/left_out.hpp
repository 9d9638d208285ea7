#pragma once
// What the vault could not take, said to the user: folders and files a reload had to leave out
// of the board (named once each), and text typed into a sticker whose note is not on the board
// (kept in a file outside the vault and named). Main thread only.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_app/app.hpp"
#include "bkl_core/result.hpp"

namespace bkl_app::left_out {

// Names the folders and files the board's last reload left out that were not named before:
// one line each with the path to standard error and the diagnostic log, and one toast. A linked
// hidden or conflicts folder, which the program does not write through, is named the same way.
void report_scan_problems(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                          const bkl_ui::i18n::I18n& i18n);

// Where text typed into a sticker of a note that is not on the board is kept: "kept" in the
// configuration root, one file per note, the newest text.
std::filesystem::path kept_text_path(const std::filesystem::path& config_root, std::string_view id);
// Writes the text there; the path it went to.
[[nodiscard]] bkl_core::Result<std::filesystem::path> keep_text(const std::filesystem::path& config_root,
                                                                std::string_view id, std::string_view markdown);

// Keeps the text of notes on the board that could not be written at a quit, a vault switch or a
// restart ("exit", "vault-switch", ...): each in a file of its own in "kept" in the configuration
// root (never in the vault, which may be gone or another instance's), each path said on standard
// error and in the log, and recorded for the next start to name on the board.
void keep_unsaved(const app::OpenVault& vault, const Ports& ports, std::string_view occasion,
                  const std::vector<std::string>& ids);
// Names on the board, once, the files the last run kept at its end.
void tell_kept_last_time(const app::BoardHandles& board, const Ports& ports, const bkl_ui::i18n::I18n& i18n);

// The body an editor sent for a note that is not on the board: kept and said once per note
// (log line with the path every time, toast the first time); an ephemeral note's edits are not
// saved by design and are left alone.
void keep_orphan_body(app::OpenVault& vault, const app::Stickers& stickers, const app::BoardHandles& board,
                      const Ports& ports, const bkl_ui::i18n::I18n& i18n, const std::string& id,
                      const std::string& markdown);

}  // namespace bkl_app::left_out
