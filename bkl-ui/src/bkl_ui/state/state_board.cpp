// Board state: reading, field changes, writing, notes on disk and the reload.
#include "bkl_ui/state/state_board.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/core.h>

#include "bkl_core/conflicts.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/kept.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/minimd.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_core/tasks_compat.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_ui::state {

namespace {

// New ids come from a clock and a counter; a clash with a note already in the board is only
// possible with ids from files, and is drawn again.
constexpr int ID_DRAWS = 1000;

Note* find(BoardState& b, std::string_view id) {
  auto it = b.notes_by_id.find(std::string(id));
  return it == b.notes_by_id.end() ? nullptr : &it->second;
}

bkl_core::Error invalid_input(std::string text) { return bkl_core::Error{std::move(text), EINVAL}; }

}  // namespace

BoardState BoardState::create(fs::path vault_root, bkl_core::clock::Clock clock) {
  BoardState b;
  b.vault_root = std::move(vault_root);
  b.clock = std::move(clock);
  b.filename_date_prefix = bkl_core::settings::Settings::load(b.vault_root).filename_date_prefix;
  return b;
}

const Note* BoardState::get(std::string_view id) const {
  auto it = notes_by_id.find(std::string(id));
  return it == notes_by_id.end() ? nullptr : &it->second;
}

Note* BoardState::get(std::string_view id) { return find(*this, id); }

std::optional<fs::path> BoardState::path_of(std::string_view id) const {
  auto it = paths_by_id.find(std::string(id));
  if (it == paths_by_id.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> BoardState::board_of(std::string_view id) const {
  auto it = paths_by_id.find(std::string(id));
  if (it == paths_by_id.end()) return std::nullopt;
  return bkl_core::utf8::lossy(it->second.parent_path().native());
}

std::vector<std::string> BoardState::take_dirty() {
  std::vector<std::string> out(dirty.begin(), dirty.end());
  unsaved.insert(dirty.begin(), dirty.end());
  dirty.clear();
  return out;
}

void BoardState::mark_written(std::string_view id) {
  if (auto it = unsaved.find(std::string(id)); it != unsaved.end()) unsaved.erase(it);
  // The file now holds a sound header written from memory: what a reload would read back, and
  // our own write is not read back.
  if (parse_failed.erase(std::string(id)) > 0) ++generation;
}

void BoardState::toggle_done(std::string_view id) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  if (n->done) {
    n->done.reset();
  } else {
    n->done = clock();
  }
  n->touch_done(clock);
  dirty.insert(n->id);
}

void BoardState::set_pinned(std::string_view id, bool pinned) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  n->pinned = pinned;
  dirty.insert(n->id);
}

void BoardState::set_follow_spaces(std::string_view id, bool follow) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  n->follow_spaces = follow;
  dirty.insert(n->id);
}

void BoardState::set_color(std::string_view id, std::optional<std::string> color) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  n->color = std::move(color);
  dirty.insert(n->id);
}

bool BoardState::set_body(std::string_view id, std::string body) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return false;
  // The editor's text has no line feed after its last line; the file keeps the one it ended with.
  if (!body.empty() && !body.ends_with('\n') && n->body.ends_with('\n')) body += '\n';
  // The editor's lines end in LF; a file whose lines end in CR LF keeps them so.
  if (n->crlf) body = bkl_core::md::crlf_lines(body);
  if (outside_unseen.erase(n->id) && body != n->body) keep_on_write.insert(n->id);
  n->body = std::move(body);
  n->touch_body(clock);
  dirty.insert(n->id);
  return true;
}

void BoardState::set_due(std::string_view id, std::optional<bkl_core::datetime::LocalDateTime> due) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  n->due = due;
  n->touch_due(clock);
  n->title = bkl_core::tasks_compat::apply_tasks_markers(n->title, n->due, n->repeat);
  n->touch_title(clock);
  dirty.insert(n->id);
}

void BoardState::set_repeat(std::string_view id, std::optional<std::string> rule) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  n->repeat = std::move(rule);
  n->title = bkl_core::tasks_compat::apply_tasks_markers(n->title, n->due, n->repeat);
  n->touch_title(clock);
  dirty.insert(n->id);
}

void BoardState::flip_check(std::string_view id, size_t index) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  auto body = bkl_core::minimd::flip_body_checkbox(n->body, index);
  if (!body) return;
  n->body = std::move(*body);
  n->touch_body(clock);
  dirty.insert(n->id);
}

