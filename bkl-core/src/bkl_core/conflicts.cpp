#include "conflicts.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "diag_log.hpp"
#include "fsutil.hpp"
#include "kept.hpp"
#include "md.hpp"
#include "merge.hpp"
#include "utf8.hpp"
#include "vault.hpp"

namespace bkl_core::conflicts {

namespace {

bool ends_with_md(std::string_view name) { return name.size() >= 3 && name.ends_with(".md"); }

// The walk of `collect`; main notes are only listed here. A sub-folder that cannot be listed
// holds no copy we could merge: it is passed over (the vault scan names it), so one locked folder
// never stops the reload of the rest.
[[nodiscard]] Status walk(const fs::path& folder, std::vector<fs::path>& main_paths, std::vector<fs::path>& copies) {
  auto entries = BKL_TRY(fsutil::list_dir(folder));
  for (const auto& e : entries) {
    if (e.name.starts_with('.')) continue;
    fs::path p = folder / e.name;
    if (e.kind == fsutil::DirEntry::Kind::Dir) {
      (void)walk(p, main_paths, copies);
    } else if (e.kind == fsutil::DirEntry::Kind::File && ends_with_md(e.name)) {
      (vault::is_conflict_copy(e.name) ? copies : main_paths).push_back(std::move(p));
    }
  }
  return ok();
}

std::vector<MainNote> read_ids(std::vector<fs::path> paths) {
  std::vector<MainNote> mains;
  for (auto& p : paths) {
    auto text = fsutil::read_utf8(p);
    if (!text) continue;
    auto [note, salvaged] = md::parse_md_lenient_flagged(*text);
    mains.push_back(MainNote{std::move(p), std::move(note.id)});
  }
  return mains;
}

const MainNote* find_main(const std::vector<MainNote>& mains, const std::string& id, const fs::path& copy) {
  const MainNote* anywhere = nullptr;
  for (const auto& m : mains) {
    if (m.id != id) continue;
    if (m.path.parent_path() == copy.parent_path()) return &m;
    if (!anywhere) anywhere = &m;
  }
  return anywhere;
}

std::string stamp_of(const datetime::LocalDateTime& now) {
  auto c = now.civil();
  return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Puts something at the first free "<stamp>_<name>", "<stamp>_<name>.1", ... of the folder:
// `place` puts it at one name, or fails with EEXIST when that name is taken.
template <class Place>
[[nodiscard]] Result<fs::path> place_at_free_name(const fs::path& folder, std::string_view file_name,
                                                  const datetime::LocalDateTime& now, Place&& place) {
  // A link at the archive folder, or at the hidden folder it lives in, leads out of the vault.
  const fs::path parent = folder.parent_path();
  if (fsutil::is_symlink(folder) || (parent.filename() == ".brisklet" && fsutil::is_symlink(parent))) {
    return std::unexpected(Error{fmt::format("linked folder refused: {}", folder.string()), ELOOP});
  }
  // The archive lives in the vault: a vault that went away is never made again to hold it.
  BKL_TRYV(parent.filename() == ".brisklet" ? fsutil::create_dir_under(parent.parent_path(), folder)
                                            : fsutil::create_dir_all(folder));
  const std::string base = stamp_of(now) + "_" + std::string(file_name);
  return fsutil::at_free_name(
      folder, [&](unsigned n) { return n == 0 ? base : fmt::format("{}.{}", base, n); }, place);
}

// Bytes kept in a file of their own at the first free archived name.
[[nodiscard]] Result<fs::path> keep_at_free_name(const fs::path& folder, std::string_view file_name,
                                                 std::string_view bytes, const datetime::LocalDateTime& now) {
  return place_at_free_name(folder, file_name, now, [&](const fs::path& target) { return fsutil::write_new(target, bytes); });
}

// Keeps the main file's bytes before a merge rewrites a file whose header did not read back.
[[nodiscard]] Status archive_bytes(const fs::path& original, std::string_view bytes, const fs::path& folder,
                     const datetime::LocalDateTime& now) {
  std::string name = original.filename().string();
  if (!utf8::is_valid(name)) name = "conflict.md";
  BKL_TRYV(keep_at_free_name(folder, name, bytes, now));
  return ok();
}

// Day number of "YYYYMMDD_..." when it starts with a valid calendar date.
std::optional<int64_t> archived_day(std::string_view name) {
  if (name.size() < 9 || name[8] != '_') return std::nullopt;
  for (int i = 0; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  auto num = [&](int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; ++i) v = v * 10 + (name[i] - '0');
    return v;
  };
  int y = num(0, 4);
  unsigned m = static_cast<unsigned>(num(4, 2));
  unsigned d = static_cast<unsigned>(num(6, 2));
  if (m < 1 || m > 12 || d < 1 || d > datetime::days_in_month(y, m)) return std::nullopt;
  return datetime::days_from_civil(y, m, d);
}

[[nodiscard]] Status purge(const fs::path& folder, const datetime::LocalDateTime& now) {
  auto entries = fsutil::list_dir(folder);
  if (!entries) {
    if (entries.error().os_code == ENOENT) return ok();
    return std::unexpected(entries.error());
  }
  int64_t today = now.local_days();
  for (const auto& e : *entries) {
    if (!utf8::is_valid(e.name)) continue;
    auto day = archived_day(e.name);
    if (!day || today - *day < KEEP_DAYS) continue;
    fs::path p = folder / e.name;
    if (!fsutil::is_file_nofollow(p)) continue;
    if (::unlink(p.c_str()) != 0) return fail_errno();
  }
  return ok();
}

}  // namespace

fs::path conflicts_dir(const fs::path& vault) { return vault / ".brisklet" / "conflicts"; }

Status collect(const fs::path& folder, std::vector<MainNote>& mains, std::vector<fs::path>& copies) {
  std::vector<fs::path> main_paths;
  BKL_TRYV(walk(folder, main_paths, copies));
  // Every reload runs this: reading every note for its id would double the reload's cost, and
  // without a copy there is nothing to merge a note with.
  if (copies.empty()) return ok();
  for (auto& m : read_ids(std::move(main_paths))) mains.push_back(std::move(m));
  return ok();
}

Result<fs::path> archive(const fs::path& copy, const fs::path& folder, const datetime::LocalDateTime& now) {
  std::string name = copy.filename().string();
  if (!utf8::is_valid(name)) name = "conflict.md";
  return place_at_free_name(folder, name, now, [&](const fs::path& target) { return fsutil::move_to_new(copy, target); });
}

Result<ConflictCounts> resolve_conflicts(const fs::path& vault, const clock::Clock& clock) {
  // With the hidden or the conflicts folder a link there is nowhere in the vault to keep the
  // copies: they stay where they are, unmerged (they are no notes), and the app names the link.
  if (vault::linked_hidden_dir(vault)) return ConflictCounts{};
  std::vector<MainNote> mains;
  std::vector<fs::path> copies;
  BKL_TRYV(collect(vault, mains, copies));
  const fs::path folder = conflicts_dir(vault);
  ConflictCounts counts;

  for (const auto& copy : copies) {
    auto now = clock();
    if (auto text = fsutil::read_utf8(copy)) {
      auto [theirs, theirs_salvaged] = md::parse_md_lenient_flagged(*text);
      const MainNote* main = theirs.id.empty() ? nullptr : find_main(mains, theirs.id, copy);
      // A save on the main thread may be writing the same note: the merge reads and writes it
      // as one step, so neither replaces the other's text unseen.
      std::unique_lock<std::mutex> hold;
      if (main) hold = vault::lock_file(main->path);
      auto main_text = main ? fsutil::read_utf8(main->path) : Result<std::string>(fail("no main note"));
      if (main_text) {
        auto [ours, ours_salvaged] = md::parse_md_lenient_flagged(*main_text);
        if (auto merged = merge::merge_notes(ours, theirs)) {
          // A salvaged side carries default stamps and flags; keep the main file as it was.
          if (ours_salvaged || theirs_salvaged) BKL_TRYV(archive_bytes(main->path, *main_text, folder, now));
          BKL_TRYV(vault::atomic_write(main->path, md::to_md(*merged)));
          ++counts.merged;
        }
      }
    }
    BKL_TRYV(archive(copy, folder, now));
    ++counts.archived;
  }

  // A hidden or conflicts folder that is a link (a synced vault may carry one) leads out of
  // the vault: dated files there belong to someone else and are never purged.
  if (fsutil::is_symlink(vault / ".brisklet") || fsutil::is_symlink(folder)) return counts;
  BKL_TRYV(purge(folder, clock()));
  return counts;
}

namespace {

// Keeps a note file's bytes before the program writes over them: in the vault's conflicts
// archive, or, when the archive refuses them (a hidden folder that is a link out of the vault, a
// folder that cannot be made or written), in the configuration root's "kept" folder. The note is
// then written either way: a save must not fail for as long as the archive does.
Result<fs::path> keep_bytes(const fs::path& vault, const fs::path& file, std::string_view bytes,
                            const datetime::LocalDateTime& now) {
  std::string name = file.filename().string();
  if (!utf8::is_valid(name) || !fsutil::is_plain_component(name)) name = "conflict.md";
  if (auto archived = keep_at_free_name(conflicts_dir(vault), name, bytes, now)) return archived;
  return kept::write_new_in(kept::kept_dir(), kept::name_stem(file.stem().string()), bytes, now.unix_secs);
}

}  // namespace

Result<std::optional<fs::path>> keep_salvaged_original(const fs::path& vault, const fs::path& file,
                                                       const datetime::LocalDateTime& now) {
  auto bytes = fsutil::read_regular_nofollow(file);
  if (!bytes) {
    if (bytes.error().os_code == ENOENT) return std::optional<fs::path>();
    return std::unexpected(bytes.error());
  }
  if (!md::parse_md_lenient_flagged(*bytes).second) return std::optional<fs::path>();
  return std::optional<fs::path>(BKL_TRY(keep_bytes(vault, file, *bytes, now)));
}

Result<fs::path> keep_outside_bytes(const fs::path& vault, const fs::path& file, std::string_view bytes,
                                    const datetime::LocalDateTime& now) {
  return keep_bytes(vault, file, bytes, now);
}

Result<std::optional<fs::path>> keep_outside_version(const fs::path& vault, const fs::path& file,
                                                     const datetime::LocalDateTime& now) {
  auto bytes = fsutil::read_regular_nofollow(file);
  if (!bytes) {
    if (bytes.error().os_code == ENOENT) return std::optional<fs::path>();
    return std::unexpected(bytes.error());
  }
  return std::optional<fs::path>(BKL_TRY(keep_bytes(vault, file, *bytes, now)));
}

namespace {

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct LeftWalk {
  const fs::path& vault;
  const datetime::LocalDateTime& now;
  std::vector<fs::path> kept{};

  // `state`: a folder of our own state files (settings, layout, reminders), whose temporaries hold
  // no text of the user's.
  void folder(const fs::path& dir, bool state) {
    auto entries = fsutil::list_dir(dir);
    if (!entries) return;
    for (const auto& e : *entries) {
      const fs::path p = dir / e.name;
      if (e.kind == fsutil::DirEntry::Kind::Dir) {
        // Hidden folders are other programs' (Git's, sync tools'), except our own.
        if (!e.name.starts_with('.')) folder(p, state);
        else if (dir == vault && e.name == ".brisklet") folder(p, true);
        continue;
      }
      if (e.kind == fsutil::DirEntry::Kind::File) file(p, e.name, state && dir.filename() != "conflicts");
    }
  }

  void file(const fs::path& p, const std::string& name, bool state) {
    auto ours = vault::read_tmp_name(name);
    if (!ours || !process_gone(ours->pid)) return;
    auto bytes = fsutil::read_regular_nofollow(p);
    if (!bytes) return;
    const bool text = !state && !ours->stem.starts_with('.') && !bytes->empty();
    if (text) {
      const fs::path note = p.parent_path() / (ours->stem + ".md");
      auto held = fsutil::read_regular_nofollow(note);
      if (!held || *held != *bytes) {
        auto at = keep_bytes(vault, note, *bytes, now);
        if (!at) {
          diag_log::say("error", fmt::format("bkl-core: a temporary file left by an ended run stays: its text could "
                                             "not be kept: {}: {}", p.string(), at.error().text));
          return;
        }
        diag_log::say("warn", fmt::format("bkl-core: a temporary file left by an ended run held text its note does "
                                          "not; kept as \"{}\"", at->string()));
        kept.push_back(*at);
      }
    }
    ::unlink(p.c_str());
  }
};

}  // namespace

Result<std::vector<fs::path>> clear_left_temporaries(const fs::path& vault, const datetime::LocalDateTime& now) {
  BKL_TRYV(fsutil::list_dir(vault));
  LeftWalk walk{vault, now, {}};
  walk.folder(vault, false);
  return std::move(walk.kept);
}

}  // namespace bkl_core::conflicts
