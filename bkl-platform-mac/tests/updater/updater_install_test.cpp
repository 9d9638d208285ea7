// Installing a release archive over a temporary, user-owned install folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bkl_platform_mac/updater.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_test/zip_fixture.hpp"

namespace fs = std::filesystem;
namespace up = bkl_platform_mac::updater;
using bkl_test::release;
using bkl_test::write_zip;
using bkl_test::ZipEntry;

namespace {


// Tests run as root in CI, and root never installs; there the fixture is handed to an ordinary
// user id so the ownership rules still apply.
uid_t test_user() { return ::geteuid() == 0 ? 4242 : ::geteuid(); }

void give_to_test_user(const fs::path& p) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::lchown(p.c_str(), test_user(), test_user()), 0);
  if (fs::is_directory(fs::symlink_status(p))) {
    for (const auto& e : fs::recursive_directory_iterator(p)) ASSERT_EQ(::lchown(e.path().c_str(), test_user(), test_user()), 0);
  }
}

// The install manifest of a folder as `cmake --install` writes it: the header, every regular file
// below the folder, and the manifest itself last.
void write_manifest(const fs::path& folder) {
  std::string text = std::string(up::INSTALL_MANIFEST_HEADER) + "\n";
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && !e.is_symlink()) text += fs::relative(e.path(), folder).generic_string() + "\n";
  }
  text += std::string(up::INSTALL_MANIFEST) + "\n";
  bkl_test::write_file(folder / up::INSTALL_MANIFEST, text);
}

// opt/Brisklet with version 0.3.0 installed, and the archive of 0.4.0 beside it.
struct Installed {
  bkl_test::TempDir dir;
  fs::path opt = dir / "opt";
  fs::path folder = opt / "Brisklet";
  fs::path archive = dir / "Brisklet-0.4.0.zip";
  up::InstallTarget target{};
  std::string sha{};

  Installed() {
    bkl_test::write_file(folder / "bin" / "brisklet", "#!/bin/sh\necho 0.3.0\n");
    fs::permissions(folder / "bin" / "brisklet", fs::perms(0755));
    bkl_test::write_file(folder / "share" / "brisklet" / "version", "0.3.0");
    write_manifest(folder);
    give_to_test_user(opt);
    EXPECT_TRUE(write_zip(archive, release("0.4.0")));
    sha = *up::file_sha256(archive);
    auto t = up::install_target(folder / "bin" / "brisklet", test_user());
    EXPECT_TRUE(t) << t.error().text;
    if (t) target = *t;
  }
  std::string version_in(const fs::path& f) const { return bkl_test::read_file(f / "share" / "brisklet" / "version"); }
};

}  // namespace

TEST(UpdaterInstall, SwapsTheNewVersionInAndKeepsTheOldAsBackup) {
  Installed in;
  auto bin = up::install_from_zip(in.archive, in.sha, in.target);
  ASSERT_TRUE(bin) << bin.error().text;
  EXPECT_EQ(*bin, in.folder / "bin" / "brisklet");
  EXPECT_EQ(in.version_in(in.folder), "0.4.0");
  EXPECT_NE(fs::status(*bin).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(in.version_in(up::backup_path(in.target)), "0.3.0");
  EXPECT_EQ(up::backup_path(in.target), in.opt / ".Brisklet.old");
  EXPECT_FALSE(fs::exists(up::staging_path(in.target)));

  // A second install replaces the older backup with the version it moves out.
  ASSERT_TRUE(write_zip(in.archive, release("0.5.0")));
  ASSERT_TRUE(up::install_from_zip(in.archive, *up::file_sha256(in.archive), in.target));
  EXPECT_EQ(in.version_in(in.folder), "0.5.0");
  EXPECT_EQ(in.version_in(up::backup_path(in.target)), "0.4.0");
}

TEST(UpdaterInstall, DigestIsCheckedAgainBeforeAnythingChanges) {
  Installed in;
  std::string upper = in.sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string spaced = in.sha + " ";
  auto bad = up::install_from_zip(in.archive, spaced, in.target);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "sha256 mismatch (manifest " + spaced + " != actual " + in.sha +
                                  ") -- download corrupted or tampered, aborted");
  EXPECT_EQ(in.version_in(in.folder), "0.3.0");
  EXPECT_FALSE(fs::exists(up::staging_path(in.target)));

  auto missing = up::install_from_zip(in.dir / "none.zip", in.sha, in.target);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("verify read failed: open failed: "));

  EXPECT_TRUE(up::install_from_zip(in.archive, upper, in.target));
}

