// The note-link socket: order, payload checks, the folder and socket modes, a stale socket, and
// the sender program.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "bkl_sys_linux/url_listener.hpp"
#include "bkl_test/temp_dir.hpp"

namespace bkl_sys::linux_url {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder; sock is the path socket_path derives from its "config"
// folder, whose parent folder Listener::open creates.
struct UrlSocket : ::testing::Test {
  bkl_test::TempDir dir;
  fs::path sock = socket_path(dir.path / "config");

  // Collects, in order, what one call to pump hands its callback; an empty vector means nothing
  // was ready.
  std::vector<std::string> pump(Listener& l) {
    std::vector<std::string> got;
    l.pump([&](std::string u) { got.push_back(std::move(u)); });
    return got;
  }
  // Permission bits only, with lstat so a symlink is not followed; a failed lstat leaves st zeroed
  // and answers 0.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(UrlSocket, TwoUrlsSentBeforeOnePumpArriveInOrder) {
  auto l = Listener::open(sock);
  ASSERT_TRUE(l) << l.error().text;
  ASSERT_TRUE(send(sock, "bkl://note/a1"));
  ASSERT_TRUE(send(sock, "bkl://note/b2"));
  // A single pump yields both URLs in send order; the second pump shows nothing is delivered
  // twice.
  EXPECT_EQ(pump(**l), (std::vector<std::string>{"bkl://note/a1", "bkl://note/b2"}));
  EXPECT_TRUE(pump(**l).empty());
  EXPECT_EQ(mode_of(sock.parent_path()), 0700u);
  EXPECT_EQ(mode_of(sock), 0600u);
  EXPECT_TRUE(S_ISSOCK([&] { struct stat st {}; ::lstat(sock.c_str(), &st); return st.st_mode; }()));
}

TEST_F(UrlSocket, PayloadsThatAreEmptyTooLongOrNotUtf8AreDropped) {
  auto l = Listener::open(sock);
  ASSERT_TRUE(l);
  // limit is exactly MAX_URL_BYTES, the longest payload kept; one byte more is dropped.
  const std::string limit(MAX_URL_BYTES, 'x');
  const std::vector<std::pair<std::string, bool>> cases{
      {"", false},
      {limit, true},
      {limit + "x", false},
      {std::string(100'000, 'y'), false},
      {"bkl://note/\xff\xfe", false},
      {"bkl://note/\xc3", false},
      {"bkl://note/caf\xc3\xa9", true},
      {"mailto:x@y", true},  // the scheme is not looked at here
  };
  std::vector<std::string> want;
  // send succeeds even for payloads the listener drops, so only want records what pump must yield.
  for (const auto& [payload, kept] : cases) {
    ASSERT_TRUE(send(sock, payload));
    if (kept) want.push_back(payload);
  }
  std::vector<std::string> got;
  // Polls up to 50 times at 10 ms, since one pump may not see every connection; it stops once as
  // many URLs as expected arrived.
  for (int i = 0; i < 50 && got.size() < want.size(); ++i) {
    for (auto& u : pump(**l)) got.push_back(std::move(u));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, want);
}

TEST_F(UrlSocket, AStaleSocketIsReplacedALiveOneIsLeftAlone) {
  // The folder is made by hand so that a socket can be bound there before any Listener exists.
  fs::create_directories(sock.parent_path());
  {
    // A socket file whose listener is gone.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    // Binding creates the socket file; closing without unlinking leaves a file no process listens
    // on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(sock));
  // open must replace the stale file rather than refuse it.
  auto first = Listener::open(sock);
  ASSERT_TRUE(first) << first.error().text;
  // While the first listener lives, a second open fails and says so.
  auto second = Listener::open(sock);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().text.find("another Brisklet listens"), std::string::npos) << second.error().text;
  // The first one still works.
  ASSERT_TRUE(send(sock, "bkl://note/c3"));
  EXPECT_EQ(pump(**first), std::vector<std::string>{"bkl://note/c3"});
}

TEST_F(UrlSocket, TheFolderIsMadePrivateAndMustBeAFolder) {
  fs::create_directories(sock.parent_path());
  ::chmod(sock.parent_path().c_str(), 0755);
  ASSERT_TRUE(Listener::open(sock));
  EXPECT_EQ(mode_of(sock.parent_path()), 0700u);

  // A file where the folder is expected; a regular file where the socket is expected.
  fs::path other = socket_path(dir.path / "other");
  fs::create_directories(other.parent_path().parent_path());
  // A regular file stands where the socket's folder belongs; open must fail and not replace it.
  std::ofstream(other.parent_path()) << "x";
  EXPECT_FALSE(Listener::open(other));
  fs::path file_sock = socket_path(dir.path / "third");
  fs::create_directories(file_sock.parent_path());
  std::ofstream(file_sock) << "x";
  EXPECT_FALSE(Listener::open(file_sock));
  // The refused socket path is still the regular file written above.
  EXPECT_TRUE(fs::is_regular_file(file_sock));
}

TEST_F(UrlSocket, ASenderThatNeverFinishesHoldsUpTheOthersOnlyBriefly) {
  auto l = Listener::open(sock);
  ASSERT_TRUE(l);
  int stuck = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  // Connects and writes part of a URL without closing, so the listener never sees this message
  // end.
  ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(stuck, "bkl://note/half", 15), 15);
  ASSERT_TRUE(send(sock, "bkl://note/d4"));
  // Right after, pump yields nothing, not even the complete d4.
  EXPECT_TRUE(pump(**l).empty());
  std::vector<std::string> got;
  // Polls up to 40 times at 100 ms: d4 must arrive while the stuck connection is still open, and
  // its half payload never does.
  for (int i = 0; i < 40 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = pump(**l);
  }
  EXPECT_EQ(got, std::vector<std::string>{"bkl://note/d4"});
  ::close(stuck);
}

// Runs bkl-open-url through the shell with BKL_CONFIG_DIR set to config and its standard error
// captured in a file; answers the exit status, or -1 when the program did not exit normally. The
// arguments are single-quoted, so these test values contain no quote.
int run_sender(const fs::path& config, const std::string& url, std::string* err) {
  fs::path out = config.parent_path() / "sender.err";
  std::string cmd = "BKL_CONFIG_DIR='" + config.string() + "' '" + std::string(BKL_OPEN_URL) + "' '" + url + "' 2>'" +
                    out.string() + "'";
  int st = std::system(cmd.c_str());
  std::ifstream in(out);
  *err = std::string(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(UrlSocket, TheSenderProgramReachesTheListenerOfItsConfigurationRoot) {
  std::string err;
  // With no listener the sender exits 1 and reports that Brisklet is not running.
  EXPECT_EQ(run_sender(dir.path / "config", "bkl://note/e5", &err), 1);
  EXPECT_NE(err.find("bkl-open-url: Brisklet is not running"), std::string::npos) << err;
  auto l = Listener::open(sock);
  ASSERT_TRUE(l);
  // The same configuration root leads the sender to the listener's socket.
  EXPECT_EQ(run_sender(dir.path / "config", "bkl://note/e5", &err), 0) << err;
  EXPECT_EQ(run_sender(dir.path / "config", "bkl://note/f6", &err), 0) << err;
  // An empty URL exits 2 before anything is sent, so the pump below sees only e5 and f6.
  EXPECT_EQ(run_sender(dir.path / "config", "", &err), 2);
  EXPECT_EQ(pump(**l), (std::vector<std::string>{"bkl://note/e5", "bkl://note/f6"}));
}

}  // namespace
}  // namespace bkl_sys::linux_url
