#include "vault.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <optional>
#include <unordered_set>

#include <fmt/core.h>

#include "fsutil.hpp"
#include "md.hpp"
#include "unicode.hpp"
#include "utf8.hpp"

namespace bkl_core::vault {

namespace {
constexpr std::string_view SYNC_CONFLICT = ".sync-conflict-";
constexpr std::string_view CONFLICTED_COPY = "(conflicted copy";
constexpr std::string_view UNTITLED = "未命名";
constexpr std::size_t STEM_CHARS = 40;
}  // namespace

bool is_conflict_copy(std::string_view name) {
  return name.find(SYNC_CONFLICT) != std::string_view::npos || name.find(CONFLICTED_COPY) != std::string_view::npos;
}

bool is_note_file(std::string_view name) {
  return name.size() >= 3 && name.ends_with(".md") && !is_conflict_copy(name);
}

// [SECTION] Scan

namespace {

void add_problem(std::vector<ScanProblem>* problems, ScanProblem::Kind kind, const std::string& rel,
                 std::string reason) {
  if (problems) problems->push_back(ScanProblem{kind, utf8::lossy(rel), std::move(reason)});
}

// A folder below the root that cannot be listed is left out with its notes; the root itself
// failing means the vault is not there, which the caller must see as a failure.
[[nodiscard]] Status scan_into(const std::string& abs, const std::string& rel, std::vector<ScannedNote>& out,
                               std::vector<ScanProblem>* problems) {
  auto entries = BKL_TRY(fsutil::list_dir(abs));
  for (const auto& entry : entries) {
    // A name that is not UTF-8 is treated as the empty name: never a note, never hidden.
    const bool name_ok = utf8::is_valid(entry.name);
    std::string_view name = name_ok ? std::string_view(entry.name) : std::string_view();
    if (name.starts_with('.')) continue;
    using Kind = fsutil::DirEntry::Kind;
    if (entry.kind == Kind::Symlink) continue;
    std::string child_abs = abs + "/" + entry.name;
    std::string child_rel = rel.empty() ? entry.name : rel + "/" + entry.name;
    if (entry.kind == Kind::Dir) {
      if (auto st = scan_into(child_abs, child_rel, out, problems); !st) {
        add_problem(problems, ScanProblem::Kind::FolderUnreadable, child_rel, st.error().text);
      }
      continue;
    }
    if (entry.kind != Kind::File) continue;
    if (!name_ok && entry.name.size() >= 3 && entry.name.ends_with(".md") && !is_conflict_copy(entry.name)) {
      add_problem(problems, ScanProblem::Kind::NameNotText, child_rel, "file name is not UTF-8");
      continue;
    }
    if (!is_note_file(name)) continue;
    // Refuses anything that turned into a link or a non-regular file since the listing.
    const uint64_t order = own_writes::next_order();
    auto bytes = fsutil::read_regular_nofollow(child_abs);
    if (!bytes) {
      add_problem(problems, ScanProblem::Kind::FileUnreadable, child_rel, bytes.error().text);
      continue;
    }
    if (auto why = undecodable_reason(*bytes)) {
      add_problem(problems, ScanProblem::Kind::NotText, child_rel, std::move(*why));
      continue;
    }
    auto [note, lenient] = md::parse_md_lenient_flagged(*bytes);
    out.push_back(ScannedNote{std::move(note), fs::path(std::move(child_rel)), lenient, own_writes::print_of(*bytes), order});
  }
  return ok();
}

}  // namespace

std::optional<std::string> undecodable_reason(std::string_view bytes) {
  const bool bom16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (bom16) return "UTF-16 text";
  // Text never holds NUL; a file with one is binary or UTF-16 without its mark, and a note
  // made from it would lose everything after the first NUL when written back.
  if (bytes.find('\0') != std::string_view::npos) return "NUL bytes";
  if (!utf8::is_valid(bytes)) return "not UTF-8 text";
  return std::nullopt;
}

Status scan_dir(const fs::path& root, const fs::path& dir, std::vector<ScannedNote>& out,
                std::vector<ScanProblem>* problems) {
  std::string rel = dir.lexically_relative(root).generic_string();
  if (rel == ".") rel.clear();
  std::string abs = dir.string();
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return scan_into(abs, rel, out, problems);
}

std::string path_id(std::string_view rel_path, unsigned attempt) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  auto feed = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 0x100000001B3ULL;
    }
  };
  feed(utf8::is_valid(rel_path) ? std::string(rel_path) : utf8::lossy(rel_path));
  if (attempt > 0) feed(fmt::format("\x1f{}", attempt));
  return fmt::format("p{:012x}", h & 0xFFFFFFFFFFFFULL);
}