void BoardState::notify_title_edited(std::string_view id) {
  ++generation;
  Note* n = find(*this, id);
  if (!n) return;
  n->touch_title(clock);
  dirty.insert(n->id);
}

std::optional<NoteWrite> BoardState::take_note_write(std::string_view id) const {
  const Note* n = get(id);
  auto path = path_of(id);
  if (!n || !path) return std::nullopt;
  NoteWrite w;
  w.id = n->id;
  w.note = *n;
  w.vault_root = vault_root;
  w.rel = *path;
  w.bytes = bkl_core::md::to_md(*n);
  if (auto known = disk_prints.find(n->id); known != disk_prints.end()) w.known = known->second;
  w.keep_outside = keep_on_write.contains(n->id);
  w.salvage = parse_failed.contains(n->id);
  w.clock = clock;
  w.own_writes = own_writes;
  return w;
}

namespace {

// The error a save fails with while another program's version of the note can be kept nowhere:
// the save waits, and says why, rather than write over that version.
bkl_core::Error theirs_not_kept(const bkl_core::Error& why) {
  return bkl_core::Error{fmt::format("a version written by another program could not be kept: {}", why.text),
                         why.os_code};
}

// Puts another program's version, which our save replaced and nothing could keep, back at the
// note's path; the error the save then fails with.
bkl_core::Error put_theirs_back(const fs::path& file, const NoteWrite& w, const std::string& theirs,
                                const bkl_core::Error& why) {
  auto back = bkl_core::vault::atomic_replace(file, theirs);
  if (!back) {
    bkl_core::diag_log::say("error", fmt::format("bkl-ui: a version of {} written by another program could not be "
                                                 "kept nor put back: {}",
                                                 w.rel.generic_string(), back.error().text));
  }
  return theirs_not_kept(why);
}

}  // namespace

NoteWriteRun run_note_write(const NoteWrite& w) {
  const fs::path file = w.vault_root / w.rel;
  NoteWriteRun out;
  // The conflict merge on the scan worker reads and rewrites notes too: one of us at a time.
  auto hold = bkl_core::vault::lock_file(file);
  // A note read from a damaged header keeps only its title and body: the file's own bytes go
  // to the conflicts archive before the first write replaces them.
  if (w.salvage) {
    auto kept = bkl_core::conflicts::keep_salvaged_original(w.vault_root, file, w.clock());
    if (!kept) {
      out.status = std::unexpected(kept.error());
      return out;
    }
    // Kept in the vault's archive as always, the user is not troubled; kept outside the vault
    // (its archive refused them), the user is told where.
    if (*kept && (*kept)->parent_path() == bkl_core::kept::kept_dir()) {
      out.kept = **kept;
      out.why = OutsideKept::Why::Damaged;
    }
  }
  // The version the look below found, when it was kept or was our own.
  std::optional<bkl_core::own_writes::Print> looked;
  if (!w.salvage && (w.known || w.keep_outside)) {
    // Another program wrote the file after our last read or write (often while the user was
    // typing, before the watcher's reload came), or its change was read but the text now
    // written was made without it: its text goes to the archive, not away.
    auto now = bkl_core::fsutil::read_regular_nofollow(file);
    const bool changed = w.known && now && bkl_core::own_writes::print_of(*now) != *w.known;
    if (now && (changed || w.keep_outside)) {
      auto kept = bkl_core::conflicts::keep_outside_bytes(w.vault_root, file, *now, w.clock());
      if (!kept) {
        out.status = std::unexpected(theirs_not_kept(kept.error()));
        return out;
      }
      out.kept = *kept;
    }
    if (now) looked = bkl_core::own_writes::print_of(*now);
  }
  // Recorded before the file changes, so the watcher never takes our own write for another
  // program's.
  if (w.own_writes) w.own_writes->record(w.rel.generic_string(), w.bytes);
  // A sync tool may rename its version in after the look and before our rename: the exchange
  // hands back what our rename replaced, and a version that is neither the one the look found
  // nor our own last write is kept too.
  auto replaced = bkl_core::vault::atomic_replace(file, w.bytes);
  if (!replaced) {
    out.status = std::unexpected(replaced.error());
    return out;
  }
  out.landed_order = bkl_core::own_writes::next_order();
  if (*replaced && (w.known || looked)) {
    const auto print = bkl_core::own_writes::print_of(**replaced);
    if (print != w.known && print != looked) {
      auto kept = bkl_core::conflicts::keep_outside_bytes(w.vault_root, file, **replaced, w.clock());
      if (kept) {
        // Both kept versions lie side by side in the archive; the user is told of one.
        if (!out.kept) out.kept = *kept;
      } else {
        // Nowhere takes the version our rename replaced: it goes back in place of ours and the
        // save fails, to be tried again (the look then finds it) until it can be kept.
        out.status = std::unexpected(put_theirs_back(file, w, **replaced, kept.error()));
      }
    }
  }
  return out;
}

