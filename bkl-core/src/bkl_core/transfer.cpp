#include "bkl_core/transfer.hpp"

#include <fcntl.h>
#include <minizip/ioapi.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "bkl_core/assets.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_core::transfer {

namespace {

using fsutil::DirEntry;

// One folder still to be walked: its path and its path relative to the walk's root.
struct Pending {
  fs::path path;
  std::string rel;  // "" for the root, else "a/b" with '/' separators
  std::string name;
};

std::string join_rel(std::string_view rel, std::string_view name) {
  return rel.empty() ? std::string(name) : fmt::format("{}/{}", rel, name);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The text after the last dot of a name with a stem; "" when there is none.
std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_image_name(std::string_view name) {
  std::string_view ext = extension_of(name);
  return !ext.empty() && assets::ext_is_image(lower_ascii(ext));
}

// Walks folders with an explicit stack: the files of a folder come in listing order before
// the sub-folders found in it; the sub-folder found last is walked first. Symbolic links and
// skipped names are passed over. `visit` gets each regular file with its folder.
template <class Visit>
[[nodiscard]] Status walk(const fs::path& root, std::string root_name, Visit&& visit,
                          std::vector<std::string>* unreadable = nullptr) {
  std::vector<Pending> stack;
  stack.push_back(Pending{root, "", std::move(root_name)});
  while (!stack.empty()) {
    Pending dir = std::move(stack.back());
    stack.pop_back();
    auto entries = fsutil::list_dir(dir.path);
    if (!entries) {
      // With a list to name them in, a folder below the root that cannot be listed is left out.
      if (!unreadable || dir.rel.empty()) return std::unexpected(entries.error());
      unreadable->push_back(utf8::lossy(dir.rel) + "/");
      continue;
    }
    for (const DirEntry& e : *entries) {
      if (skipped_name(e.name)) continue;
      if (e.kind == DirEntry::Kind::Dir) {
        stack.push_back(Pending{dir.path / e.name, join_rel(dir.rel, e.name), e.name});
      } else if (e.kind == DirEntry::Kind::File) {
        BKL_TRYV(visit(dir, e.name));
      }
    }
  }
  return ok();
}

// Opens a regular file for reading without following a link at its name.
[[nodiscard]] Result<int> open_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail_errno();
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (err) {
    ::close(fd);
    return fail_errno(err);
  }
  return fd;
}

[[nodiscard]] Result<std::string> read_file(const fs::path& path) { return fsutil::read_regular_nofollow(path); }

// Places `bytes` in `folder` under `name` or its first free numbered name ("Note-2.md", ...),
// never over a file, not even one that appears meanwhile: written to a temporary sibling of its
// own first, so a stopped import never leaves half a file under the name, and moved into place by
// a step that refuses to replace.
[[nodiscard]] Result<fs::path> import_at_free_name(const fs::path& folder, std::string_view name, std::string_view bytes) {
  const fs::path tmp = vault::atomic_tmp_path(folder / std::string(name));
  BKL_TRYV(fsutil::write_new(tmp, bytes));
  auto placed = fsutil::move_to_free_name(tmp, folder, name, assets::MAX_NUMBERED);
  if (!placed) ::unlink(tmp.c_str());
  return placed;
}

Error zip_error() { return Error::io(errno ? errno : EIO); }

// The archive file is opened close-on-exec like every other file of the program.
voidpf ZCALLBACK open_cloexec(voidpf, const void* filename, int mode) {
  const char* how = nullptr;
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    how = "rbe";
  else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
    how = "r+be";
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
    how = "wbe";
  if (!filename || !how) return nullptr;
  return std::fopen(static_cast<const char*>(filename), how);
}

bool ends_with_md(std::string_view name) { return name.size() >= 3 && name.ends_with(".md"); }

// The folder's name; invalid UTF-8 compares as empty like every other name test here.
bool named_assets(const Pending& dir) { return dir.name == "assets"; }

}  // namespace

bool skipped_name(std::string_view name) {
  if (!utf8::is_valid(name)) return false;
  return name.starts_with('.') || name.find(".sync-conflict-") != std::string_view::npos ||
         name.find("(conflicted copy") != std::string_view::npos;
}