std::optional<ScannedNote> read_note_at(const fs::path& root, std::string_view rel) {
  std::string abs = root.string();
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  std::string_view rest = rel;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part.starts_with('.') || !utf8::is_valid(part)) return std::nullopt;
    abs += '/';
    abs += part;
    if (rest.empty()) {
      if (!is_note_file(part)) return std::nullopt;
      break;
    }
    struct stat st {};
    if (::lstat(abs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  }
  if (rel.empty()) return std::nullopt;
  const uint64_t order = own_writes::next_order();
  auto text = fsutil::read_regular_nofollow(abs);
  if (!text || undecodable_reason(*text)) return std::nullopt;
  auto [note, lenient] = md::parse_md_lenient_flagged(*text);
  return ScannedNote{std::move(note), fs::path(std::string(rel)), lenient, own_writes::print_of(*text), order};
}

Result<std::vector<ScannedNote>> scan_vault(const fs::path& root, std::vector<ScanProblem>* problems) {
  std::vector<ScannedNote> notes;
  if (problems) problems->clear();
  BKL_TRYV(scan_dir(root, root, notes, problems));

  std::vector<std::string> rel(notes.size());
  for (std::size_t k = 0; k < notes.size(); ++k) rel[k] = notes[k].rel_path.generic_string();
  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return fsutil::compare_components(rel[a], rel[b]) < 0; });

  // The first file in path order keeps an identifier; a later file carrying the same one
  // would hide it on the board, so it takes a substitute like a file without one.
  std::unordered_set<std::string> used;
  std::vector<std::size_t> needs_id;
  for (std::size_t k : order) {
    std::string& id = notes[k].note.id;
    if (!id.empty() && used.insert(id).second) continue;
    needs_id.push_back(k);
  }
  for (std::size_t k : needs_id) {
    for (unsigned attempt = 0;; ++attempt) {
      std::string candidate = path_id(rel[k], attempt);
      if (used.insert(candidate).second) {
        notes[k].note.id = std::move(candidate);
        break;
      }
    }
  }
  return notes;
}

// [SECTION] Naming

namespace {

bool keeps_char(char32_t cp) {
  switch (cp) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return false;
    default:
      break;
  }
  return (cp >= 0x21 && cp <= 0x7E) || unicode::is_alphanumeric(cp);
}

// The characters of `text` that a file name may hold, at most `limit` of them, without any
// leading dot (a dot name would be hidden from the scan).
std::string keep_name_chars(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < limit) {
    char32_t cp = utf8::next(text, i);
    if (!keeps_char(cp)) continue;
    if (cp == '.' && out.empty()) continue;
    utf8::append(out, cp);
    ++kept;
  }
  return out;
}

// Drops the dot of every conflict-copy marker, including dots that would only join into one
// once an earlier dot is gone ("x..sync-conflict-"), in one pass over the name.
std::string break_conflict_markers(std::string_view name) {
  constexpr std::string_view TAIL = SYNC_CONFLICT.substr(1);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, TAIL.size(), TAIL) == 0) {
      while (!out.empty() && out.back() == '.') out.pop_back();
    }
    out += name[i];
  }
  return out;
}

// The longest start of `text` that has at most `bytes` bytes and ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// The longest file name the file systems we write to take, in bytes.
constexpr size_t NAME_MAX_BYTES = 255;

}  // namespace

