// Board state: the lists, which are the sub-folders of the vault root.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "bkl_core/assets.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_ui/state/state_board.hpp"

namespace bkl_ui::state {

namespace {

using bkl_core::fsutil::DirEntry;

constexpr size_t MAX_NAME_CHARS = 40;
constexpr int MAX_NUMBERED = 9999;

std::unexpected<BoardCreateError> board_err(BoardCreateError::Kind kind, bkl_core::Error e = {}) {
  return std::unexpected(BoardCreateError{kind, std::move(e)});
}

// Follows links: a link to a folder is a list too.
bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder at the path itself, not a link to one.
bool is_real_folder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Renames a list's folder without ever replacing what is at the target: EEXIST when it is taken.
// Files move by fsutil::move_to_free_name; a folder cannot fall back to a hard link as they do.
bool rename_noreplace(const fs::path& from, const fs::path& to, int& err) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  err = errno;
  if (err != EINVAL && err != ENOSYS) return false;
  // A file system without the flag: check, then rename (a narrow race, but never a blind one).
  if (bkl_core::fsutil::exists_nofollow(to)) {
    err = EEXIST;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  err = errno;
  return false;
}

// Moves a file into `dir` under its own name or the first free numbered one; the name used.
[[nodiscard]] bkl_core::Result<std::string> move_to_free_name(const fs::path& from, const fs::path& dir, const std::string& name) {
  auto used = BKL_TRY(bkl_core::fsutil::move_to_free_name(from, dir, name, MAX_NUMBERED));
  return used.filename().string();
}

struct MovedFile {
  std::string old_name;
  std::string new_name;
};

// Moves every entry of the list folder that is not a folder into the root (links are moved
// as links, never followed).
[[nodiscard]] bkl_core::Status move_files_to_root(const fs::path& root, const fs::path& list_dir, const std::vector<DirEntry>& entries,
                                    std::vector<MovedFile>& moved) {
  for (const auto& e : entries) {
    if (e.kind == DirEntry::Kind::Dir) continue;
    auto used = BKL_TRY(move_to_free_name(list_dir / e.name, root, e.name));
    moved.push_back(MovedFile{e.name, std::move(used)});
  }
  return bkl_core::ok();
}

// Refuses before anything moves when the list holds folders that could not be removed
// afterwards: a non-empty sub-folder other than the image folder, or an image folder that
// holds folders.
[[nodiscard]] bkl_core::Status check_dissolvable(const fs::path& list_dir, const std::vector<DirEntry>& entries) {
  for (const auto& e : entries) {
    if (e.kind != DirEntry::Kind::Dir) continue;
    auto inner = BKL_TRY(bkl_core::fsutil::list_dir(list_dir / e.name));
    if (e.name == ASSETS_DIR) {
      for (const auto& i : inner) {
        if (i.kind == DirEntry::Kind::Dir) {
          return std::unexpected(bkl_core::Error{fmt::format("board image folder holds a folder: {}", i.name), ENOTEMPTY});
        }
      }
    } else if (!inner.empty()) {
      return std::unexpected(bkl_core::Error{fmt::format("board holds a non-empty folder: {}", e.name), ENOTEMPTY});
    }
  }
  return bkl_core::ok();
}

[[nodiscard]] bkl_core::Status remove_dir(const fs::path& p) {
  if (::rmdir(p.c_str()) != 0) return bkl_core::fail_errno();
  return bkl_core::ok();
}

}  // namespace

std::string BoardCreateError::display() const {
  switch (kind) {
    case TooMany: return fmt::format("列表最多 {} 个", MAX_BOARDS + 1);
    case InvalidName: return "板名非法（空、以 . 开头、含路径字符或超 40 字）";
    case Exists: return "同名板已存在";
    case Io: return error.text;
  }
  return error.text;
}

std::string BoardCreateError::log_text() const {
  switch (kind) {
    case TooMany: return fmt::format("at most {} lists", MAX_BOARDS + 1);
    case InvalidName:
      return "invalid list name (empty, starting with \".\", holding a path character or over 40 characters)";
    case Exists: return "a list of that name exists";
    case Io: return error.text;
  }
  return error.text;
}

bool valid_board_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (!bkl_core::utf8::is_valid(name)) return false;
  size_t chars = 0;
  for (size_t i = 0; i < name.size();) {
    char32_t c = bkl_core::utf8::next(name, i);
    if (++chars > MAX_NAME_CHARS) return false;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    switch (c) {
      case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
        return false;
      default: break;
    }
  }
  return true;
}

