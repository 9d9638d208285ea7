#pragma once
// The import and export worker: a file dialog, then the file work, on a thread of its own
// ("bkl-transfer"); it reports only through external events and clears the dialogs' busy flag
// when it ends. Migrated texts become notes on the main thread through migrate_apply.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bkl_core/clock.hpp"
#include "bkl_ui/state/cell.hpp"
#include "bkl_ui/state/ext.hpp"
#include "bkl_ui/state/state_board.hpp"
#include "bkl_ui/transfer/dialog.hpp"

namespace bkl_ui::transfer_view {

enum class Kind : uint8_t { Export = 0, Import = 1, Migrate = 2 };

// A migration file larger than this is refused, and at most this many notes are made of one.
inline constexpr uint64_t MIGRATE_MAX_BYTES = 10u << 20;
inline constexpr size_t MIGRATE_MAX_ITEMS = 2000;

// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs (in XDG_CONFIG_HOME, else
// ~/.config), else ~/Documents. `home` and `config_home` are the environment's values (null when
// unset).
std::filesystem::path documents_dir_for(const char* home, const char* config_home);
std::filesystem::path user_documents_dir();

struct Worker {
  std::function<dialog::DialogResult(const dialog::DialogRequest&)> show_dialog{dialog::show};
  // The chooser's title: what it is for, in the user's language.
  std::string title{};
  bkl_core::clock::Clock local_now{bkl_core::clock::system_clock()};
  // One line to standard error and the diagnostic log at "error".
  std::function<void(const std::string&)> report_error{};
  // Where an export goes when no chooser can ask the user.
  std::function<std::filesystem::path()> documents_dir{[] { return user_documents_dir(); }};
};

// The worker's body: the dialog, the work, the events, and the busy flag cleared last.
void run(Kind kind, const std::filesystem::path& vault, ext::ExtQueue& queue, std::atomic<bool>& busy,
         const Worker& worker);

// Starts the worker thread with its own references to the queue and the flag.
void request(Kind kind, std::filesystem::path vault, ext::SharedExtQueue queue, state::SharedFlag busy,
             Worker worker = {});

// Creates one inbox note per text, in order; failures are skipped. The number created.
size_t migrate_apply(const std::vector<std::string>& texts, state::Cell<state::BoardState>& board);

// "Brisklet-YYYYmmdd-HHMMSS.zip" at the local time.
std::string default_export_name(const bkl_core::clock::Clock& local_now);

}  // namespace bkl_ui::transfer_view