std::string name_stem_of(std::string_view text) {
  // The scan ignores conflict copies, so a stem holding a marker would lose its note; dropping
  // the marker's dot breaks it up. ("(conflicted copy" cannot survive: spaces are dropped.)
  return break_conflict_markers(keep_name_chars(text, STEM_CHARS));
}

std::string sanitize_title(const model::Note& note) {
  std::string stem = name_stem_of(note.title);
  if (stem.empty()) return std::string(UNTITLED);
  return stem;
}

std::string note_filename(const model::Note& note, int32_t year, uint32_t month, uint32_t day, DatePrefix date_prefix) {
  std::string stem = sanitize_title(note);
  if (date_prefix == DatePrefix::No) return stem + ".md";
  // The identifier may come from a file written elsewhere; only name characters of it reach the
  // name, so it can never add a folder separator.
  // An imported identifier can be of any length: it is cut so the name stays a valid file name.
  std::string id = keep_name_chars(note.id, std::string::npos);
  std::string head = fmt::format("{:04}-{:02}-{:02}_{}.", year, month, day, stem);
  constexpr std::string_view EXT = ".md";
  const size_t room = NAME_MAX_BYTES > head.size() + EXT.size() ? NAME_MAX_BYTES - head.size() - EXT.size() : 0;
  head += utf8_prefix(id, room);
  head += EXT;
  // Nor may it turn the name into one the scan takes for a conflict copy ("x" and the
  // identifier "sync-conflict-1" would join into "x.sync-conflict-1").
  return break_conflict_markers(head);
}

// [SECTION] Atomic write

namespace {

// The numbers that make temporary names unique within this process; the process id makes them
// unique between processes, and an exclusive create settles what is left (a name from a run
// that died with the same process id).
std::atomic<uint64_t> tmp_serial{0};

// Room for ".<pid>-<serial>.md.tmp" within one file name.
constexpr size_t TMP_SUFFIX_ROOM = 48;

// The end of every temporary name: Git's ignore rule and the scan's note rule go by it.
constexpr std::string_view TMP_TAIL = ".md.tmp";

}  // namespace

fs::path atomic_tmp_path(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".gitignore" -> ".gitignore.<n>.md.tmp".
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  if (name.size() > NAME_MAX_BYTES - TMP_SUFFIX_ROOM) name = std::string(utf8_prefix(name, NAME_MAX_BYTES - TMP_SUFFIX_ROOM));
  name += fmt::format(".{}-{}{}", ::getpid(), tmp_serial.fetch_add(1) + 1, TMP_TAIL);
  return path.parent_path() / name;
}

std::optional<TmpName> read_tmp_name(std::string_view name) {
  if (!name.ends_with(TMP_TAIL)) return std::nullopt;
  const std::string_view rest = name.substr(0, name.size() - TMP_TAIL.size());
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view number = rest.substr(dot + 1);
  const auto dash = number.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = number.substr(0, dash), serial = number.substr(dash + 1);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(pid_text) || !digits(serial) || pid_text.size() > 9) return std::nullopt;
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(pid_text)));
  if (pid <= 0) return std::nullopt;
  return TmpName{pid, std::string(rest.substr(0, dot))};
}

namespace {

// Creates a temporary file of its own next to the target. O_EXCL with O_NOFOLLOW refuses
// anything already at the name, a planted link included; a taken name is skipped.
Result<std::pair<fs::path, int>> create_tmp(const fs::path& path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path tmp = atomic_tmp_path(path);
    int fd = ::open(tmp.c_str(), flags, 0666);
    if (fd >= 0) return std::pair{std::move(tmp), fd};
    if (errno != EEXIST) return fail_errno();
  }
  return fail_errno(EEXIST);
}

std::array<std::mutex, 64> file_locks{};

// The errno a test asked a step to fail with; 0 when the step runs as usual.
int injected(const std::atomic<int>& fault) { return fault.load(std::memory_order_relaxed); }

int set_mode(int fd, mode_t mode) {
  if (int e = injected(write_faults().set_mode)) {
    errno = e;
    return -1;
  }
  return ::fchmod(fd, mode);
}

