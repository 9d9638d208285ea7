// Unpacking a release archive: nothing in it may reach outside the staging folder, become a
// link, a device or a setuid program, or grow past the bounds.
#include <fcntl.h>
#include <fmt/core.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "bkl_platform_mac/updater.hpp"

namespace bkl_platform_mac::updater {

using bkl_core::Error;
using bkl_core::fail;

namespace {

struct UnzCloser {
  void operator()(void* z) const { unzClose(z); }
};

// In the ZIP format, host 3 in the high byte of "version made by" marks Unix attributes, and bit
// 0x10 of the external attributes is the DOS folder flag.
constexpr int HOST_UNIX = 3;
constexpr unsigned long DOS_DIRECTORY = 0x10;

// The entry name as relative components; none when it is absolute, climbs, or holds characters
// that no packaged file name has.
std::optional<std::vector<std::string>> split_entry(std::string_view name, bool& is_dir) {
  // A trailing slash marks a folder: "Brisklet/bin/" gives is_dir and parts {"Brisklet", "bin"},
  // while "Brisklet//x" or "a/../b" give none.
  is_dir = !name.empty() && name.back() == '/';
  if (is_dir) name.remove_suffix(1);
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.size() > 255) return std::nullopt;
    for (char c : part)
      if (c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Creates each missing folder of `parts` (all of them when `all`, else all but the last) below
// `dest`. Only folders made here exist below `dest`, so no step can pass through a link.
bkl_core::Status make_folders(const fs::path& dest, const std::vector<std::string>& parts, bool all) {
  fs::path p = dest;
  // split_entry never returns an empty list, so parts.size() - 1 does not wrap; for a file it
  // leaves out the file name.
  size_t n = all ? parts.size() : parts.size() - 1;
  for (size_t i = 0; i < n; ++i) {
    p /= parts[i];
    // An existing folder is accepted, and lstat then confirms it is a folder and not a file or
    // link left by an earlier entry.
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
      return fail(fmt::format("folder create failed: {} ({})", Error::io(errno).text, p.string()));
    }
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fail(fmt::format("not a folder: {}", p.string()));
    }
  }
  return {};
}

bkl_core::Status extract_file(unzFile z, const fs::path& path, mode_t mode, uint64_t declared) {
  if (unzOpenCurrentFile(z) != UNZ_OK) return fail(fmt::format("entry open failed: {}", path.string()));
  // O_EXCL makes a second entry with the same name fail instead of overwriting the first.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    int e = errno;
    unzCloseCurrentFile(z);
    return fail(fmt::format("file create failed: {} ({})", Error::io(e).text, path.string()));
  }
  std::vector<char> buf(DOWNLOAD_BUFFER);
  uint64_t got = 0;
  bkl_core::Status st;
  for (;;) {
    int r = unzReadCurrentFile(z, buf.data(), static_cast<unsigned>(buf.size()));
    if (r < 0) {
      st = fail(fmt::format("entry read failed ({}): {}", r, path.string()));
      break;
    }
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
    // The declared size bounded the whole archive; an entry may not inflate past it.
    if (got > declared) {
      st = fail(fmt::format("entry larger than declared: {}", path.string()));
      break;
    }
    const char* p = buf.data();
    size_t left = static_cast<size_t>(r);
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      // A write that accepts nothing is reported as EIO.
      if (w <= 0) {
        st = fail(fmt::format("disk write failed: {}", Error::io(w < 0 ? errno : EIO).text));
        break;
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
    if (!st) break;
  }
  ::close(fd);
  // Closing checks the entry's CRC once it was read to the end.
  int closed = unzCloseCurrentFile(z);
  // A CRC failure is reported only when no earlier error was; st keeps the first one.
  if (st && closed != UNZ_OK) st = fail(fmt::format("entry corrupt (crc): {}", path.string()));
  // Entries that inflate to less than their declared size are refused, so each file has exactly
  // its listed size.
  if (st && got != declared) st = fail(fmt::format("entry shorter than declared: {}", path.string()));
  return st;
}

bkl_core::Status unpack(const fs::path& archive, const fs::path& dest, std::string_view top,
                        const UnpackLimits& limits) {
  std::unique_ptr<void, UnzCloser> zip(unzOpen64(archive.c_str()));
  if (!zip) return fail("not a readable ZIP archive");
  unzFile z = zip.get();
  unz_global_info64 gi{};
  if (unzGetGlobalInfo64(z, &gi) != UNZ_OK) return fail("not a readable ZIP archive");
  // An archive with zero entries or more than max_entries is refused before anything is created.
  if (gi.number_entry == 0) return fail("empty archive");
  if (gi.number_entry > limits.max_entries) return fail(fmt::format("too many entries ({})", gi.number_entry));
  uint64_t total = 0;
  int rc = unzGoToFirstFile(z);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    char name_buf[4096];
    // A name that fills the buffer may have been truncated, so it is refused.
    if (unzGetCurrentFileInfo64(z, &info, name_buf, sizeof name_buf, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename >= sizeof name_buf) {
      return fail("unreadable entry");
    }
    std::string name(name_buf, info.size_filename);
    bool is_dir = false;
    auto parts = split_entry(name, is_dir);
    // Every entry must lie under the single top folder, so the staging folder receives only that
    // one tree.
    if (!parts || (*parts)[0] != top) return fail(fmt::format("entry outside {}/: {}", top, name));
    // Bit 0 of the general-purpose flags marks an encrypted entry.
    if (info.flag & 1) return fail(fmt::format("encrypted entry: {}", name));
    mode_t mode = 0;
    // Only Unix-made entries carry a mode in the upper 16 bits; others keep mode 0, which passes
    // the type and setuid checks.
    if ((info.version >> 8) == HOST_UNIX) mode = static_cast<mode_t>(info.external_fa >> 16);
    mode_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return fail(fmt::format("link or special file: {}", name));
    if (mode & (S_ISUID | S_ISGID)) return fail(fmt::format("setuid or setgid entry: {}", name));
    // An entry is a folder when its name, its Unix type or its DOS flag says so.
    is_dir = is_dir || type == S_IFDIR || (info.external_fa & DOS_DIRECTORY) != 0;
    if (!is_dir) {
      // Limits use the sizes the archive declares; extract_file then holds each entry to its
      // declared size.
      if (info.uncompressed_size > limits.max_entry_bytes) return fail(fmt::format("entry too large: {}", name));
      total += info.uncompressed_size;
      if (total > limits.max_total_bytes) return fail("archive too large when unpacked");
    }
    BKL_TRYV(make_folders(dest, *parts, is_dir));
    if (!is_dir) {
      fs::path path = dest;
      for (const auto& p : *parts) path /= p;
      // Permissions are reduced to 0755 when any execute bit is set, else 0644.
      BKL_TRYV(extract_file(z, path, (mode & 0111) ? 0755 : 0644, info.uncompressed_size));
    }
    rc = unzGoToNextFile(z);
  }
  // Any end of the walk other than the end of the list means the archive's directory is damaged.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return fail("damaged archive");
  return {};
}

}  // namespace

bkl_core::Status unpack_archive(const fs::path& archive, const fs::path& dest, std::string_view top,
                                const UnpackLimits& limits) {
  auto st = unpack(archive, dest, top, limits);
  if (!st) return fail(fmt::format("archive unpack failed: {}", st.error().text));
  return st;
}

}  // namespace bkl_platform_mac::updater
