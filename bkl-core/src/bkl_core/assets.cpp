/*
 * Names, stores, copies and reads images in an "assets" folder beside notes. New names pair the
 * caller's local time with four characters from rand4_from. numbered_asset_name and first_free
 * settle collisions, and write_at_free_name takes a name through atomic_write_asset itself.
 * copy_asset_between writes only when the target lacks identical bytes, and rewrite_asset_refs
 * updates note text to the names used.
 */
#include "assets.hpp"

#include <array>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil.hpp"
#include "utf8.hpp"

namespace bkl_core::assets {

namespace {

constexpr std::string_view ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a regular file whole. Neither the assets folder nor the file may be a symbolic link,
// and a FIFO or device is refused before it can block the caller.
std::optional<std::string> read_regular_nofollow(const fs::path& assets_dir, std::string_view name,
                                                 uint64_t max_bytes = UINT64_MAX) {
  // O_NOFOLLOW refuses an assets folder that is itself a link; the file is read relative to this
  // descriptor, which is closed whether or not the read succeeds.
  int dfd = ::open(assets_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return std::nullopt;
  auto bytes = fsutil::read_regular_nofollow(std::string(name), dfd, max_bytes);
  ::close(dfd);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

fs::path assets_dir_for(const fs::path& folder) { return folder / "assets"; }

bool ext_is_image(std::string_view ext) {
  static constexpr std::array<std::string_view, 9> IMAGE_EXTS = {"png", "jpg",  "jpeg", "gif", "tif",
                                                                  "tiff", "bmp", "webp", "heic"};
  std::string lower;
  // Lower-cases a copy so "PNG" matches "png"; an empty extension matches nothing.
  for (char c : ext) lower.push_back(ascii_lower(c));
  for (auto e : IMAGE_EXTS)
    if (lower == e) return true;
  return false;
}

std::string rand4_from(uint64_t seed) {
  // The same seed always yields the same four characters: the seed is mixed once, then each step
  // advances x and picks a symbol from its bits 33 and up.
  uint64_t x = seed * 0x9E3779B97F4A7C15ULL;
  x ^= 0x03ED92D1324AB5D1ULL;
  x = __builtin_bswap64(x);
  std::string out;
  for (int i = 0; i < 4; ++i) {
    x = x * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
    out.push_back(ALPHABET[(x >> 33) % 36]);
  }
  return out;
}

std::optional<std::string> new_asset_filename(const datetime::LocalDateTime& now, std::string_view ext) {
  // Only lower-case letters and digits pass, so "PNG" is refused.
  if (ext.empty() || ext.size() > 8) return std::nullopt;
  for (char c : ext)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;

  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The random part comes from the real-time clock, not from `now`: seconds shifted 20 bits XOR
  // nanoseconds (0 before 1970), then XOR the process id shifted 32 bits.
  uint64_t v = 0;
  if (ts.tv_sec >= 0)
    v = (static_cast<uint64_t>(ts.tv_sec) << 20) ^ static_cast<uint64_t>(ts.tv_nsec);
  uint64_t seed = v ^ (static_cast<uint64_t>(::getpid()) << 32);

  auto c = now.civil();
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{}.{}", c.year, c.month, c.day, c.hour, c.minute, c.second,
                     rand4_from(seed), ext);
}

namespace {

// The names an image is given in turn: `name` itself (n = 0), then "stem-2.ext" (n = 1) and on.
// The last dot splits off the extension unless it starts the name; a name without one keeps an
// empty extension after its dot ("notes-2.").
std::string numbered_asset_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const size_t dot = name.rfind('.');
  // Examples: "photo.png" with n = 1 gives "photo-2.png", "a.b.png" gives "a.b-2.png", and
  // ".hidden" gives ".hidden-2.".
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}-{}.", name, n + 1);
  return fmt::format("{}-{}{}", name.substr(0, dot), n + 1, name.substr(dot));
}

// The number of the first name in `folder` at which nothing is (MAX_NUMBERED when every one is).
unsigned first_free(const fs::path& folder, std::string_view name) {
  for (unsigned n = 0; n < unsigned(MAX_NUMBERED); ++n) {
    // A dangling link counts as taken, so its name is never reused.
    if (!fsutil::exists_nofollow(folder / numbered_asset_name(name, n))) return n;
  }
  return MAX_NUMBERED;
}

}  // namespace

fs::path resolve_asset_target(const fs::path& folder, std::string_view name) {
  const unsigned n = first_free(folder, name);
  return folder / numbered_asset_name(name, n < unsigned(MAX_NUMBERED) ? n : 0);
}

Status atomic_write_asset(const fs::path& path, std::string_view bytes) {
  const fs::path part = path.string() + ".part";
  // An exclusive create: two writes never share a temporary file, and a link at its name is
  // never written through.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // Failing here, EEXIST included, returns before the unlink below, so another write's ".part"
  // file is left in place.
  if (fd < 0) return fail_errno();
  Status st = fsutil::write_all(fd, bytes);
  if (st && ::fsync(fd) != 0) st = fail_errno();
  // The first error wins: a failed close sets the status only when the write and fsync succeeded.
  if (::close(fd) != 0 && st) st = fail_errno();
  if (st) st = fsutil::move_to_new(part, path);
  if (!st) ::unlink(part.c_str());
  return st;
}

Result<fs::path> write_at_free_name(const fs::path& folder, std::string_view name, std::string_view bytes) {
  if (!fsutil::is_plain_component(name)) return fail("image name is not a plain file name");
  // Starting at the first free number spares re-probing taken names; at_free_name then tries first
  // + n. Example: first = 3 allows 9996 tries, numbers 3 to 9998, that is "stem-4" through
  // "stem-9999".
  const unsigned first = first_free(folder, name);
  if (first >= unsigned(MAX_NUMBERED)) return fail_errno(EEXIST);
  return fsutil::at_free_name(
      folder, [&](unsigned n) { return numbered_asset_name(name, first + n); },
      [&](const fs::path& target) { return atomic_write_asset(target, bytes); }, MAX_NUMBERED - first);
}

std::optional<CopiedAsset> copy_asset_between(const fs::path& source_folder, const fs::path& target_folder,
                                              std::string_view name) {
  if (!fsutil::is_plain_component(name)) return std::nullopt;
  auto bytes = read_regular_nofollow(assets_dir_for(source_folder), name);
  if (!bytes) return std::nullopt;

  fs::path target_dir = assets_dir_for(target_folder);
  if (!fsutil::create_dir_all(target_dir)) return std::nullopt;

  // The same bytes under the same name are reused, so copying one image twice adds no "-2" file;
  // different bytes lead to a numbered name.
  if (auto existing = read_regular_nofollow(target_dir, name); existing && *existing == *bytes) {
    return CopiedAsset{std::string(name), false};
  }
  auto target = write_at_free_name(target_dir, name, *bytes);
  if (!target) return std::nullopt;
  return CopiedAsset{utf8::lossy(target->filename().string()), true};
}

std::string rewrite_asset_ref(std::string_view text, std::string_view old_name, std::string_view new_name) {
  return rewrite_asset_refs(text, AssetRenames{{std::string(old_name), std::string(new_name)}});
}

std::string rewrite_asset_refs(std::string_view text, const AssetRenames& renames) {
  constexpr std::string_view OPEN = "](assets/";
  std::string out;
  size_t copied = 0;
  size_t close = 0;  // the first ')' at or after the current name, found once per stretch
  for (size_t at = text.find(OPEN); at != std::string_view::npos; at = text.find(OPEN, at)) {
    const size_t name = at + OPEN.size();
    // close is searched again only once the scan has passed it, so references with no ')' between
    // them share one search.
    if (close < name) close = text.find(')', name);
    // No ')' from here on means no later reference can close, so the scan stops.
    if (close == std::string_view::npos) break;
    auto it = renames.find(text.substr(name, close - name));
    if (it == renames.end()) {
      // An unknown name resumes just after "](assets/", so a reference inside that name's text is
      // still found.
      at = name;
      continue;
    }
    // The prefix ends with "](assets/"; copied = close leaves the ')' for later, and resuming at
    // close skips the new name. Example: with a.png→b.png and b.png→c.png, "](assets/a.png)
    // ](assets/b.png)" becomes "](assets/b.png) ](assets/c.png)".
    out.append(text.substr(copied, name - copied));
    out += it->second;
    copied = close;
    at = close;
  }
  // copied stays 0 only when nothing was rewritten, since each rewrite sets it past the prefix.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::optional<std::string> asset_name_of_ref(std::string_view reference) {
  constexpr std::string_view PREFIX = "assets/";
  // "./assets/a.png" lacks the exact prefix and gives none.
  if (!reference.starts_with(PREFIX)) return std::nullopt;
  auto name = reference.substr(PREFIX.size());
  if (!fsutil::is_plain_component(name)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> read_asset(const fs::path& note_folder, std::string_view reference, uint64_t max_bytes) {
  auto name = asset_name_of_ref(reference);
  if (!name) return std::nullopt;
  return read_regular_nofollow(assets_dir_for(note_folder), *name, max_bytes);
}

}  // namespace bkl_core::assets