Result<uint64_t> export_vault_zip(const fs::path& vault, const fs::path& output, std::vector<std::string>* unreadable) {
  auto counts = BKL_TRY(export_vault_zip_counted(vault, output, unreadable));
  return counts.notes + counts.images;
}

Result<ExportCounts> export_vault_zip_counted(const fs::path& vault, const fs::path& output,
                                              std::vector<std::string>* unreadable) {
  zlib_filefunc64_def io{};
  fill_fopen64_filefunc(&io);
  io.zopen64_file = open_cloexec;
  errno = 0;
  zipFile zf = zipOpen2_64(output.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (!zf) return std::unexpected(zip_error());

  // Every entry carries the same time: UTC when the export starts.
  std::time_t start = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&start, &utc);
  zip_fileinfo info{};
  info.tmz_date.tm_sec = static_cast<uInt>(utc.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(utc.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(utc.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(utc.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(utc.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(utc.tm_year + 1900);
  info.external_fa = static_cast<uLong>(0100644) << 16;  // a regular file, rw-r--r--
  constexpr uLong MADE_BY_UNIX = (3u << 8) | 20u;
  constexpr uLong UTF8_NAMES = 1u << 11;

  ExportCounts count;
  auto add = [&](const Pending& dir, const std::string& name) -> Status {
    const bool note = ends_with_md(name);
    bool selected = note || (!dir.rel.empty() && named_assets(dir) && is_image_name(name));
    if (!selected) return ok();
    fs::path path = dir.path / name;
    std::string entry = utf8::lossy(join_rel(dir.rel, name));
    for (char& c : entry)
      if (c == '\\') c = '/';
    auto opened = open_file(path);
    if (!opened && unreadable && (opened.error().os_code == EACCES || opened.error().os_code == EPERM)) {
      unreadable->push_back(entry);
      return ok();
    }
    int fd = BKL_TRY(std::move(opened));
    struct stat st {};
    int zip64 = (::fstat(fd, &st) == 0 && st.st_size >= 0xFFFFFFFFLL) ? 1 : 0;
    errno = 0;
    if (zipOpenNewFileInZip4_64(zf, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, MADE_BY_UNIX, UTF8_NAMES,
                                zip64) != ZIP_OK) {
      Error e = zip_error();
      ::close(fd);
      return std::unexpected(e);
    }
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        zipCloseFileInZip(zf);
        return fail_errno(err);
      }
      if (n == 0) break;
      errno = 0;
      if (zipWriteInFileInZip(zf, buf, static_cast<unsigned>(n)) != ZIP_OK) {
        Error e = zip_error();
        ::close(fd);
        zipCloseFileInZip(zf);
        return std::unexpected(e);
      }
    }
    ::close(fd);
    errno = 0;
    if (zipCloseFileInZip(zf) != ZIP_OK) return std::unexpected(zip_error());
    ++(note ? count.notes : count.images);
    return ok();
  };

  Status walked = walk(vault, "", add, unreadable);
  errno = 0;
  int closed = zipClose(zf, nullptr);
  if (!walked) return std::unexpected(walked.error());
  if (closed != ZIP_OK) return std::unexpected(zip_error());
  return count;
}

Result<ImportCounts> import_md_files(const fs::path& vault, const fs::path& source) {
  std::error_code ec;
  fs::path vault_real = fs::canonical(vault, ec);
  if (ec) return fail_errno(ec.value());
  fs::path source_real = fs::canonical(source, ec);
  if (ec) return fail_errno(ec.value());
  // Importing a folder into itself would copy every image again under a new name, and the
  // walk could find its own copies.
  auto inside = [](const fs::path& inner, const fs::path& outer) {
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
  };
  if (inside(source_real, vault_real) || inside(vault_real, source_real))
    return fail(std::string(OVERLAPS_VAULT));

  auto scanned = BKL_TRY(vault::scan_vault(vault));
  std::set<std::string> known;
  for (const auto& s : scanned) known.insert(s.note.id);

  ImportCounts counts;
  // Renamed images per source folder (by its path relative to the source): notes refer to the
  // assets folder beside them, so a note's references follow only its own folder's images.
  std::map<std::string, assets::AssetRenames, std::less<>> renamed;
  fs::path vault_assets = vault / "assets";
  std::string source_name = source_real.filename().string();

  // One file that cannot be read or written is told, not allowed to end the import half-way. The
  // copies below keep `step` at the step they are in, so the user can be told which one failed.
  FileStep step = FileStep::Read;
  auto failed = [&](const Pending& dir, const std::string& name, const Error& e) {
    if (counts.failed++ == 0) {
      counts.first_failed = utf8::lossy(join_rel(dir.rel, name));
      counts.first_step = step;
      counts.first_error = e;
    }
  };
  auto copy_image = [&](const Pending& dir, const std::string& name) -> Status {
    step = FileStep::Read;
    std::string bytes = BKL_TRY(read_file(dir.path / name));
    step = FileStep::Write;
    BKL_TRYV(fsutil::create_dir_all(vault_assets));
    fs::path target = BKL_TRY(assets::write_at_free_name(vault_assets, name, bytes));
    ++counts.images;
    std::string used = target.filename().string();
    if (used != name) {
      // The root of the walk has no folder above it inside the source, so no note uses it.
      const size_t slash = dir.rel.rfind('/');
      const std::string notes_rel = dir.rel.empty() ? std::string("/") : slash == std::string::npos ? std::string() : dir.rel.substr(0, slash);
      renamed[notes_rel].emplace(name, used);
    }
    return ok();
  };
  BKL_TRYV(walk(source, source_name, [&](const Pending& dir, const std::string& name) -> Status {
    if (!named_assets(dir) || !is_image_name(name)) return ok();
    // A name that is not one plain component cannot be placed safely: that image is left out
    // and the references to it stay as they are.
    if (!fsutil::is_plain_component(name)) {
      ++counts.images_failed;
      return ok();
    }
    if (auto st = copy_image(dir, name); !st) failed(dir, name, st.error());
    return ok();
  }));

  auto copy_note = [&](const Pending& dir, const std::string& name) -> Status {
    step = FileStep::Read;
    std::string text = BKL_TRY(read_file(dir.path / name));
    if (!utf8::is_valid(text)) return fail(std::string(utf8::NOT_UTF8));
    auto [note, salvaged] = md::parse_md_lenient_flagged(text);
    (void)salvaged;
    if (note.id.empty() || known.contains(note.id)) {
      ++counts.skipped;
      return ok();
    }
    if (auto folder = renamed.find(dir.rel); folder != renamed.end()) {
      text = assets::rewrite_asset_refs(text, folder->second);
    }
    step = FileStep::Write;
    BKL_TRYV(import_at_free_name(vault, name, text));
    ++counts.imported;
    return ok();
  };
  BKL_TRYV(walk(source, source_name, [&](const Pending& dir, const std::string& name) -> Status {
    if (!ends_with_md(name) || named_assets(dir)) return ok();
    if (auto st = copy_note(dir, name); !st) failed(dir, name, st.error());
    return ok();
  }));
  return counts;
}

std::vector<std::string> parse_migration_text(std::string_view text, bool csv) {
  std::vector<std::string> out;
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }

  if (csv) {
    for (size_t i = 1; i < lines.size(); ++i) {
      std::string_view line = lines[i];
      if (line.ends_with('\r')) line.remove_suffix(1);
      std::string_view best;
      bool first = true, first_empty = false;
      size_t cs = 0;
      for (;;) {
        size_t comma = line.find(',', cs);
        std::string_view cell = unicode::trim(line.substr(cs, comma == std::string_view::npos ? std::string_view::npos : comma - cs));
        if (first) first_empty = cell.empty();
        first = false;
        if (!cell.empty() && cell.size() >= best.size()) best = cell;
        if (comma == std::string_view::npos) break;
        cs = comma + 1;
      }
      if (!first_empty && !best.empty()) out.emplace_back(best);
    }
    return out;
  }

  std::string para;
  auto flush = [&] {
    std::string_view t = unicode::trim(para);
    if (!t.empty()) out.emplace_back(t);
    para.clear();
  };
  for (std::string_view line : lines) {
    if (unicode::trim(line).empty()) {
      flush();
    } else {
      para.append(line);
      para.push_back('\n');
    }
  }
  flush();
  return out;
}

}  // namespace bkl_core::transfer
