// A listening socket at a path: only a socket left by a process that is gone is replaced;
// whatever else the path names is refused and left as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bkl_sys_linux/unix_socket.hpp"
#include "bkl_test/temp_dir.hpp"

namespace bkl_sys::unix_socket {
namespace {

namespace fs = std::filesystem;

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool socket_at(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST(UnixSocket, AFreePathAndAStaleSocketAreBoundPrivately) {
  bkl_test::TempDir dir;
  const fs::path sock = dir.path / "ctl.sock";
  {
    auto first = listen_at(sock, 0, 4);
    ASSERT_TRUE(first) << first.error().text;
    ::close(*first);  // the process "is gone": its socket file stays behind
  }
  ASSERT_TRUE(socket_at(sock));
  auto again = listen_at(sock, SOCK_NONBLOCK, 4);
  ASSERT_TRUE(again) << again.error().text;
  Closer c{*again};
  struct stat st {};
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UnixSocket, ALiveSocketIsLeftToItsOwner) {
  bkl_test::TempDir dir;
  const fs::path sock = dir.path / "ctl.sock";
  auto owner = listen_at(sock, 0, 4);
  ASSERT_TRUE(owner);
  Closer c{*owner};
  auto second = listen_at(sock, 0, 4);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text.find("listens"), std::string::npos) << second.error().text;
  EXPECT_TRUE(socket_at(sock));
}

// What a wrong path in the environment may name: each stays as it was.
TEST(UnixSocket, AnythingButASocketIsRefusedAndKept) {
  bkl_test::TempDir dir;
  const fs::path file = dir.path / "notes.txt";
  std::ofstream(file) << "a user's file";
  const fs::path folder = dir.path / "folder";
  fs::create_directories(folder / "inside");
  const fs::path link = dir.path / "link";
  fs::create_symlink(file, link);
  const fs::path dangling = dir.path / "dangling";
  fs::create_symlink(dir.path / "nowhere", dangling);

  for (const fs::path& p : {file, folder, link, dangling}) {
    SCOPED_TRACE(p.string());
    auto r = listen_at(p, 0, 4);
    EXPECT_FALSE(r);
    if (r) ::close(*r);
  }
  EXPECT_EQ(read_file(file), "a user's file");
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
}

TEST(UnixSocket, APathTooLongForTheAddressIsRefused) {
  EXPECT_FALSE(listen_at(fs::path("/tmp") / std::string(200, 'x'), 0, 4));
  EXPECT_FALSE(listen_at(fs::path(), 0, 4));
}

}  // namespace
}  // namespace bkl_sys::unix_socket