Result<std::vector<std::string>> BoardState::boards() const {
  auto entries = BKL_TRY(bkl_core::fsutil::list_dir(vault_root));
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.name.empty() || e.name.front() == '.' || e.name == ASSETS_DIR) continue;
    if (!bkl_core::utf8::is_valid(e.name)) continue;
    // A link to a folder is no list: walks of the vault never follow links.
    if (e.kind == DirEntry::Kind::Dir) out.push_back(e.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<void, BoardCreateError> BoardState::create_board(std::string_view name) {
  ++generation;
  const std::string trimmed(bkl_core::unicode::trim(name));
  // The root's image folder is never a list.
  if (!valid_board_name(trimmed) || trimmed == ASSETS_DIR) return board_err(BoardCreateError::InvalidName);
  const fs::path dir = vault_root / trimmed;
  if (is_folder(dir)) return board_err(BoardCreateError::Exists);
  auto listed = boards();
  if (!listed) return board_err(BoardCreateError::Io, listed.error());
  if (listed->size() >= MAX_BOARDS) return board_err(BoardCreateError::TooMany);
  if (::mkdir(dir.c_str(), 0777) != 0) return board_err(BoardCreateError::Io, bkl_core::Error::io(errno));
  current_board = trimmed;
  return {};
}

std::expected<void, BoardCreateError> BoardState::rename_board(std::string_view old_name, std::string_view new_name) {
  ++generation;
  const std::string old_t(bkl_core::unicode::trim(old_name));
  const std::string new_t(bkl_core::unicode::trim(new_name));
  if (new_t == old_name && old_t == old_name) return {};
  if (old_t.empty() || !bkl_core::fsutil::is_plain_component(old_t) || old_t == ASSETS_DIR ||
      !is_folder(vault_root / old_t)) {
    return board_err(BoardCreateError::InvalidName);
  }
  if (!valid_board_name(new_t) || new_t == ASSETS_DIR) return board_err(BoardCreateError::InvalidName);
  if (is_folder(vault_root / new_t)) return board_err(BoardCreateError::Exists);
  if (auto saved = save_dirty(); !saved) return board_err(BoardCreateError::Io, saved.error());
  int err = 0;
  if (!rename_noreplace(vault_root / old_t, vault_root / new_t, err)) {
    return board_err(BoardCreateError::Io, bkl_core::Error::io(err));
  }
  if (partial) lists_moved_while_partial = true;
  const fs::path old_p(old_t);
  for (auto& [id, rel] : paths_by_id) {
    if (rel.parent_path() == old_p) rel = fs::path(new_t) / rel.filename();
  }
  if (current_board == old_t) current_board = new_t;
  return {};
}

Result<size_t> BoardState::delete_board(std::string_view name) {
  ++generation;
  if (name.empty()) return std::unexpected(bkl_core::Error{"inbox board cannot be deleted", EINVAL});
  const std::string list(name);
  const fs::path list_dir = vault_root / list;
  // Only a list can be dissolved: not a nested path, not the root's image folder, not a link
  // (whose target lies outside the vault's walks).
  if (!bkl_core::fsutil::is_plain_component(list) || list == ASSETS_DIR || !is_real_folder(list_dir)) {
    return std::unexpected(bkl_core::Error{"board not found", ENOENT});
  }
  auto entries = BKL_TRY(bkl_core::fsutil::list_dir(list_dir));
  BKL_TRYV(check_dissolvable(list_dir, entries));
  BKL_TRYV(save_dirty());

  // Files into the root; a name already taken there moves under a free one.
  std::vector<MovedFile> moved;
  if (partial) lists_moved_while_partial = true;
  BKL_TRYV(move_files_to_root(vault_root, list_dir, entries, moved));

  // The list's images join the root's image folder; renamed ones are remembered so the moved
  // notes' references follow them.
  bkl_core::assets::AssetRenames renamed_images;
  const fs::path list_assets = list_dir / ASSETS_DIR;
  if (std::any_of(entries.begin(), entries.end(),
                  [](const DirEntry& e) { return e.kind == DirEntry::Kind::Dir && e.name == ASSETS_DIR; })) {
    const fs::path root_assets = bkl_core::assets::assets_dir_for(vault_root);
    BKL_TRYV(bkl_core::fsutil::create_dir_all(root_assets));
    auto images = BKL_TRY(bkl_core::fsutil::list_dir(list_assets));
    for (const auto& img : images) {
      if (img.kind == DirEntry::Kind::Dir) continue;
      auto used = BKL_TRY(move_to_free_name(list_assets / img.name, root_assets, img.name));
      if (used != img.name) renamed_images.emplace(img.name, used);
    }
    BKL_TRYV(remove_dir(list_assets));
  }

  // Whatever appeared meanwhile: empty folders go, files follow the others.
  auto rest = BKL_TRY(bkl_core::fsutil::list_dir(list_dir));
  for (const auto& e : rest) {
    if (e.kind == DirEntry::Kind::Dir) BKL_TRYV(remove_dir(list_dir / e.name));
  }
  BKL_TRYV(move_files_to_root(vault_root, list_dir, rest, moved));
  BKL_TRYV(remove_dir(list_dir));

  std::vector<fs::path> moved_notes;
  for (const auto& m : moved) {
    if (m.new_name.ends_with(".md")) moved_notes.push_back(vault_root / m.new_name);
  }
  // Each note's references are rewritten once, from all the renames together, so a new name
  // that is another image's old name is never rewritten a second time.
  // A rewritten file stays the version its note was read from when it was before.
  std::vector<std::pair<bkl_core::own_writes::Print, bkl_core::own_writes::Print>> reprinted;
  for (const auto& note_path : renamed_images.empty() ? std::vector<fs::path>{} : moved_notes) {
    auto text = bkl_core::fsutil::read_utf8(note_path);
    if (!text) continue;
    std::string rewritten = bkl_core::assets::rewrite_asset_refs(*text, renamed_images);
    if (rewritten == *text) continue;
    BKL_TRYV(bkl_core::vault::atomic_write(note_path, rewritten));
    reprinted.emplace_back(bkl_core::own_writes::print_of(*text), bkl_core::own_writes::print_of(rewritten));
  }

  // In memory the notes follow their files, under the name each one got, and their bodies
  // take the rewritten image references: a later write must not bring back a reference that
  // now names another image in the root.
  std::unordered_map<std::string, std::string> new_names;
  for (const auto& m : moved) new_names.emplace(m.old_name, m.new_name);
  const fs::path list_p(list);
  for (auto& [id, rel] : paths_by_id) {
    if (rel.parent_path() != list_p) continue;
    auto it = new_names.find(rel.filename().native());
    rel = it != new_names.end() ? fs::path(it->second) : rel.filename();
    if (auto n = notes_by_id.find(id); n != notes_by_id.end()) {
      if (!renamed_images.empty()) n->second.body = bkl_core::assets::rewrite_asset_refs(n->second.body, renamed_images);
    }
    if (auto p = disk_prints.find(id); p != disk_prints.end()) {
      for (const auto& [before, after] : reprinted) {
        if (p->second == before) p->second = after;
      }
    }
  }
  if (current_board == list) current_board.clear();
  return moved.size();
}

}  // namespace bkl_ui::state
