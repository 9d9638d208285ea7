/*
 * Keeps a mutex-guarded map from window title to window number and, once per frame, checks it
 * against the application's live windows. register_title fills the map, while check copies the map
 * under the lock, then calls into Sys without holding it. It looks up each entry by its window
 * number. An entry is dropped if its window is gone or now carries a non-empty title of its own;
 * otherwise a changed or emptied title is written back and counted. Dropped titles are erased in a
 * second locked pass.
 */
#include "bkl_platform_mac/win_identity.hpp"

#include <fmt/core.h>

#include <vector>

#include "bkl_core/diag_log.hpp"

namespace bkl_platform_mac::win_identity {

Registry REGISTRY;

namespace {

constexpr std::string_view STICKY = "bkl-sticky-";

// The note id a sticker title carries, else the whole title.
std::string_view note_id_of(std::string_view title) {
  // The prefix is 11 bytes, so "bkl-sticky-abc" gives "abc" and any other title comes back whole;
  // only the log line uses this.
  if (title.size() > 10 && title.starts_with(STICKY)) return title.substr(STICKY.size());
  return title;
}

}  // namespace

bool register_title(std::string_view title, std::int64_t number, Registry& reg) {
  // A refused title returns false before the lock is taken, leaving the registry untouched.
  if (title.size() < 3 || !title.starts_with("bkl")) return false;
  std::lock_guard lock(reg.mutex);
  // Every service registers every window it touches, every frame: no copy of a known title.
  if (auto it = reg.entries.find(title); it != reg.entries.end()) {
    // The last registration of a title wins: the map keeps one window number per title.
    it->second = number;
  } else {
    reg.entries.emplace(std::string(title), number);
  }
  return true;
}

void register_window(Sys& sys, WinId w, Registry& reg) { register_title(sys.title(w), sys.window_number(w), reg); }

std::size_t check(Sys& sys, Registry& reg) {
  // Off the main thread nothing is checked or dropped and zero is reported.
  if (!sys.is_main_thread()) return 0;
  std::vector<std::pair<std::string, std::int64_t>> entries;
  {
    std::lock_guard lock(reg.mutex);
    // The snapshot lets the Sys calls and logging below run unlocked; titles registered meanwhile
    // wait for the next check.
    entries.assign(reg.entries.begin(), reg.entries.end());
  }
  if (entries.empty()) return 0;

  std::vector<std::string> drop;
  std::size_t restored = 0;
  // Windows are listed once per check and each entry scans them by number, so the cost is entries
  // times windows.
  std::vector<WinId> windows = sys.app_windows();
  for (const auto& [title, number] : entries) {
    std::optional<WinId> found;
    for (WinId w : windows) {
      if (sys.window_number(w) == number) {
        found = w;
        break;
      }
    }
    if (!found) {
      drop.push_back(title);
      continue;
    }
    std::string current = sys.title(*found);
    if (current == title) continue;
    // An empty title or another "bkl" title is put back; any other title means the window renamed
    // itself, so it is dropped and logged every time.
    if (!current.empty() && !current.starts_with("bkl")) {
      drop.push_back(title);
      bkl_core::diag_log::say("warn", fmt::format("[probe] title-drop id={} num={} current='{}' (registry dropped, title-match rebuild expected)",
                            title, number, current));
      continue;
    }
    sys.set_title(*found, title);
    ++restored;
    // Only the log line is rate-limited, through restore_log_last; every restore is counted.
    if (bkl_core::diag_log::throttle_due(reg.restore_log_last, 10)) {
      bkl_core::diag_log::say("warn", fmt::format("[probe] title-restore id={} old='{}' num={} expected='{}'", note_id_of(title), current,
                            number, title));
    }
  }
  if (!drop.empty()) {
    std::lock_guard lock(reg.mutex);
    // Erasing by title also removes an entry that was re-registered under that title since the
    // snapshot.
    for (const auto& t : drop) reg.entries.erase(t);
  }
  return restored;
}

}  // namespace bkl_platform_mac::win_identity
