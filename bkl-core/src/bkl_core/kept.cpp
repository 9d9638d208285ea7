#include "kept.hpp"

#include <fmt/core.h>

#include <cstdlib>
#include <optional>

#include "fsutil.hpp"
#include "probes.hpp"
#include "vault.hpp"

namespace bkl_core::kept {

namespace {

// The hidden list of lines for the next start to say, in each folder that keeps text; the
// configuration root's own when no such folder takes it.
constexpr std::string_view NEXT_START_LIST = ".untold";
constexpr std::string_view ROOT_NEXT_START_LIST = ".kept-untold";
// A line of a note whose text is lost starts with this; any other line is a kept file's path.
constexpr std::string_view LOST_MARK = "lost\t";

// An absolute folder from the environment, else one below the home folder.
std::optional<fs::path> xdg_dir(const char* var, const char* below_home) {
  if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / below_home;
  return std::nullopt;
}

std::vector<fs::path> next_start_lists() {
  std::vector<fs::path> lists{kept_dir() / NEXT_START_LIST};
  for (const auto& dir : own_dirs()) lists.push_back(dir / NEXT_START_LIST);
  // Where no folder of kept text takes a line (the text was lost because none did), the
  // configuration root itself may still.
  lists.push_back(probes::config::root() / ROOT_NEXT_START_LIST);
  return lists;
}

std::string line_of(const NextStartLine& line) {
  std::string text = line.text;
  // One entry a line: a title from a synced file may hold a line break.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line.what == Told::Lost ? std::string(LOST_MARK) + text : text;
}

}  // namespace

fs::path kept_dir() { return probes::config::root() / "kept"; }

std::vector<fs::path> own_dirs() {
  std::vector<fs::path> dirs;
  if (auto state = xdg_dir("XDG_STATE_HOME", ".local/state")) dirs.push_back(*state / "brisklet" / "kept");
  if (auto cache = xdg_dir("XDG_CACHE_HOME", ".cache")) dirs.push_back(*cache / "brisklet" / "kept");
  return dirs;
}

std::string name_stem(std::string_view title) {
  std::string stem = vault::name_stem_of(title);
  return stem.empty() ? std::string("note") : stem;
}

Result<fs::path> write_new_in(const fs::path& dir, std::string_view stem, std::string_view bytes, int64_t unix_secs) {
  BKL_TRYV(fsutil::create_dir_all(dir));
  const std::string base = fmt::format("{}-{}", stem, unix_secs);
  return fsutil::at_free_name(
      dir, [&](unsigned n) { return n == 0 ? base + ".md" : fmt::format("{}.{}.md", base, n); },
      [&](const fs::path& target) { return fsutil::write_new(target, bytes, 0600); });
}

Result<Where> keep_text(const fs::path& vault, std::string_view title, std::string_view bytes, int64_t unix_secs) {
  const std::string stem = name_stem(title);
  auto kept = write_new_in(kept_dir(), stem, bytes, unix_secs);
  if (kept) return Where{*kept, Place::Kept};
  if (!vault.empty()) {
    // The archive folder is the vault's own: made only inside a vault that is there, never
    // through a link.
    if (auto archive = vault::hidden_dir(vault, "conflicts")) {
      if (auto at = write_new_in(*archive, stem, bytes, unix_secs)) return Where{*at, Place::Archive};
    }
  }
  for (const auto& dir : own_dirs()) {
    if (auto at = write_new_in(dir, stem, bytes, unix_secs)) return Where{*at, Place::OwnDir};
  }
  return std::unexpected(kept.error());
}

Status rewrite(const fs::path& path, std::string_view bytes) { return vault::atomic_write(path, bytes); }

Status tell_next_start(const NextStartLine& line) {
  const std::string text = line_of(line) + "\n";
  Status first = ok();
  for (const auto& list : next_start_lists()) {
    Status st = fsutil::create_dir_all(list.parent_path());
    if (st) st = fsutil::append_bytes(list, text);
    if (st) return ok();
    if (first) first = st;
  }
  return first;
}

void untell(const NextStartLine& line) {
  const std::string gone = line_of(line);
  for (const auto& list : next_start_lists()) {
    auto text = fsutil::read_bytes(list);
    if (!text) continue;
    std::string kept_lines;
    bool found = false;
    for (size_t at = 0; at < text->size();) {
      size_t end = text->find('\n', at);
      if (end == std::string::npos) end = text->size();
      const std::string_view one = std::string_view(*text).substr(at, end - at);
      at = end + 1;
      if (one == gone) {
        found = true;
        continue;
      }
      if (!one.empty()) kept_lines.append(one).append("\n");
    }
    if (found) (void)vault::atomic_write(list, kept_lines);
  }
}

std::vector<NextStartLine> take_told() {
  std::vector<NextStartLine> lines;
  for (const auto& list : next_start_lists()) {
    auto text = fsutil::read_bytes(list);
    if (!text) continue;
    for (size_t at = 0; at < text->size();) {
      size_t end = text->find('\n', at);
      if (end == std::string::npos) end = text->size();
      std::string one = text->substr(at, end - at);
      at = end + 1;
      if (one.empty()) continue;
      if (one.starts_with(LOST_MARK)) {
        lines.push_back({Told::Lost, one.substr(LOST_MARK.size())});
      } else {
        lines.push_back({Told::KeptAt, std::move(one)});
      }
    }
    std::error_code ec;
    fs::remove(list, ec);
  }
  return lines;
}

}  // namespace bkl_core::kept