bool BoardState::note_write_landed(const NoteWrite& w, const NoteWriteRun& run) {
  if (run.kept) outside_kept.push_back(OutsideKept{w.id, w.note.title, *run.kept, run.why});
  if (!run.status) return true;
  auto path = path_of(w.id);
  if (!get(w.id) || !path || *path != w.rel) return false;
  disk_prints.insert_or_assign(w.id, bkl_core::own_writes::print_of(w.bytes));
  landed_orders.insert_or_assign(w.id, run.landed_order);
  keep_on_write.erase(w.id);
  parse_failed.erase(w.id);
  return true;
}

Status BoardState::write_note_now(std::string_view id) {
  auto w = take_note_write(id);
  if (!w) return bkl_core::ok();
  const NoteWriteRun run = run_note_write(*w);
  (void)note_write_landed(*w, run);
  return run.status;
}

Status BoardState::save_dirty() {
  std::vector<std::string> ids(dirty.begin(), dirty.end());
  std::sort(ids.begin(), ids.end());
  for (const auto& id : ids) {
    BKL_TRYV(write_note_now(id));
    dirty.erase(id);
    mark_written(id);
  }
  return bkl_core::ok();
}

Result<std::string> BoardState::create_note_on(std::string_view board, std::string_view text, NewFile file) {
  ++generation;
  // A list is one folder directly in the root; anything else would put the note outside it.
  if (!board.empty() && (!bkl_core::fsutil::is_plain_component(board) || board == ASSETS_DIR)) {
    return std::unexpected(invalid_input("invalid list name"));
  }
  auto drawn = bkl_core::model::new_id_unused(
      [&](std::string_view id) { return notes_by_id.contains(std::string(id)); }, id_source, ID_DRAWS);
  if (!drawn) return std::unexpected(invalid_input("no free note id"));
  const std::string id = std::move(*drawn);
  const auto now = clock();
  Note note = Note::create(id, std::string(text), now);

  // The list's folder may have vanished since it was chosen; it is made again either way. The
  // notes folder itself never is: without it the note waits in memory with the other changes,
  // written once the folder is back (or its text kept at quit).
  const fs::path folder = board.empty() ? vault_root : vault_root / fs::path(board);
  std::error_code ec;
  const bool root_here = fs::exists(vault_root, ec) || ec;
  const bool write_now = root_here && file == NewFile::WriteNow;
  if (write_now) BKL_TRYV(bkl_core::fsutil::create_dir_all(folder));

  // The title's own name, else (when a file has it) the title with the id; a dated name carries
  // the id already. The name is taken by the write itself, so a file that another program makes
  // under it meanwhile is never replaced.
  std::vector<std::string> names;
  if (filename_date_prefix) {
    const auto c = now.civil();
    names.push_back(
        bkl_core::vault::note_filename(note, int32_t(c.year), c.month, c.day, bkl_core::vault::DatePrefix::Yes));
  } else {
    const std::string stem = bkl_core::vault::sanitize_title(note);
    names = {stem + ".md", stem + "." + id + ".md"};
  }
  const std::string bytes = bkl_core::md::to_md(note);
  std::string name = names.front();
  if (write_now) {
    const fs::path written = BKL_TRY(bkl_core::fsutil::at_free_name(
        folder, [&](unsigned n) { return names[n]; },
        [&](const fs::path& target) { return bkl_core::vault::atomic_write_new(target, bytes); },
        unsigned(names.size())));
    name = written.filename().string();
  } else if (names.size() > 1 && bkl_core::fsutil::exists_nofollow(folder / name)) {
    name = names[1];
  }
  const fs::path rel = board.empty() ? fs::path(name) : fs::path(board) / name;
  if (write_now) {
    if (own_writes) own_writes->record(rel.generic_string(), bytes);
    disk_prints.insert_or_assign(id, bkl_core::own_writes::print_of(bytes));
  } else {
    // A file of that name may be in the folder when it comes back: it is kept before ours
    // replaces it.
    dirty.insert(id);
    keep_on_write.insert(id);
  }

  paths_by_id[id] = rel;
  notes_by_id[id] = std::move(note);
  return id;
}

Result<std::string> BoardState::create_note(std::string_view text, NewFile file) {
  return create_note_on(current_board, text, file);
}