int exchange_files(const fs::path& a, const fs::path& b) {
  if (int e = injected(write_faults().exchange)) {
    errno = e;
    return -1;
  }
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

// The swapped-out version, read through a descriptor that stays open: a program that opened the
// file before the exchange may still write to it, and its bytes are read through this descriptor
// even once the name is gone.
struct ReadBack {
  int fd{-1};
  std::string bytes{};
  struct stat st {};
};

// A write changes the size or the modification time; the link count and the change time also
// change when the name goes, so they are not compared.
bool same_content(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads the descriptor's file whole, again while it changes under the read.
Status read_settled(ReadBack& r) {
  for (int round = 0; round < 100; ++round) {
    if (::fstat(r.fd, &r.st) != 0) return fail_errno();
    r.bytes = BKL_TRY(fsutil::read_all_at(r.fd));
    struct stat after {};
    if (::fstat(r.fd, &after) != 0) return fail_errno();
    if (same_content(after, r.st)) break;
  }
  return ok();
}

// Whether the descriptor's file was written to since `r` read it.
bool written_since(const ReadBack& r) {
  struct stat now {};
  return ::fstat(r.fd, &now) == 0 && !same_content(now, r.st);
}

Result<ReadBack> read_back(const fs::path& path) {
  if (int ms = write_faults().read_back_delay_ms.load(std::memory_order_relaxed)) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
  }
  if (int e = injected(write_faults().read_back)) return fail_errno(e);
  ReadBack r;
  r.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (r.fd < 0) return fail_errno();
  Status st = ::fstat(r.fd, &r.st) != 0 ? fail_errno() : !S_ISREG(r.st.st_mode) ? fail_errno(EINVAL) : ok();
  if (st) st = read_settled(r);
  if (!st) {
    ::close(r.fd);
    return std::unexpected(st.error());
  }
  return r;
}

}  // namespace

WriteFaults& write_faults() {
  static WriteFaults faults;
  return faults;
}

