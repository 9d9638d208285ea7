#pragma once
// Opening and closing the notes folder the application works on. Start-up opens one vault and
// hands it over; a switch closes the old one, opens the new one and hands that over. Both run
// the same three steps, so what a vault brings (board, write pipeline, settings, layout,
// watcher, reminders, lock) and what it leaves behind are the same on either road.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_app/app.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_core/single.hpp"

namespace bkl_app::open_vault {

// The occasion of a vault switch: its watcher is restarted, and its failed reads say "after switch".
inline constexpr std::string_view SWITCH_OCCASION = "restart";

struct OpenRequest {
  std::filesystem::path root{};
  // Why the folder cannot be reached; it is then shown as lost and never read or watched.
  std::optional<std::string> unreachable{};
  std::optional<bkl_core::single::VaultLock> lock{};
  // Reads every note before returning; otherwise the board starts empty and partial, and the
  // caller has the whole vault read on a worker.
  bool read_whole{true};
  // Words for the log lines that tell a failed read or watch at this moment: "start", or
  // SWITCH_OCCASION for a vault switch.
  std::string_view occasion{"start"};
  // The application's board cell, through which the vault's note writer reaches the board.
  app::SharedBoardCell board_cell{};
};

// A vault opened and not yet handed to the application, with what the application takes from it.
struct Opened {
  app::OpenVault vault{};
  bkl_core::settings::Settings settings{};
  std::vector<bkl_core::layout::StickyLayout> stickers{};
  // The layout file did not read whole: it is left as it is until a sticker changes.
  bool layout_damaged{false};
  // The whole board was read (none was asked for, or the read failed).
  bool read{false};
};

// Opens the vault: the board (read whole or left for a worker), its write pipeline, the
// reminder state, the watcher, the layout and the settings. A failed part is reported and
// degrades to its empty form; a vault that could not be read is marked lost.
Opened open(OpenRequest request, const Ports& ports);

// Applies the vault's settings to the application's cells and to the settings window, if open.
void apply_settings(app::App& app, const bkl_core::settings::Settings& s);

// Makes the opened vault the application's: its board put into the board cell (the note writer
// and the editors' hooks reach it from then on), its settings applied, its stickers placed as the
// layout left them and the banner showing its health.
void adopt(app::App& app, Opened opened);

// Settles the open vault before another takes its place: the editors' last text and every
// changed note written into it, reminder state and layout saved there, its watcher stopped, and
// every cell keyed by note id emptied, so a note of the next vault with the same id inherits
// nothing.
void close(app::App& app, std::string_view occasion);

}  // namespace bkl_app::open_vault