// A rename that fails at each step of the swap, with the installation it must leave behind.
TEST(UpdaterInstall, FailedRenamesRollBack) {
  struct Row {
    int fail_call;       // 1: move-out, 2: swap-in, 3: rollback (with 2)
    bool also_rollback;  // the rollback fails too
    std::string expect;
    std::string installed;  // version left in the install folder ("" for none)
  } rows[] = {
      {1, false, "old app move-out failed: Permission denied (os error 13) (", "0.3.0"},
      {2, false, "swap-in failed: Permission denied (os error 13) (old version rolled back at ", "0.3.0"},
      {2, true, "swap-in failed: Permission denied (os error 13); and rollback failed: Input/output error (os error 5) (check ",
       ""},
  };
  for (const auto& r : rows) {
    Installed in;
    int calls = 0;
    up::Renamer renamer = [&](const fs::path& from, const fs::path& to) {
      ++calls;
      if (calls == r.fail_call) return EACCES;
      if (r.also_rollback && calls == 3) return EIO;
      return up::system_rename(from, to);
    };
    auto res = up::install_from_zip(in.archive, in.sha, in.target, renamer);
    ASSERT_FALSE(res) << r.fail_call;
    EXPECT_TRUE(res.error().text.starts_with(r.expect)) << res.error().text;
    EXPECT_NE(res.error().text.find(in.folder.string()), std::string::npos) << res.error().text;
    if (r.installed.empty()) {
      EXPECT_FALSE(fs::exists(in.folder));
      EXPECT_EQ(in.version_in(up::backup_path(in.target)), "0.3.0");  // still there to restore by hand
    } else {
      EXPECT_EQ(in.version_in(in.folder), r.installed);
    }
  }
}

// Which installations may update themselves in place.
TEST(UpdaterInstall, OnlyUserOwnedWritableInstallsAreTargets) {
  Installed in;
  bkl_test::write_file(in.dir / "plain" / "brisklet", "x");
  fs::create_directories(in.dir / "real" / "bin");
  fs::create_directory_symlink(in.dir / "real", in.opt / "Linked");
  bkl_test::write_file(in.dir / "real" / "bin" / "brisklet", "x");
  give_to_test_user(in.dir / "plain");
  give_to_test_user(in.dir / "real");
  struct Row {
    fs::path exe;
    uid_t euid;
    bool ok;
  } rows[] = {
      {in.folder / "bin" / "brisklet", test_user(), true},
      {in.folder / "bin" / "brisklet", 0, false},                   // never as root
      {in.folder / "bin" / "brisklet", test_user() + 1, false},     // someone else's install
      {in.dir / "plain" / "brisklet", test_user(), false},           // not <folder>/bin/<program>
      {in.opt / "Linked" / "bin" / "brisklet", test_user(), false},  // the folder is a link
      {"/usr/bin/env", test_user(), false},                          // a system installation
      {"bin/brisklet", test_user(), false},
  };
  for (const auto& r : rows) {
    auto t = up::install_target(r.exe, r.euid);
    EXPECT_EQ(t.has_value(), r.ok) << r.exe << " uid " << r.euid;
    if (!t) {
      EXPECT_EQ(t.error().text, std::string(up::UNSUPPORTED_INSTALL));
    }
  }
}

