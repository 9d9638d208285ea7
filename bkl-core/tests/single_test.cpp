#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bkl_core/single.hpp"
#include "test_util.hpp"

using bkl_core::single::VaultLock;
using bkl_state_test::slurp;
using bkl_state_test::spit;
using bkl_test::TempDir;

TEST(VaultLock, FirstAcquisitionCreatesFolderAndWritesPid) {
  TempDir tmp;
  auto vault = tmp.path / "vault";
  auto lock = VaultLock::acquire(vault);
  ASSERT_TRUE(lock) << lock.error().text;
  EXPECT_GE(lock->fd, 0);
  EXPECT_EQ(slurp(vault / ".brisklet/single.pid"), std::to_string(::getpid()) + "\n");
  // Children (notifiers, the relaunched app) must not inherit the lock.
  EXPECT_TRUE(::fcntl(lock->fd, F_GETFD) & FD_CLOEXEC);

  // The lock belongs to the first open file, so a second one in this process is refused too.
  auto again = VaultLock::acquire(vault);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fd, -1);
}

TEST(VaultLock, ChildHoldsThenReleasesByExiting) {
  TempDir tmp;
  auto vault = tmp.path;
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    auto lock = VaultLock::acquire(vault);
    char ok = (lock && lock->fd >= 0) ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    char c;
    while (::read(release[0], &c, 1) > 0) {
    }
    ::_exit(0);  // the lock goes with the process, without any release call
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  auto pid_file = vault / ".brisklet/single.pid";
  auto refused = VaultLock::acquire(vault);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->fd, -1);
  EXPECT_EQ(slurp(pid_file), std::to_string(child) + "\n");

  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);

  // A longer earlier content leaves nothing behind the new pid.
  spit(pid_file, "123456789012345\nstale\n");
  auto taken = VaultLock::acquire(vault);
  ASSERT_TRUE(taken);
  EXPECT_GE(taken->fd, 0);
  EXPECT_EQ(slurp(pid_file), std::to_string(::getpid()) + "\n");
}

TEST(VaultLock, ClosingTheLockReleasesIt) {
  TempDir tmp;
  {
    auto lock = VaultLock::acquire(tmp.path);
    ASSERT_TRUE(lock && lock->held());
    VaultLock moved = std::move(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_TRUE(moved.held());
  }
  auto again = VaultLock::acquire(tmp.path);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->held());
}

TEST(VaultLock, FolderInTheWayIsAnError) {
  TempDir tmp;
  spit(tmp.path / ".brisklet", "not a folder");
  auto lock = VaultLock::acquire(tmp.path);
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().os_code, 0);
}

// A vault may arrive through a sync service with a link at the pid file's name: the lock
// is refused rather than truncating and writing the file the link points to.
TEST(VaultLock, LinkAtThePidFileIsNotWrittenThrough) {
  TempDir tmp;
  spit(tmp.path / "elsewhere.txt", "keep me\n");
  std::filesystem::create_directories(tmp.path / "vault/.brisklet");
  std::filesystem::create_symlink(tmp.path / "elsewhere.txt", tmp.path / "vault/.brisklet/single.pid");
  auto lock = VaultLock::acquire(tmp.path / "vault");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().os_code, ELOOP);
  EXPECT_EQ(slurp(tmp.path / "elsewhere.txt"), "keep me\n");
}

TEST(VaultLock, OnlyWouldBlockMeansHeldElsewhere) {
  using bkl_core::single::held_elsewhere;
  EXPECT_TRUE(held_elsewhere(EWOULDBLOCK));
  EXPECT_FALSE(held_elsewhere(ENOLCK));
  EXPECT_FALSE(held_elsewhere(EINVAL));
  EXPECT_FALSE(held_elsewhere(EBADF));
}

// The lock belongs to the folder at the vault's path: a folder put in its place (renamed in, or
// made anew after the old one was deleted) is not guarded by it; a vault that is gone tells
// nothing.
TEST(VaultLock, GuardsOnlyTheFolderItWasTakenIn) {
  TempDir tmp;
  const auto vault = tmp.path / "vault";
  auto lock = VaultLock::acquire(vault);
  ASSERT_TRUE(lock && lock->held());
  EXPECT_EQ(lock->guards(vault), std::optional<bool>(true));

  struct Case {
    const char* name;
    void (*put_back)(const std::filesystem::path& vault, const std::filesystem::path& away);
    std::optional<bool> guards;
  };
  const Case cases[] = {
      {"a copy renamed in",
       [](const auto& v, const auto& away) { std::filesystem::copy(away, v, std::filesystem::copy_options::recursive); },
       false},
      {"an empty folder made anew", [](const auto& v, const auto&) { std::filesystem::create_directory(v); }, false},
      {"nothing at the path", [](const auto&, const auto&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp.path / "away");
    std::filesystem::rename(vault, tmp.path / "away");
    c.put_back(vault, tmp.path / "away");
    EXPECT_EQ(lock->guards(vault), c.guards);
    // The folder the lock was taken in, back at the path, is guarded again.
    std::filesystem::remove_all(vault);
    std::filesystem::rename(tmp.path / "away", vault);
    EXPECT_EQ(lock->guards(vault), std::optional<bool>(true));
  }
  EXPECT_EQ(VaultLock{}.guards(vault), std::nullopt);
}

// Something other than a regular file at the lock's name (a FIFO a copied or synced vault brought,
// a device) is refused at once with a message, as a link there is: the open never waits for a
// writer or reader at its other end.
TEST(VaultLock, APipeAtTheLockFileIsRefusedWithoutWaiting) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.path / ".brisklet");
  const auto pid_file = tmp.path / ".brisklet/single.pid";
  ASSERT_EQ(::mkfifo(pid_file.c_str(), 0644), 0);
  std::promise<bkl_core::Result<VaultLock>> taken;
  auto answer = taken.get_future();
  std::thread acquiring([&] { taken.set_value(VaultLock::acquire(tmp.path)); });
  // A hang guard only: the refusal takes no waiting at all.
  const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!answered) {
    // Opening the other end lets the stuck open return, so the test can end.
    int reader = ::open(pid_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    acquiring.join();
    if (reader >= 0) ::close(reader);
    FAIL() << "acquire blocked in open on the pipe";
  }
  acquiring.join();
  auto lock = answer.get();
  ASSERT_FALSE(lock) << "taken with descriptor " << lock->fd;
  EXPECT_NE(lock.error().os_code, 0);
  EXPECT_NE(lock.error().text.find("not a regular file"), std::string::npos) << lock.error().text;
  struct stat st {};
  ASSERT_EQ(::lstat(pid_file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
