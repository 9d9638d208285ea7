// End to end: the real program, installed in a folder its user owns, finds a newer version on a
// loopback server, downloads and installs it over its own folder and execs into it. Run by CTest
// under scripts/desktop-rig.sh (label e2e), together with the other end-to-end tests.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bkl_test/loopback_http.hpp"
#include "bkl_test/zip_fixture.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;

// CI runs as root, and root never installs: there the program runs as this user instead.
constexpr uid_t NOBODY = 65534;

uid_t program_user() { return ::geteuid() == 0 ? NOBODY : ::geteuid(); }

void give_to(const fs::path& root, uid_t uid) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0);
  for (const auto& e : fs::recursive_directory_iterator(root)) ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0);
}

std::string sha256_of(const fs::path& p) {
  // sha256sum is part of coreutils, always at hand where the rig runs.
  return output_of("sha256sum '" + p.string() + "'").substr(0, 64);
}

std::string manifest(const std::string& version, const std::string& url, const std::string& sha, uint64_t size) {
  return "{\"version\": \"" + version + "\", \"url\": \"" + url + "\", \"sha256\": \"" + sha +
         "\", \"size\": " + std::to_string(size) + "}";
}

// Starts `program` as `uid` (dropping root in the child), with the environment of `p.start`.
pid_t start_as(Program& p, const std::string& program, uid_t uid, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = p.environment(extra_env);
  std::vector<char*> envp = bkl_test::env_pointers(env);
  std::string prog = program, arg = p.vault.string(), err = p.err.string();
  char* argv[] = {prog.data(), arg.data(), nullptr};
  bool drop = ::geteuid() == 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::execve(prog.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

using Update = BaseFolder;

TEST_F(Update, InstallsTheOfferedVersionAndExecsIntoItInPlace) {
  // The installed program: a copy of the one under test in opt/Brisklet/bin.
  fs::path folder = base / "opt" / "Brisklet";
  fs::path bin = folder / "bin" / "brisklet";
  fs::create_directories(bin.parent_path());
  fs::copy_file(BKL_BRISKLET, bin);
  fs::permissions(bin, fs::perms(0755));
  // The list of its own files that an install puts beside the program.
  fs::create_directories(folder / "share" / "brisklet");
  std::ofstream(folder / "share" / "brisklet" / "install-manifest")
      << "brisklet install manifest 1\nbin/brisklet\nshare/brisklet/install-manifest\n";
  // The release: the same program, with a marker file that shows which folder is which.
  fs::path archive = base / "Brisklet-0.4.0.zip";
  ASSERT_TRUE(bkl_test::write_zip(archive, {{"Brisklet/bin/brisklet", read(BKL_BRISKLET), S_IFREG | 0755},
                                            {"Brisklet/share/released", "0.4.0"}},
                                  0));
  bkl_test::LoopbackHttp server;
  uint64_t size = fs::file_size(archive);
  std::string sha = sha256_of(archive);
  server.route("/Brisklet-0.4.0.zip", {.body = read(archive), .chunk = 1 << 20});
  server.route("/latest.json", {.body = manifest("0.4.0", server.url("/Brisklet-0.4.0.zip"), sha, size)});
  Program p(BKL_BRISKLET, base);
  fs::create_directories(p.vault);
  give_to(base, program_user());

  p.pid = start_as(p, bin.string(), program_user(),
                   {"BKL_UPDATE_URL=" + server.url("/latest.json"), "BKL_UPDATE_AUTO=1"});
  ASSERT_GT(p.pid, 0);
  ASSERT_TRUE(p.connect()) << read(p.err);
  // The first automatic check comes about 30 s after start; the install follows at once.
  // The archive of a sanitizer build is about 200 MB: checking and unpacking it takes a while on a busy machine.
  ASSERT_TRUE(eventually([&] { return fs::exists(base / "opt" / ".Brisklet.old"); }, 240s)) << read(p.err);
  EXPECT_EQ(read(folder / "share" / "released"), "0.4.0");
  EXPECT_FALSE(fs::exists(base / "opt" / ".Brisklet.old" / "share" / "released"));  // the old version
  // From now on the server offers nothing newer, so a later check of the new process settles.
  server.route("/latest.json", {.body = manifest("0.3.0", server.url("/Brisklet-0.4.0.zip"), sha, size)});

  // The same process now runs the program from the new folder and answers on a fresh socket.
  std::string pid_exe = "/proc/" + std::to_string(p.pid) + "/exe";
  ASSERT_TRUE(eventually([&] { return fs::read_symlink(pid_exe) == bin; }, 60s)) << read(p.err);
  auto reconnect = [&] {
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
    p.buf.clear();
    return p.connect() && p.ask("wait-frames 1") == "ok";
  };
  ASSERT_TRUE(eventually(reconnect, 60s)) << read(p.err);
  EXPECT_EQ(p.dump().value("update_state", ""), "idle");
  EXPECT_NE(read(p.err).find("bkl-updater: install complete (old version backup"), std::string::npos) << read(p.err);

  // It holds the vault: a second instance on the same vault stops at once.
  Program second(BKL_BRISKLET, base / "second");
  fs::create_directories(second.dir);
  second.vault = p.vault;
  second.start();
  EXPECT_EQ(second.wait_exit(60s), 0);
  EXPECT_NE(read(second.err).find("another instance"), std::string::npos) << read(second.err);

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(60s), 0);
}

}  // namespace