namespace {

// The errors of a file system that keeps no Unix permission bits (FAT or exFAT through FUSE, some
// network shares): there is no mode to keep, and the save goes on without it.
// (ENOTSUP is EOPNOTSUPP on Linux.)
bool mode_unsupported(int err) { return err == ENOSYS || err == ENOTSUP || err == EPERM; }

// The bytes in a temporary sibling of their own, on disk, with the replaced file's permission
// bits where the file system keeps them: ready for the rename. Nothing is left behind when a step
// fails.
Result<fs::path> write_tmp(const fs::path& path, std::string_view bytes) {
  struct stat old {};
  bool keep_mode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  auto [tmp, fd] = BKL_TRY(create_tmp(path));
  Status st = fsutil::write_all(fd, bytes);
  if (st && keep_mode && set_mode(fd, old.st_mode & 07777) != 0 && !mode_unsupported(errno)) st = fail_errno();
  if (st && ::fsync(fd) != 0) st = fail_errno();
  if (::close(fd) != 0 && st) st = fail_errno();
  if (!st) {
    ::unlink(tmp.c_str());
    return std::unexpected(st.error());
  }
  return tmp;
}

Status rename_into_place(const fs::path& tmp, const fs::path& path) {
  if (::rename(tmp.c_str(), path.c_str()) == 0) return ok();
  Status st = fail_errno();
  ::unlink(tmp.c_str());
  return st;
}

// The errors of an exchange that say only that it cannot be done here: nothing stood at the
// path any more, or the file system does not exchange.
bool exchange_unavailable(int err) { return err == ENOENT || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// After the exchange our bytes stand at the path and what stood there is at `tmp`: that version
// is read and handed over. A version that cannot be read (no descriptor left, an I/O error, no
// memory) is never written over: it goes back to the path and the save fails, so that the look
// before the next try finds it and keeps it. Only something that is no regular file (a folder, a
// link or a pipe put there in the last instant) goes back for the plain rename to decide, as a
// save without the exchange would have.
// `ours` is the file our bytes were written to: the swap back normally brings it out again, but a
// version another program renamed onto the path in the meantime comes out in its place, and that
// one was never read.
Result<std::optional<std::string>> take_swapped_out(const fs::path& tmp, const fs::path& path, const struct stat& ours) {
  auto was = read_back(tmp);
  if (was) {
    if (auto hook = write_faults().after_read.load()) hook(tmp);
    // A write after the read went into this file: read again, and once more after the name is
    // gone, for a writer that was still at it then.
    Status settled = written_since(*was) ? read_settled(*was) : ok();
    if (settled && ::unlink(tmp.c_str()) == 0 && written_since(*was)) settled = read_settled(*was);
    ::close(was->fd);
    if (!settled) return std::unexpected(settled.error());
    return std::optional<std::string>(std::move(was->bytes));
  }
  struct stat out {};
  const bool no_file = ::lstat(tmp.c_str(), &out) == 0 && !S_ISREG(out.st_mode);
  if (exchange_files(tmp, path) != 0) {
    // It cannot go back: it stays under the temporary name, where the next start's clearing of
    // left temporaries keeps its text, and the caller is told where it is.
    return std::unexpected(Error{fmt::format("{}; what stood at \"{}\" is now \"{}\"", was.error().text,
                                             path.string(), tmp.string()),
                                 was.error().os_code});
  }
  if (no_file) {
    BKL_TRYV(rename_into_place(tmp, path));
    return std::optional<std::string>();
  }
  struct stat back {};
  if (::lstat(tmp.c_str(), &back) == 0 && (back.st_dev != ours.st_dev || back.st_ino != ours.st_ino)) {
    return std::unexpected(Error{fmt::format("{}; a version written at \"{}\" meanwhile is now \"{}\"",
                                             was.error().text, path.string(), tmp.string()),
                                 was.error().os_code});
  }
  ::unlink(tmp.c_str());
  return std::unexpected(was.error());
}

}  // namespace

Status atomic_write(const fs::path& path, std::string_view bytes) {
  auto tmp = BKL_TRY(write_tmp(path, bytes));
  return rename_into_place(tmp, path);
}

Status atomic_write_new(const fs::path& path, std::string_view bytes) {
  auto tmp = BKL_TRY(write_tmp(path, bytes));
  Status placed = fsutil::move_to_new(tmp, path);
  if (!placed) ::unlink(tmp.c_str());
  return placed;
}

Result<std::optional<std::string>> atomic_replace(const fs::path& path, std::string_view bytes) {
  auto tmp = BKL_TRY(write_tmp(path, bytes));
  struct stat ours {};
  struct stat st {};
  // Only a regular file is exchanged: a folder, a link or a pipe at the path is left to the plain
  // rename, which refuses or replaces it as it always did.
  if (::lstat(tmp.c_str(), &ours) == 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (exchange_files(tmp, path) == 0) return take_swapped_out(tmp, path, ours);
    if (!exchange_unavailable(errno)) {
      Status failed = fail_errno();
      ::unlink(tmp.c_str());
      return std::unexpected(failed.error());
    }
  }
  BKL_TRYV(rename_into_place(tmp, path));
  return std::optional<std::string>();
}

Result<fs::path> hidden_dir(const fs::path& root, std::string_view sub) {
  fs::path dir = root / ".brisklet";
  for (int level = 0; level < (sub.empty() ? 1 : 2); ++level) {
    if (level == 1) dir /= fs::path(sub);
    if (fsutil::is_symlink(dir)) return std::unexpected(Error{fmt::format("linked folder refused: {}", dir.string()), ELOOP});
    BKL_TRYV(fsutil::create_dir_under(level == 0 ? root : dir.parent_path(), dir));
  }
  return dir;
}

std::optional<std::string> linked_hidden_dir(const fs::path& root) {
  for (const char* rel : {".brisklet", ".brisklet/conflicts"}) {
    if (fsutil::is_symlink(root / rel)) return std::string(rel);
  }
  return std::nullopt;
}

std::unique_lock<std::mutex> lock_file(const fs::path& path) {
  const size_t slot = std::hash<std::string>{}(path.lexically_normal().string()) % file_locks.size();
  return std::unique_lock(file_locks[slot]);
}

}  // namespace bkl_core::vault
