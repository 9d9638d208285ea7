/*
 * POSIX helpers for files and folders, with every error returned as an errno-carrying Status or
 * Result. They cover folder creation, reads that accept only regular files, writes that truncate,
 * append or refuse an existing name, moves that never replace a target, listing that does not
 * follow links, and path ordering. Descriptors are closed on every path out of the functions that
 * open them. `read_all_at` and `write_all` leave closing to their caller.
 */
#include "fsutil.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "utf8.hpp"

namespace bkl_core::fsutil {

Status create_dir_all(const fs::path& dir) {
  // An empty path counts as already present. An existing non-folder fails with EEXIST. `stat`
  // follows links, so a link to a folder is accepted.
  if (dir.empty()) return ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? ok() : fail_errno(EEXIST);
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    // Parents are made first, by recursion up to the root or the first ancestor that exists.
    BKL_TRYV(create_dir_all(dir.parent_path()));
  }
  if (::mkdir(dir.c_str(), 0777) != 0) {
    if (errno != EEXIST) return fail_errno();
    // Something appeared under that name (another writer, or a dangling symbolic link):
    // success only when it is a folder now.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail_errno(EEXIST);
  }
  return ok();
}

// The root must already exist as a folder. It is never created here, even though folders below it
// are.
Status create_dir_under(const fs::path& root, const fs::path& dir) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return fail_errno();
  if (!S_ISDIR(st.st_mode)) return fail_errno(ENOTDIR);
  return create_dir_all(dir);
}

namespace {
// Reads from the descriptor to its end and closes it.
[[nodiscard]] Result<std::string> read_to_end(int fd) {
  std::string out;
  struct stat st {};
  // The file size is only a reservation hint. Reading continues until `read` returns 0, so a file
  // that grows is still read in full.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail_errno(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}
}  // namespace

// Something other than a file at a path where one is read (a folder put where the layout file
// goes): said in words, still with EINVAL, which callers take as "not a file".
std::unexpected<Error> not_a_file(const fs::path& path, const struct stat& st) {
  return std::unexpected(Error{S_ISDIR(st.st_mode) ? fmt::format("{} is a folder, not a file", path.string())
                                                   : fmt::format("{} is not a regular file", path.string()),
                               EINVAL});
}

Result<std::string> read_bytes(const fs::path& path) {
  // A FIFO or device put in place of a file must not block the reader: the open never waits
  // and only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail_errno();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail_errno(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_a_file(path, st);
  }
  return read_to_end(fd);
}

Result<std::string> read_utf8(const fs::path& path) {
  auto bytes = BKL_TRY(read_bytes(path));
  if (!utf8::is_valid(bytes)) return fail(std::string(utf8::NOT_UTF8));
  return bytes;
}

namespace {
[[nodiscard]] Status write_flags(const fs::path& path, std::string_view bytes, int flags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return fail_errno();
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  // Errors from `close` are reported too, so a write that fails only when the file is closed is
  // not taken as success.
  if (::close(fd) != 0) return fail_errno();
  return ok();
}
}  // namespace

Status write_plain(const fs::path& path, std::string_view bytes) { return write_flags(path, bytes, O_TRUNC); }
Status append_bytes(const fs::path& path, std::string_view bytes) { return write_flags(path, bytes, O_APPEND); }

Status write_new(const fs::path& path, std::string_view bytes, mode_t mode) {
  // O_EXCL with O_NOFOLLOW fails if anything is already at the path, including a dangling link, so
  // no existing file is ever written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail_errno();
  Status st = write_all(fd, bytes);
  // The data is synced before the write counts as done. On any later failure, the file that was
  // just created is removed, so no partial file is left under the name.
  if (st && ::fsync(fd) != 0) st = fail_errno();
  if (::close(fd) != 0 && st) st = fail_errno();
  if (!st) ::unlink(path.c_str());
  return st;
}