Status BoardState::delete_note(std::string_view id) {
  ++generation;
  const std::string key(id);
  if (auto it = paths_by_id.find(key); it != paths_by_id.end()) {
    std::error_code ec;
    fs::remove(vault_root / it->second, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return bkl_core::fail_errno(ec.value());
  }
  notes_by_id.erase(key);
  paths_by_id.erase(key);
  disk_prints.erase(key);
  landed_orders.erase(key);
  outside_unseen.erase(key);
  keep_on_write.erase(key);
  dirty.erase(key);
  unsaved.erase(key);
  parse_failed.erase(key);
  if (partial) removed_while_partial.insert(key);
  return bkl_core::ok();
}

void BoardState::set_current_board(std::string_view name) {
  ++generation;
  if (name.empty()) {
    current_board.clear();
    return;
  }
  if (!bkl_core::fsutil::is_plain_component(name) || name == ASSETS_DIR) return;
  std::error_code ec;
  if (fs::is_directory(vault_root / fs::path(name), ec)) current_board = std::string(name);
}

Result<VaultScan> scan_whole_vault(const fs::path& root, const bkl_core::clock::Clock& clock) {
  BKL_TRYV(bkl_core::conflicts::resolve_conflicts(root, clock));
  VaultScan scan;
  scan.notes = BKL_TRY(bkl_core::vault::scan_vault(root, &scan.problems));
  return scan;
}

Status BoardState::reload() {
  ++generation;
  auto scan = BKL_TRY(scan_whole_vault(vault_root, clock));
  // A reload is asked for by the caller: a board that was partial is whole after it.
  lists_moved_while_partial = false;
  (void)merge_scan(std::move(scan));
  return bkl_core::ok();
}

void BoardState::preload(std::vector<bkl_core::vault::ScannedNote> found) {
  ++generation;
  partial = true;
  for (auto& s : found) {
    const std::string id = s.note.id;
    if (id.empty() || notes_by_id.contains(id)) continue;
    paths_by_id[id] = std::move(s.rel_path);
    if (s.lenient) parse_failed.insert(id);
    disk_prints.insert_or_assign(id, s.disk);
    notes_by_id[id] = std::move(s.note);
  }
}

bool BoardState::read_before_landing(const std::string& id, const bkl_core::vault::ScannedNote& s) const {
  auto it = landed_orders.find(id);
  return s.read_order != 0 && it != landed_orders.end() && s.read_order < it->second;
}

bool BoardState::merge_scan(VaultScan scan) {
  if (partial && lists_moved_while_partial) {
    lists_moved_while_partial = false;
    return false;
  }
  ++generation;
  std::unordered_map<std::string, Note> notes;
  std::unordered_map<std::string, fs::path> paths;
  std::unordered_set<std::string> failed;
  std::unordered_map<std::string, bkl_core::own_writes::Print> prints;
  // A note kept from memory keeps the print of the version it came from: the file the scan read
  // may hold an outside change that its next save must not replace in silence.
  auto keep_print = [&](const std::string& id) {
    if (auto it = disk_prints.find(id); it != disk_prints.end()) prints.insert_or_assign(id, it->second);
  };
  // On a partial board what is in memory (read from its own file, made or changed since) is as
  // new as the scan or newer; the file a memory note holds is not taken a second time under a
  // substitute identifier.
  std::unordered_set<std::string> held_paths;
  if (partial) {
    std::unordered_map<std::string, std::string> scanned_at;
    for (const auto& s : scan.notes) scanned_at.emplace(s.note.id, s.rel_path.generic_string());
    for (auto& [id, n] : notes_by_id) {
      const fs::path& rel = paths_by_id[id];
      // The scan gave the identifier to another file (two files carried it): a note not changed
      // in memory takes the scan's word, as a reload would.
      auto at = scanned_at.find(id);
      if (at != scanned_at.end() && at->second != rel.generic_string() && !dirty.contains(id) && !unsaved.contains(id)) {
        continue;
      }
      held_paths.insert(rel.generic_string());
      paths[id] = rel;
      if (parse_failed.contains(id)) failed.insert(id);
      keep_print(id);
      notes[id] = std::move(n);
    }
  }
  for (auto& s : scan.notes) {
    const std::string id = s.note.id;
    if (partial && (notes.contains(id) || removed_while_partial.contains(id) ||
                    held_paths.contains(s.rel_path.generic_string()))) {
      continue;
    }
    paths[id] = std::move(s.rel_path);
    auto mem = notes_by_id.find(id);
    if ((dirty.contains(id) || unsaved.contains(id) || read_before_landing(id, s)) && mem != notes_by_id.end()) {
      // Still changed in memory: the in-memory note wins until it is written; and over a file
      // read before our write of it landed.
      notes[id] = std::move(mem->second);
      keep_print(id);
      continue;
    }
    if (s.lenient) failed.insert(id);
    prints.insert_or_assign(id, s.disk);
    if (mem != notes_by_id.end() && mem->second.body != s.note.body) outside_unseen.insert(id);
    notes[id] = std::move(s.note);
  }
  // A note made while the notes folder was away has no file yet: it stays until it is written.
  for (auto& [id, n] : notes_by_id) {
    if (notes.contains(id) || disk_prints.contains(id) || !(dirty.contains(id) || unsaved.contains(id))) continue;
    auto path = paths_by_id.find(id);
    if (path == paths_by_id.end()) continue;
    paths[id] = path->second;
    notes[id] = std::move(n);
  }
  notes_by_id = std::move(notes);
  paths_by_id = std::move(paths);
  disk_prints = std::move(prints);
  std::erase_if(landed_orders, [&](const auto& kv) { return !notes_by_id.contains(kv.first); });
  parse_failed = std::move(failed);
  scan_problems = std::move(scan.problems);
  std::erase_if(dirty, [&](const std::string& id) { return !paths_by_id.contains(id); });
  std::erase_if(unsaved, [&](const std::string& id) { return !paths_by_id.contains(id); });
  partial = false;
  removed_while_partial.clear();

  if (!current_board.empty()) {
    std::error_code ec;
    if (!fs::is_directory(vault_root / fs::path(current_board), ec)) current_board.clear();
  }
  return true;
}

bool BoardState::apply_path_changes(const std::vector<bkl_core::watch::PathChange>& changes) {
  ++generation;
  std::unordered_map<std::string, std::string> id_at;  // relative path -> id, for the changed paths only
  for (const auto& c : changes) id_at.emplace(c.rel, std::string());
  for (const auto& [id, rel] : paths_by_id) {
    if (auto it = id_at.find(rel.generic_string()); it != id_at.end()) it->second = id;
  }
  // Checked before anything changes, so a refusal leaves the board as it was. A note moved
  // between two changed paths leaves one and arrives at the other in the same burst.
  for (const auto& c : changes) {
    if (!c.note) continue;
    const std::string& id = c.note->note.id;
    if (id.empty()) return false;
    auto held = paths_by_id.find(id);
    if (held == paths_by_id.end()) continue;
    const std::string holder = held->second.generic_string();
    if (holder != c.rel && !id_at.contains(holder)) return false;
    // The other changed path must give the identifier up.
    if (holder != c.rel) {
      for (const auto& other : changes) {
        if (other.rel == holder && other.note && other.note->note.id == id) return false;
      }
    }
  }
  auto forget = [&](const std::string& id) {
    notes_by_id.erase(id);
    paths_by_id.erase(id);
    disk_prints.erase(id);
    landed_orders.erase(id);
    outside_unseen.erase(id);
    keep_on_write.erase(id);
    dirty.erase(id);
    unsaved.erase(id);
    parse_failed.erase(id);
  };
  for (const auto& c : changes) {
    const std::string& old = id_at[c.rel];
    if (old.empty()) continue;
    if (!c.note || c.note->note.id != old) {
      // A note whose file went keeps nothing in memory, as the whole reload would.
      if (paths_by_id.contains(old) && paths_by_id[old].generic_string() == c.rel) forget(old);
    }
  }
  for (const auto& c : changes) {
    if (!c.note) continue;
    const std::string& id = c.note->note.id;
    paths_by_id[id] = fs::path(c.rel);
    auto mem = notes_by_id.find(id);
    if ((dirty.contains(id) || unsaved.contains(id) || read_before_landing(id, *c.note)) && mem != notes_by_id.end()) {
      continue;
    }
    if (c.note->lenient) {
      parse_failed.insert(id);
    } else {
      parse_failed.erase(id);
    }
    disk_prints.insert_or_assign(id, c.note->disk);
    if (mem != notes_by_id.end() && mem->second.body != c.note->note.body) outside_unseen.insert(id);
    notes_by_id.insert_or_assign(id, c.note->note);
  }
  return true;
}

void BoardState::refresh_filename_opts() {
  filename_date_prefix = bkl_core::settings::Settings::load(vault_root).filename_date_prefix;
}

}  // namespace bkl_ui::state