// An update replaces the whole install folder, so only a folder that is provably the program's
// own qualifies: `cmake --install --prefix ~/.local` puts the program into a folder full of other
// programs' files (keyrings, the Trash, other programs), which must never be moved away.
TEST(UpdaterInstall, OnlyAFolderHoldingNothingButItsListedFilesIsATarget) {
  bkl_test::TempDir dir;
  const fs::path local = dir / "home" / ".local";
  auto install = [&](const fs::path& folder) {
    bkl_test::write_file(folder / "bin" / "brisklet", "#!/bin/sh\n");
    bkl_test::write_file(folder / "share" / "applications" / "brisklet.desktop", "[Desktop Entry]\n");
    write_manifest(folder);
  };
  install(local);
  give_to_test_user(dir / "home");
  EXPECT_TRUE(up::install_target(local / "bin" / "brisklet", test_user())) << "only our files so far";

  // Other programs' files in the same prefix.
  bkl_test::write_file(local / "share" / "keyrings" / "login.keyring", "secret");
  bkl_test::write_file(local / "bin" / "other-tool", "#!/bin/sh\n");
  give_to_test_user(dir / "home");
  auto shared = up::install_target(local / "bin" / "brisklet", test_user());
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error().text, std::string(up::UNSUPPORTED_INSTALL));

  // A folder without the manifest, with a damaged one, or with a link in it.
  const fs::path own = dir / "opt" / "Brisklet";
  install(own);
  give_to_test_user(dir / "opt");
  ASSERT_TRUE(up::install_target(own / "bin" / "brisklet", test_user()));
  struct Row {
    const char* what;
    std::function<void()> spoil;
  } rows[] = {
      {"no manifest", [&] { fs::remove(own / up::INSTALL_MANIFEST); }},
      {"another header", [&] { bkl_test::write_file(own / up::INSTALL_MANIFEST, "bin/brisklet\n"); }},
      {"program not listed",
       [&] { bkl_test::write_file(own / up::INSTALL_MANIFEST, std::string(up::INSTALL_MANIFEST_HEADER) + "\nshare/x\n"); }},
      {"a link", [&] { fs::create_symlink("/etc/passwd", own / "share" / "passwd"); }},
      // Folders that none of our files is in belong to other programs, empty or not: the swap
      // would carry them off into the backup.
      {"another program's empty folder", [&] { fs::create_directories(own / "share" / "othertool"); }},
      {"an empty folder at the top", [&] { fs::create_directories(own / "lib" / "python3"); }},
  };
  for (const auto& r : rows) {
    install(own);
    give_to_test_user(dir / "opt");
    r.spoil();
    give_to_test_user(dir / "opt");
    EXPECT_FALSE(up::install_target(own / "bin" / "brisklet", test_user())) << r.what;
    std::error_code ec;
    fs::remove(own / "share" / "passwd", ec);
    fs::remove_all(own / "share" / "othertool", ec);
    fs::remove_all(own / "lib", ec);
  }
}

// Archives whose entries would reach outside the new folder, or install something other than
// plain files and folders, are refused as a whole; the installation is untouched.
TEST(UpdaterInstall, UnsafeArchivesAreRefused) {
  struct Row {
    const char* what;
    std::vector<ZipEntry> extra;
    std::string expect;
  } rows[] = {
      {"absolute", {{"/tmp/evil", "x"}}, "entry outside Brisklet/: /tmp/evil"},
      {"climbing", {{"Brisklet/../evil", "x"}}, "entry outside Brisklet/: Brisklet/../evil"},
      {"other top", {{"Other/bin/x", "x"}}, "entry outside Brisklet/: Other/bin/x"},
      {"backslash", {{"Brisklet\\..\\evil", "x"}}, "entry outside Brisklet/"},
      {"link", {{"Brisklet/lib", "/etc", S_IFLNK | 0777}}, "link or special file: Brisklet/lib"},
      {"device", {{"Brisklet/dev", "", S_IFCHR | 0666}}, "link or special file: Brisklet/dev"},
      {"setuid", {{"Brisklet/bin/su", "x", S_IFREG | 04755}}, "setuid or setgid entry: Brisklet/bin/su"},
      {"duplicate", {{"Brisklet/bin/brisklet", "again", S_IFREG | 0755}}, "file create failed: "},
      {"file over folder", {{"Brisklet/bin/brisklet/x", "x"}}, "not a folder: "},
  };
  for (const auto& r : rows) {
    Installed in;
    auto entries = release("0.4.0");
    entries.insert(entries.end(), r.extra.begin(), r.extra.end());
    ASSERT_TRUE(write_zip(in.archive, entries));
    auto res = up::install_from_zip(in.archive, *up::file_sha256(in.archive), in.target);
    ASSERT_FALSE(res) << r.what;
    EXPECT_TRUE(res.error().text.starts_with("archive unpack failed: " + r.expect)) << r.what << ": " << res.error().text;
    EXPECT_EQ(in.version_in(in.folder), "0.3.0") << r.what;
    EXPECT_FALSE(fs::exists(up::staging_path(in.target))) << r.what;
    EXPECT_FALSE(fs::exists(in.opt / "evil")) << r.what;
  }
}

