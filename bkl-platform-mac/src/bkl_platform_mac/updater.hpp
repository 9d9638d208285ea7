#pragma once
// The platform half of self-update: fetch the manifest, download the release archive with a
// running SHA-256, verify it, install it over the program's own folder with a staged swap and
// rollback, and start the installed program in place of the running one.
//
// On this platform a release is a ZIP of the install folder ("Brisklet/" with "bin/brisklet",
// its data and desktop files). Only a folder the user owns and can write is updated in place;
// any other installation is left to the user (`install_target` says so).
//
// Every operation is synchronous and meant for a background thread of the shell, except
// `restart` and `open_dmg_fallback`. Errors are one line of text; nothing here shows anything
// to the user, and only the lines named below reach standard error.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"
#include "bkl_core/updater.hpp"

namespace bkl_platform_mac::updater {

namespace fs = std::filesystem;
using bkl_core::Result;
using bkl_core::Status;
using bkl_core::updater::UpdateManifest;

// [SECTION] HTTP client settings

// A hung server must not leave a check or download running forever: the connection, a stalled
// transfer and the whole manifest request are bounded. Redirects are followed to https only;
// TLS peer and host verification are always on.
struct Agent {
  std::chrono::milliseconds connect_timeout{15'000};
  // Abort when fewer than `low_speed_bytes` per second arrive for `low_speed_time`.
  uint32_t low_speed_bytes{1024};
  std::chrono::seconds low_speed_time{60};
  // The whole manifest request, connection included.
  std::chrono::milliseconds manifest_total{30'000};
  // Plain http is allowed only to a loopback address, and only when the manifest location was
  // itself given as such in BKL_UPDATE_URL (a test serving updates from this machine).
  bool allow_loopback_http{false};
};

// The default settings, with `allow_loopback_http` from BKL_UPDATE_URL.
Agent agent();

// Whether the client may request `url`: https, or http to a loopback address when allowed.
bool location_allowed(std::string_view url, const Agent& agent);

inline constexpr uint64_t MANIFEST_BODY_LIMIT = 1'048'576;
inline constexpr size_t DOWNLOAD_BUFFER = 65'536;
// No release is this large; a manifest offering more is refused before anything is fetched.
inline constexpr uint64_t DOWNLOAD_LIMIT = 512ull * 1024 * 1024;

// [SECTION] Manifest, download and digest

// Why a check has no manifest: the update information did not arrive (no connection, an error
// status, a refused location, a body cut short or not text), or what arrived is no manifest
// this program can use. The shell tells the user what to do by this kind, in their language.
enum class ManifestFailure : uint8_t { NotReceived, Unusable };
// `text` is the whole line for the log; `detail` the transport's or the reader's own words.
struct ManifestError : bkl_core::Error {
  ManifestFailure kind{ManifestFailure::Unusable};
  std::string detail{};
};

// GET `url`: "manifest request failed: {}" on a connection failure, a status of 400 and above or
// a refused location; the body up to 1 MiB as UTF-8, "manifest read failed: {}" when it is not
// (both of kind `NotReceived`); then the manifest reader, whose error passes unchanged
// (`Unusable`).
[[nodiscard]] std::expected<UpdateManifest, ManifestError> fetch_manifest(const std::string& url,
                                                                         const Agent& agent = updater::agent());

// Called with the running byte count after every chunk written.
using Progress = std::function<void(uint64_t received)>;

// Downloads `url` into `dest` + ".part" while computing its SHA-256, and renames it to `dest`
// only after the last byte, when exactly `expected_size` bytes arrived. Gives the lower-case hex
// digest, or one of: "download request failed: {}", "temp file create failed: {}",
// "download interrupted: {} ({} bytes received)", "disk write failed: {}",
// "download larger than the manifest size ({} bytes)", "download incomplete ({} of {} bytes)",
// "rename into place failed: {}". A failed download leaves at most the ".part" file, which the
// next download truncates.
[[nodiscard]] Result<std::string> download(const std::string& url, const fs::path& dest, uint64_t expected_size,
                                           const Progress& progress, const Agent& agent = updater::agent());

// The download's temporary sibling: the destination's name with ".part" appended.
fs::path part_path(const fs::path& dest);

// Lower-case hex SHA-256 of the whole file; "open failed: {}" / "read failed: {}".
[[nodiscard]] Result<std::string> file_sha256(const fs::path& path);

// Equal length and equal characters ignoring ASCII case; nothing is trimmed.
bool digest_matches(std::string_view expected, std::string_view actual);

// [SECTION] Installation

inline constexpr std::string_view UNSUPPORTED_INSTALL = "self-update not supported for this installation";

// The folder that an update replaces, found from the running program's path.
struct InstallTarget {
  fs::path folder{};  // the install folder, e.g. ~/.local/opt/Brisklet
  fs::path binary{};  // folder/bin/brisklet
  bool operator==(const InstallTarget&) const = default;
};

// The list of the program's own files that the release and `cmake --install` put into the
// install folder: INSTALL_MANIFEST_HEADER on the first line, then one path relative to the folder
// per line, the list itself included.
inline constexpr std::string_view INSTALL_MANIFEST = "share/brisklet/install-manifest";
inline constexpr std::string_view INSTALL_MANIFEST_HEADER = "brisklet install manifest 1";

// The install folder of the program at `exe` (the real path of the running program), for the
// user `euid`: `exe` must be "<folder>/bin/<name>", and the folder and the folder holding it must
// be real folders (not links) that this user owns and may write. The folder must be provably
// the program's own: it holds the install manifest, and every file in it is listed there (no
// link, no other program's file), since an update replaces the whole folder. Never for root.
// Any other installation (a shared prefix such as ~/.local) gives UNSUPPORTED_INSTALL.
[[nodiscard]] Result<InstallTarget> install_target(const fs::path& exe, uid_t euid);
// The running program's real path (/proc/self/exe).
[[nodiscard]] Result<fs::path> running_program();

// Renames `from` to `to`; 0 or the errno. Tests replace it to make a step fail.
using Renamer = std::function<int(const fs::path& from, const fs::path& to)>;
int system_rename(const fs::path& from, const fs::path& to);

// Bounds on what an archive may unpack to.
struct UnpackLimits {
  uint64_t max_entries{20'000};
  uint64_t max_entry_bytes{DOWNLOAD_LIMIT};
  uint64_t max_total_bytes{2 * DOWNLOAD_LIMIT};
};

// Unpacks `archive` into the existing empty folder `dest`. Every entry must be one relative path
// inside `top` ("Brisklet/..."), without "." or ".." components, of a regular file or a folder
// (no links, devices, pipes), without setuid or setgid bits, not encrypted, within the limits
// and not larger than it declares. Files get mode 0755 when any execute bit was set, else 0644;
// folders 0755. The first problem ends the unpacking with its text.
[[nodiscard]] Status unpack_archive(const fs::path& archive, const fs::path& dest, std::string_view top,
                                    const UnpackLimits& limits = {});

// Verifies `archive` against `expected` once more ("verify read failed: {}", "sha256 mismatch
// (manifest {} != actual {}) -- download corrupted or tampered, aborted"), unpacks it beside the
// install folder (".<name>.new"), and swaps it in: the installed folder moves to the backup
// ".<name>.old" beside it (replacing an older backup), the new one takes its place, and a failed
// swap is rolled back. The backup is kept: the old version must survive until the new one has
// started. Gives the new program's path.
[[nodiscard]] Result<fs::path> install_from_zip(const fs::path& archive, std::string_view expected,
                                                const InstallTarget& target, const Renamer& rename = system_rename,
                                                const UnpackLimits& limits = {});

// The staging and backup folders `install_from_zip` uses beside the install folder.
fs::path staging_path(const InstallTarget& target);
fs::path backup_path(const InstallTarget& target);

// [SECTION] Restart and the manual fallback

// Replaces the running process with `binary`, given `argv` (argv[0] included), in the same
// process: descriptors other than 0-2 are closed by the exec (every one is marked close-on-exec
// first, so the vault lock passes to the new program) and the signal mask is cleared. Returns
// only on failure: "open new version failed: {} ({})" with the error and the binary.
[[nodiscard]] Status restart(const fs::path& binary, const std::vector<std::string>& argv);

// Opens the folder holding the downloaded archive in the desktop's file manager without
// waiting; when that cannot start, writes "bkl-updater: open dmg failed (fallback path not
// blocked): {}" to standard error.
void open_dmg_fallback(const fs::path& archive);

}  // namespace bkl_platform_mac::updater
