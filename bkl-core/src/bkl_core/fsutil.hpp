#pragma once
// File-system helpers. Every descriptor opened here is close-on-exec.
#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::fsutil {

namespace fs = std::filesystem;

// Creates the folder and every missing parent (mode 0777 less the umask). An existing folder
// is success.
[[nodiscard]] Status create_dir_all(const fs::path& dir);
// As create_dir_all, for a folder inside `root`, which must already be a folder (ENOENT
// otherwise): a vault that went away (an unmounted disk, a moved folder) is never brought back
// as an empty folder by our own bookkeeping.
[[nodiscard]] Status create_dir_under(const fs::path& root, const fs::path& dir);
// Reads the whole of a regular file (following links) without ever blocking on a FIFO or
// device at the path; fails on I/O errors and with EINVAL on anything but a regular file.
[[nodiscard]] Result<std::string> read_bytes(const fs::path& path);
// Reads the whole file and requires valid UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> read_utf8(const fs::path& path);
// Writes (creating or truncating) without any atomicity; for tests and appends use the
// dedicated writers.
Status write_plain(const fs::path& path, std::string_view bytes);
// Appends bytes, creating the file.
Status append_bytes(const fs::path& path, std::string_view bytes);
// Writes a file that must not exist yet and flushes it to disk. The name is taken by an exclusive
// create (EEXIST when anything, a link included, is there), so two writers never share one; a
// failed write removes the file it made.
[[nodiscard]] Status write_new(const fs::path& path, std::string_view bytes, mode_t mode = 0666);
// Moves a file to a name at which nothing is (EEXIST otherwise), in one step where the file
// system can: a rename that replaces nothing, else a hard link; across file systems, or where
// neither works, the content is copied to a new file and the original removed.
[[nodiscard]] Status move_to_new(const fs::path& from, const fs::path& to);
// The one way a free name is taken: `place` puts something at `dir / name_at(n)` for n = 0, 1,
// 2, ... until it does not fail with EEXIST. The name is taken by that very step (an exclusive
// create, a rename that replaces nothing), never looked up first, so two writers at once never
// share a file and a file that appears meanwhile is never replaced. Returns the path used, or the
// first error that is not EEXIST; EEXIST once `names` names were taken.
template <class NameAt, class Place>
[[nodiscard]] Result<fs::path> at_free_name(const fs::path& dir, NameAt&& name_at, Place&& place,
                                            unsigned names = 100000) {
  for (unsigned n = 0;; ++n) {
    fs::path target = dir / name_at(n);
    Status placed = place(target);
    if (placed) return target;
    if (placed.error().os_code != EEXIST || n + 1 >= names) return std::unexpected(placed.error());
  }
}

// The names a file that keeps its own name is given, in turn: `name` itself (n = 0), then
// "stem-2.ext", "stem-3.ext", ... The last dot splits off the extension, unless it starts the name;
// a name without one is numbered at its end ("notes-2").
std::string numbered_name(std::string_view name, unsigned n);
// Moves the file `from` into `dir` under `name` or the first free numbered name, each taken by
// move_to_new itself (a rename that replaces nothing, else a hard link). Returns the path used.
[[nodiscard]] Result<fs::path> move_to_free_name(const fs::path& from, const fs::path& dir, std::string_view name,
                                                 unsigned names = 100000);

// lstat-based tests: symbolic links are never followed.
bool is_symlink(const fs::path& p);
bool is_dir_nofollow(const fs::path& p);
bool is_file_nofollow(const fs::path& p);
bool exists_nofollow(const fs::path& p);

struct DirEntry {
  std::string name;  // raw bytes of the file name
  enum class Kind { File, Dir, Symlink, Other } kind{Kind::Other};
};
// Lists a folder (without "." and "..") in the order the file system returns the entries.
Result<std::vector<DirEntry>> list_dir(const fs::path& dir);

// Compares two relative paths component by component, each byte by byte; a path whose
// components are a prefix of another's sorts first ("Work/Plan.md" < "Work.md").
int compare_components(std::string_view a, std::string_view b);

// True when the name is one plain path component: non-empty, no '/', '\\' or NUL, not "." or
// "..", no leading '.'.
bool is_plain_component(std::string_view name);

// Reads an open descriptor's file whole from its first byte (positioned reads: the descriptor's
// offset is left alone), without closing it.
Result<std::string> read_all_at(int fd);

// Writes every byte to an open descriptor, retrying after interruptions.
Status write_all(int fd, std::string_view bytes);

// Reads a regular file whole without following a symbolic link at its name (ELOOP); a FIFO or
// device is refused (EINVAL) before it can block the caller. A relative path is taken from
// `dirfd`. A file larger than `max_bytes` is refused (EFBIG) before it is read.
Result<std::string> read_regular_nofollow(const fs::path& path, int dirfd = AT_FDCWD,
                                          uint64_t max_bytes = UINT64_MAX);

}  // namespace bkl_core::fsutil
