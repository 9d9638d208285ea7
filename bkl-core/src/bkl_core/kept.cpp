#include "kept.hpp"

#include <fmt/core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
constexpr std::string_view LOST_MARK = "lost";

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

// A line of the list holds its fields apart with tabs. A line with more than a path, or with a
// field holding a tab, a line break or a backslash (a vault path or a title may), is an escaped
// one: it starts with a backslash, and those characters are written as two. A kept file's path
// alone reads as it always did.
constexpr std::string_view ESCAPED_MARK = "\\";

bool needs_escape(std::string_view field) { return field.find_first_of("\t\n\r\\") != std::string_view::npos; }

std::string escaped(std::string_view field) {
  std::string out;
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescaped(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

std::string line_of(const NextStartLine& line) {
  std::vector<std::string_view> fields;
  if (line.what == Told::Lost) fields.push_back(LOST_MARK);
  fields.push_back(line.text);
  if (!line.earlier.empty()) fields.push_back(line.earlier);
  bool escape = !line.earlier.empty();
  for (auto f : fields) escape = escape || needs_escape(f);
  std::string out(escape ? ESCAPED_MARK : "");
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\t';
    out += escape ? escaped(fields[i]) : std::string(fields[i]);
  }
  return out;
}

NextStartLine parse_line(std::string_view one) {
  if (!one.starts_with(ESCAPED_MARK)) {
    if (one.starts_with(LOST_MARK) && one.size() > LOST_MARK.size() && one[LOST_MARK.size()] == '\t') {
      return {Told::Lost, std::string(one.substr(LOST_MARK.size() + 1)), {}};
    }
    return {Told::KeptAt, std::string(one), {}};
  }
  one.remove_prefix(ESCAPED_MARK.size());
  std::vector<std::string> fields;
  for (auto f : fields_of(one)) fields.push_back(unescaped(f));
  NextStartLine line;
  size_t at = 0;
  if (fields.size() >= 2 && fields[0] == LOST_MARK) {
    line.what = Told::Lost;
    at = 1;
  }
  line.text = fields[at];
  if (fields.size() > at + 1) line.earlier = fields[at + 1];
  return line;
}

// Makes the folder and the missing ones above it for the user alone: the names of kept files are
// note titles, which other users of the machine are not to list.
Status make_private_dir(const fs::path& dir) {
  if (dir.empty()) return ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ok() : fail_errno(EEXIST);
  if (dir.has_parent_path() && dir.parent_path() != dir) BKL_TRYV(make_private_dir(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno != EEXIST) return fail_errno();
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail_errno(EEXIST);
  }
  return ok();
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
  // A name that starts with a dash is read as options by the shell commands a user may run on it.
  const size_t start = stem.find_first_not_of("-.");
  stem.erase(0, start == std::string::npos ? stem.size() : start);
  return stem.empty() ? std::string("note") : stem;
}

Result<fs::path> write_new_in(const fs::path& dir, std::string_view stem, std::string_view bytes, int64_t unix_secs) {
  BKL_TRYV(make_private_dir(dir));
  const std::string base = fmt::format("{}-{}", stem, unix_secs);
  return fsutil::at_free_name(
      dir, [&](unsigned n) { return n == 0 ? base + ".md" : fmt::format("{}.{}.md", base, n); },
      [&](const fs::path& target) { return fsutil::write_new(target, bytes, 0600); });
}

Result<Where> keep_text(const fs::path& vault, std::string_view title, std::string_view bytes, int64_t unix_secs,
                        std::set<fs::path>* refused) {
  const std::string stem = name_stem(title);
  std::optional<Error> first;
  // Each place in turn; one that refused a keep of this run is not trusted with the next.
  auto try_in = [&](const fs::path& dir, Place place) -> std::optional<Where> {
    if (refused && refused->contains(dir)) return std::nullopt;
    auto at = write_new_in(dir, stem, bytes, unix_secs);
    if (at) return Where{*at, place};
    if (!first) first = at.error();
    if (refused) refused->insert(dir);
    return std::nullopt;
  };
  if (auto at = try_in(kept_dir(), Place::Kept)) return *at;
  if (!vault.empty()) {
    // The archive folder is the vault's own: made only inside a vault that is there, never
    // through a link.
    if (auto archive = vault::hidden_dir(vault, "conflicts")) {
      if (auto at = try_in(*archive, Place::Archive)) return *at;
    } else if (!first) {
      first = archive.error();
    }
  }
  for (const auto& dir : own_dirs()) {
    if (auto at = try_in(dir, Place::OwnDir)) return *at;
  }
  return std::unexpected(first ? *first : Error::msg("every place for kept text refused it before"));
}

// A kept file the user or a cleaner removed, or replaced with a link, is made again for the user
// alone: a temporary sibling of its own, made exclusively and 0600 from its first byte (never
// through a link), is renamed over whatever stands at the name, so a link there is replaced and
// never followed.
Status rewrite(const fs::path& path, std::string_view bytes) {
  const fs::path tmp = vault::atomic_tmp_path(path);
  BKL_TRYV(fsutil::write_new(tmp, bytes, 0600));
  if (::rename(tmp.c_str(), path.c_str()) == 0) return ok();
  Status st = fail_errno();
  ::unlink(tmp.c_str());
  return st;
}

Status tell_next_start(const NextStartLine& line) {
  const std::string text = line_of(line) + "\n";
  Status first = ok();
  for (const auto& list : next_start_lists()) {
    Status st = make_private_dir(list.parent_path());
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
      const std::string_view one = std::string_view(*text).substr(at, end - at);
      at = end + 1;
      if (!one.empty()) lines.push_back(parse_line(one));
    }
    std::error_code ec;
    fs::remove(list, ec);
  }
  return lines;
}

}  // namespace bkl_core::kept
