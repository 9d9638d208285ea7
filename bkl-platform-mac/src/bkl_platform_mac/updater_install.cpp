// Installing a verified release over the program's own folder, and starting it.
#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <cstdio>
#include <system_error>

#include "bkl_core/fsutil.hpp"
#include "bkl_platform_mac/updater.hpp"
#include "bkl_sys/system/process.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::updater {

using bkl_core::Error;
using bkl_core::fail;

namespace {

// A real folder (not a link) that `euid` owns and may write.
bool owned_writable_folder(const fs::path& p, uid_t euid) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == euid && (st.st_mode & S_IWUSR) != 0;
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);  // removes links themselves, never what they point to
}

std::string rename_error(int e) { return Error::io(e).text; }

// A folder with more entries than this is no program's own: the walk stops there.
constexpr size_t MAX_OWN_ENTRIES = 20'000;

// True when the folder holds the install manifest (a regular file of `euid`) and nothing but
// the files it lists and the folders they are in. Any other folder, even an empty one, is
// another program's: the swap would move it away with ours.
bool holds_only_listed_files(const fs::path& folder, const fs::path& binary, uid_t euid) {
  const fs::path manifest = folder / INSTALL_MANIFEST;
  struct stat st{};
  if (::lstat(manifest.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != euid) return false;
  auto text = bkl_core::fsutil::read_regular_nofollow(manifest);
  if (!text) return false;
  std::set<std::string> listed;
  bool first = true;
  size_t start = 0;
  while (start < text->size()) {
    size_t nl = text->find('\n', start);
    if (nl == std::string::npos) nl = text->size();
    std::string line = text->substr(start, nl - start);
    start = nl + 1;
    if (first) {
      if (line != INSTALL_MANIFEST_HEADER) return false;
      first = false;
    } else if (!line.empty()) {
      listed.insert(std::move(line));
    }
  }
  if (first || !listed.contains(fs::relative(binary, folder).generic_string())) return false;
  std::set<std::string> listed_dirs;
  for (const auto& f : listed) {
    for (size_t slash = f.find('/'); slash != std::string::npos; slash = f.find('/', slash + 1)) {
      listed_dirs.insert(f.substr(0, slash));
    }
  }
  std::vector<std::string> stack{""};
  size_t seen = 0;
  while (!stack.empty()) {
    const std::string rel = std::move(stack.back());
    stack.pop_back();
    auto entries = bkl_core::fsutil::list_dir(rel.empty() ? folder : folder / rel);
    if (!entries) return false;
    for (const auto& e : *entries) {
      if (++seen > MAX_OWN_ENTRIES) return false;
      const std::string child = rel.empty() ? e.name : rel + "/" + e.name;
      if (e.kind == bkl_core::fsutil::DirEntry::Kind::Dir) {
        if (!listed_dirs.contains(child)) return false;
        stack.push_back(child);
      } else if (e.kind != bkl_core::fsutil::DirEntry::Kind::File || !listed.contains(child)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int system_rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<fs::path> running_program() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("running program unknown: {}", ec.message()));
  return p;
}

Result<InstallTarget> install_target(const fs::path& exe, uid_t euid) {
  // Never install as root: a root-owned installation belongs to the system's package manager.
  if (euid == 0 || !exe.is_absolute() || exe.parent_path().filename() != "bin") return fail(std::string(UNSUPPORTED_INSTALL));
  InstallTarget t;
  t.folder = exe.parent_path().parent_path();
  t.binary = exe;
  struct stat st{};
  bool exe_ok = ::lstat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == euid;
  if (!exe_ok || t.folder == t.folder.root_path() || !owned_writable_folder(t.folder, euid) ||
      !owned_writable_folder(exe.parent_path(), euid) || !owned_writable_folder(t.folder.parent_path(), euid) ||
      !holds_only_listed_files(t.folder, exe, euid)) {
    return fail(std::string(UNSUPPORTED_INSTALL));
  }
  return t;
}

fs::path staging_path(const InstallTarget& target) {
  return target.folder.parent_path() / fmt::format(".{}.new", target.folder.filename().string());
}

fs::path backup_path(const InstallTarget& target) {
  return target.folder.parent_path() / fmt::format(".{}.old", target.folder.filename().string());
}

Result<fs::path> install_from_zip(const fs::path& archive, std::string_view expected, const InstallTarget& target,
                                  const Renamer& rename, const UnpackLimits& limits) {
  auto actual = file_sha256(archive);
  if (!actual) return fail(fmt::format("verify read failed: {}", actual.error().text));
  if (!digest_matches(expected, *actual)) {
    return fail(fmt::format("sha256 mismatch (manifest {} != actual {}) -- download corrupted or tampered, aborted",
                            expected, *actual));
  }

  // Unpack into a fresh staging folder beside the installation, so the swap is two renames on
  // one file system.
  fs::path staging = staging_path(target);
  remove_tree(staging);
  if (::mkdir(staging.c_str(), 0755) != 0) {
    return fail(fmt::format("staging create failed: {} ({})", Error::io(errno).text, staging.string()));
  }
  if (auto st = unpack_archive(archive, staging, "Brisklet", limits); !st) {
    remove_tree(staging);
    return std::unexpected(st.error());
  }
  fs::path fresh = staging / "Brisklet";
  fs::path fresh_binary = fresh / "bin" / target.binary.filename();
  struct stat st{};
  if (::lstat(fresh_binary.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    remove_tree(staging);
    return fail(fmt::format("no program {} in the archive", fs::relative(fresh_binary, staging).string()));
  }

  // Swap: the installed folder becomes the backup, the new one takes its place.
  fs::path folder = target.folder;
  fs::path backup = backup_path(target);
  remove_tree(backup);
  if (int e = rename(folder, backup); e != 0) {
    return fail(fmt::format("old app move-out failed: {} ({} -> {})", rename_error(e), folder.string(), backup.string()));
  }
  if (int e1 = rename(fresh, folder); e1 != 0) {
    if (int e2 = rename(backup, folder); e2 != 0) {
      return fail(fmt::format("swap-in failed: {}; and rollback failed: {} (check {} manually)", rename_error(e1),
                              rename_error(e2), folder.string()));
    }
    return fail(fmt::format("swap-in failed: {} (old version rolled back at {})", rename_error(e1), folder.string()));
  }
  ::rmdir(staging.c_str());
  bkl_core::trace::err_c("bkl-updater: install complete (old version backup %s)\n", backup.c_str());
  return folder / "bin" / target.binary.filename();
}

Status restart(const fs::path& binary, const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv.empty() ? std::vector<std::string>{binary.string()} : argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // Only descriptors 0-2 may reach the new program; the vault lock among the rest is released
  // by the exec, so the new program can take it.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  sigset_t none, old;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &old);
  std::fflush(stdout);
  std::fflush(stderr);
  ::execv(binary.c_str(), cargv.data());
  int e = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return fail(fmt::format("open new version failed: {} ({})", Error::io(e).text, binary.string()));
}

void open_dmg_fallback(const fs::path& archive) {
  fs::path folder = archive.has_parent_path() ? archive.parent_path() : fs::path(".");
  std::string program = "/usr/bin/xdg-open";
  if (::access(program.c_str(), X_OK) != 0 && ::access("/usr/local/bin/xdg-open", X_OK) == 0) {
    program = "/usr/local/bin/xdg-open";
  }
  if (auto err = bkl_sys::system::spawn_detached_process({program, folder.string()})) {
    bkl_core::trace::err_c("bkl-updater: open dmg failed (fallback path not blocked): %s\n", err->c_str());
  }
}

}  // namespace bkl_platform_mac::updater
