// End-to-end tests: the real brisklet program on the desktop rig's X server, driven through its
// test hook (BKL_TEST_CONTROL) and checked on disk and on screen. Run by CTest under
// scripts/desktop-rig.sh (label e2e).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string read(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds within) {
  auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

size_t md_files(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".md";
  return n;
}

// One run of the program with its own vault, configuration root and control socket.
struct Program {
  fs::path dir;
  fs::path vault;
  fs::path socket;
  fs::path err;
  pid_t pid{-1};
  int fd{-1};
  std::string buf;

  explicit Program(fs::path base) : dir(std::move(base)) {
    vault = dir / "vault";
    socket = dir / "ctl.sock";
    err = dir / "stderr.txt";
  }
  ~Program() {
    if (fd >= 0) ::close(fd);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts the program; extra environment entries replace or add variables.
  void start(std::vector<std::string> extra_env = {}, bool with_display = true) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.starts_with("BKL_") || v.starts_with("HOME=") || (!with_display && v.starts_with("DISPLAY="))) continue;
      env.push_back(v);
    }
    env.push_back("HOME=" + dir.string());
    env.push_back("BKL_CONFIG_DIR=" + (dir / "config").string());
    env.push_back("BKL_TEST_CONTROL=" + socket.string());
    for (auto& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = BKL_BRISKLET, arg = vault.string();
    char* argv[] = {prog.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }

  void connect() {
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, 15s)) << read(err);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }

  std::string ask(const std::string& line) {
    std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) < 0) return "err write";
    for (;;) {
      if (auto nl = buf.find('\n'); nl != std::string::npos) {
        std::string reply = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        return reply;
      }
      char chunk[4096];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return "err closed";
      buf.append(chunk, size_t(n));
    }
  }

  json dump() {
    std::string r = ask("dump");
    if (!r.starts_with("ok ")) return json::object();
    return json::parse(r.substr(3));
  }

  // The exit status once the program ended within the time; none otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
};

std::vector<std::string> sticker_windows(const json& d) {
  std::vector<std::string> out;
  for (const auto& w : d.value("windows", json::array())) {
    std::string t = w.value("title", "");
    if (t.starts_with("bkl-sticky-")) out.push_back(t);
  }
  return out;
}

struct Rgb {
  int r, g, b;
};

// The colour at a point of a PNG written by the program's screenshot.
std::optional<Rgb> pixel(const fs::path& png, int x, int y) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!data || x >= w || y >= h) return std::nullopt;
  size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
  Rgb c{data[i], data[i + 1], data[i + 2]};
  stbi_image_free(data);
  return c;
}

class App : public ::testing::Test {
 protected:
  fs::path base;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "bkl-e2e-XXXXXX").string();
    base = ::mkdtemp(tmpl.data());
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(base, ec);
  }
};

TEST_F(App, EmptyVaultShowsOneWelcomeStickerAndQuitFlushesEverything) {
  Program p(base);
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 2"), "ok");
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 10s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), 1u);
  ASSERT_EQ(d["notes"].size(), 1u);
  EXPECT_EQ(d["notes"][0]["title"], "Welcome to Brisklet");
  std::string id = d["notes"][0]["id"];
  EXPECT_EQ(sticker_windows(d)[0], "bkl-sticky-" + id);

  // The sticker is on screen with its paper and its text.
  fs::path shot = base / "welcome.png";
  ASSERT_TRUE(eventually([&] { return p.ask("shot bkl-sticky-" + id + " " + shot.string()).starts_with("ok"); }, 5s));
  auto paper = pixel(shot, 200, 280);
  ASSERT_TRUE(paper);
  EXPECT_GT(paper->r, 200);
  EXPECT_GT(paper->g, 200);

  // Moved by a command just before the quit: the position must reach the layout file.
  ASSERT_EQ(p.ask("cmd SetPos " + id + " 300 200"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  auto status = p.wait_exit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(read(p.err).find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << read(p.err);
  std::string layout;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet")) {
    if (e.path().string().ends_with(".layout.json")) layout = read(e.path());
  }
  EXPECT_NE(layout.find("300"), std::string::npos) << layout;
}

TEST_F(App, OutsideEditsNewNotesAndASecondInstance) {
  Program p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk\n";
  p.start({"BKL_SHEET=float"});
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 10s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), 1u);  // no welcome note beside an existing one
  fs::path before = base / "before.png", after = base / "after.png";
  ASSERT_TRUE(eventually([&] { return p.ask("shot bkl-sticky-groc01 " + before.string()).starts_with("ok"); }, 5s));

  // An edit from another program shows within 2 s.
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk\neggs and bread\n";
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        return !d["notes"].empty() && d["notes"][0]["body"].get<std::string>().find("eggs") != std::string::npos;
      },
      2s))
      << d.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  p.ask("wait-frames 3");
  ASSERT_TRUE(p.ask("shot bkl-sticky-groc01 " + after.string()).starts_with("ok"));
  EXPECT_NE(read(before), read(after));

  // A new note through the hook: a file and a window.
  ASSERT_EQ(p.ask("ext NewNote"), "ok");
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 2; }, 5s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), 2u);
  std::string fresh = sticker_windows(d)[1];
  EXPECT_TRUE(eventually([&] { return p.ask("shot " + fresh + " " + (base / "new.png").string()).starts_with("ok"); },
                         5s));

  // A second instance on the same vault says so and leaves at once, with no window.
  Program second(base / "second");
  fs::create_directories(second.dir);
  second.vault = p.vault;
  second.start();
  auto status = second.wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(read(second.err).find("bkl-app: another instance is already running for vault " + p.vault.string() +
                                  " \u2014 exiting"),
            std::string::npos)
      << read(second.err);
  EXPECT_EQ(sticker_windows(p.dump()).size(), 2u);

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(10s), std::optional<int>(0));
}

TEST_F(App, TerminateSignalQuitsWithEverythingFlushed) {
  Program p(base);
  p.start();
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 10s)) << d.dump();
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(10s), std::optional<int>(0));
  EXPECT_NE(read(p.err).find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << read(p.err);
}

TEST_F(App, WithoutADisplayItSaysSoAndExitsWithStatusOne) {
  Program p(base);
  p.start({}, false);
  auto status = p.wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_NE(read(p.err).find("bkl-app: window loop failed: no display"), std::string::npos) << read(p.err);
  EXPECT_FALSE(fs::exists(p.vault)) << "nothing is created without a display";
}

}  // namespace