TEST(UpdaterInstall, UnpackingIsBounded) {
  bkl_test::TempDir dir;
  fs::path zip = dir / "a.zip";
  ASSERT_TRUE(write_zip(zip, release("0.4.0")));
  struct Row {
    up::UnpackLimits limits;
    std::string expect;
  } rows[] = {
      {{.max_entries = 2}, "archive unpack failed: too many entries (3)"},
      {{.max_entry_bytes = 10}, "archive unpack failed: entry too large: Brisklet/bin/brisklet"},
      {{.max_total_bytes = 22}, "archive unpack failed: archive too large when unpacked"},
  };
  for (const auto& r : rows) {
    fs::path dest = dir / "out";
    fs::remove_all(dest);
    fs::create_directory(dest);
    auto st = up::unpack_archive(zip, dest, "Brisklet", r.limits);
    ASSERT_FALSE(st) << r.expect;
    EXPECT_EQ(st.error().text, r.expect);
  }
  bkl_test::write_file(dir / "not.zip", "PK but not really");
  auto st = up::unpack_archive(dir / "not.zip", dir.path, "Brisklet");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "archive unpack failed: not a readable ZIP archive");
}

TEST(UpdaterInstall, ArchiveWithoutTheProgramIsRefused) {
  Installed in;
  ASSERT_TRUE(write_zip(in.archive, {{"Brisklet/share/brisklet/version", "0.4.0"}}));
  auto res = up::install_from_zip(in.archive, *up::file_sha256(in.archive), in.target);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().text, "no program Brisklet/bin/brisklet in the archive");
  EXPECT_EQ(in.version_in(in.folder), "0.3.0");
}

TEST(UpdaterInstall, RestartFailureNamesTheProgram) {
  bkl_test::TempDir dir;
  auto st = up::restart(dir / "missing", {"brisklet"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "open new version failed: No such file or directory (os error 2) (" +
                                 (dir / "missing").string() + ")");
}

// The whole hand-over in a real process: version 0.3.0 of a stand-in program holds the vault
// lock, installs 0.4.0 over its own folder and execs it; the new version starts in the same
// process and gets the lock the old one held.
TEST(UpdaterInstall, RestartExecsTheNewVersionInPlaceAndPassesTheVaultLock) {
  bkl_test::TempDir dir;
  fs::path folder = dir / "opt" / "Brisklet";
  fs::path vault = dir / "vault";
  fs::path marker = dir / "marker";
  fs::create_directories(vault);
  std::string stub = bkl_test::read_file(BKL_UPDATE_STUB);
  ASSERT_FALSE(stub.empty());
  bkl_test::write_file(folder / "bin" / "brisklet", stub);
  fs::permissions(folder / "bin" / "brisklet", fs::perms(0755));
  bkl_test::write_file(folder / "share" / "brisklet" / "version", "0.3.0");
  write_manifest(folder);
  give_to_test_user(dir / "opt");
  fs::path archive = dir / "Brisklet-0.4.0.zip";
  ASSERT_TRUE(write_zip(archive, {{"Brisklet/bin/brisklet", stub, S_IFREG | 0755},
                                  {"Brisklet/share/brisklet/version", "0.4.0"}}));

  std::string bin = (folder / "bin" / "brisklet").string();
  std::vector<std::string> args{bin, vault.string(), marker.string(), archive.string(), *up::file_sha256(archive),
                                std::to_string(test_user())};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string p = std::to_string(pid);
  EXPECT_EQ(bkl_test::read_file(marker), "0.3.0 pid=" + p + " lock=held\n0.4.0 pid=" + p + " lock=held\n");
  EXPECT_EQ(bkl_test::read_file(folder / "share" / "brisklet" / "version"), "0.4.0");
  EXPECT_EQ(bkl_test::read_file(dir / "opt" / ".Brisklet.old" / "share" / "brisklet" / "version"), "0.3.0");
}