Status move_to_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
  // A taken target (EEXIST) or a vanished source (ENOENT) is final. Other errors, such as a file
  // system that lacks the no-replace rename, go on to the fallbacks.
  if (errno == EEXIST || errno == ENOENT) return fail_errno();
  // File systems without the no-replace rename: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return ok();
  }
  if (errno == EEXIST) return fail_errno();
  // Last resort: copy the bytes to a new file, then delete the source. This works only for regular
  // files. If the delete fails, both copies remain and the error is returned.
  auto bytes = BKL_TRY(read_bytes(from));
  BKL_TRYV(write_new(to, bytes));
  if (::unlink(from.c_str()) != 0) return fail_errno();
  return ok();
}

// n = 0 keeps the name. Otherwise "-(n+1)" goes before the last dot: ("a.md", 1) gives "a-2.md",
// ("notes", 1) gives "notes-2", and ".bashrc" (dot at 0) gives ".bashrc-2".
std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}-{}", name, n + 1);
  return fmt::format("{}-{}{}", name.substr(0, dot), n + 1, name.substr(dot));
}

Result<fs::path> move_to_free_name(const fs::path& from, const fs::path& dir, std::string_view name, unsigned names) {
  // Each candidate name is tried with `move_to_new`, which fails on a taken name instead of
  // overwriting it.
  return at_free_name(
      dir, [&](unsigned n) { return numbered_name(name, n); },
      [&](const fs::path& target) { return move_to_new(from, target); }, names);
}

// The next four checks use `lstat`, so they describe a link itself, never its target.
bool is_symlink(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
bool is_dir_nofollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file_nofollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool exists_nofollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

Result<std::vector<DirEntry>> list_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail_errno();
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return fail_errno(e);
  }
  std::vector<DirEntry> out;
  for (;;) {
    // errno is cleared first, because a null from `readdir` means either end of listing or an
    // error.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        int err = errno;
        ::closedir(d);
        return fail_errno(err);
      }
      break;
    }
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    DirEntry de{std::string(n), DirEntry::Kind::Other};
    unsigned char t = e->d_type;
    // Some file systems leave the type unknown. It is then read without following links, and if
    // that fails the entry stays Other.
    if (t == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        t = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    if (t == DT_DIR) de.kind = DirEntry::Kind::Dir;
    else if (t == DT_LNK) de.kind = DirEntry::Kind::Symlink;
    else if (t == DT_REG) de.kind = DirEntry::Kind::File;
    // Entries keep the order `readdir` returns them in, with no sorting.
    out.push_back(std::move(de));
  }
  ::closedir(d);
  return out;
}

// Compares component by component, so a path sorts directly after its own prefix. A plain string
// comparison would give "a-b" < "a/b" because '-' is less than '/'. Here "a" < "a-b", so "a/b" <
// "a-b".
int compare_components(std::string_view a, std::string_view b) {
  for (;;) {
    size_t ea = a.find('/');
    size_t eb = b.find('/');
    std::string_view ca = a.substr(0, ea);
    std::string_view cb = b.substr(0, eb);
    int c = ca.compare(cb);
    if (c != 0) return c < 0 ? -1 : 1;
    bool enda = ea == std::string_view::npos;
    bool endb = eb == std::string_view::npos;
    if (enda && endb) return 0;
    if (enda) return -1;
    if (endb) return 1;
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.front() == '.') return false;
  // The explicit length of 3 keeps the NUL byte in the search set. Leading dots were already
  // rejected above, covering hidden names, "." and "..".
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace bkl_core::fsutil

namespace bkl_core::fsutil {

// Loops over partial writes and retries after signal interruptions. The descriptor stays open for
// the caller.
Status write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno();
    }
    done += static_cast<size_t>(n);
  }
  return ok();
}

// `pread` reads from offset 0 whatever the descriptor's position is, and does not move that
// position.
Result<std::string> read_all_at(int fd) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno();
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

Result<std::string> read_regular_nofollow(const fs::path& path, int dirfd, uint64_t max_bytes) {
  // A relative path is taken from `dirfd`. O_NOFOLLOW makes the open fail if the last component is
  // a link.
  int fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail_errno();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail_errno(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_a_file(path, st);
  }
  // The limit is checked against the size at open time. Larger files fail with EFBIG without being
  // read.
  if (uint64_t(st.st_size) > max_bytes) {
    ::close(fd);
    return fail_errno(EFBIG);
  }
  return read_to_end(fd);
}

}  // namespace bkl_core::fsutil
