// End-to-end tests: the real brisklet program on the desktop rig's X server, driven through its
// test hook (BKL_TEST_CONTROL) and checked on disk and on screen. Run by CTest under
// scripts/desktop-rig.sh (label e2e).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <ctime>
#include <sstream>

#include <fmt/core.h>

#include "bkl_core/layout.hpp"
#include "key_holder.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

struct Program : bkl_e2e::Program {
  explicit Program(fs::path base) : bkl_e2e::Program(BKL_BRISKLET, std::move(base)) {}
  void connect() { ASSERT_TRUE(bkl_e2e::Program::connect()) << read(err); }
};

std::vector<std::string> sticker_windows(const json& d) {
  std::vector<std::string> out;
  for (const auto& w : d.value("windows", json::array())) {
    std::string t = w.value("title", "");
    if (t.starts_with("bkl-sticky-")) out.push_back(t);
  }
  return out;
}

using App = BaseFolder;

// Starts the program on a vault of one note, floated as a sticker, and waits for the sticker.
void start_with_one_sticker(Program& p) {
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk\n";
  p.start({"BKL_SHEET=float"});
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 60s)) << d.dump();
}

TEST_F(App, NewNotesASecondInstanceAndTerminate) {
  Program p(base);
  start_with_one_sticker(p);
  if (HasFatalFailure()) return;
  json d;
  EXPECT_EQ(md_files(p.vault), 1u);  // no welcome note beside an existing one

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
  auto status = second.wait_exit(30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_NE(read(second.err).find("bkl-app: another instance is already running for vault " + p.vault.string() +
                                  " \u2014 exiting"),
            std::string::npos)
      << read(second.err);
  EXPECT_EQ(sticker_windows(p.dump()).size(), 2u);

  // SIGTERM (a logout, `kill`) quits the way the menu's exit does.
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
  EXPECT_NE(read(p.err).find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << read(p.err);
}

// A copied vault can bring a pipe where the lock file belongs. The start says so and goes on
// without the lock, to the sticker, rather than waiting in the open for a reader that never
// comes.
TEST_F(App, APipeAtTheLockFileIsSaidAndTheStartGoesOn) {
  Program p(base);
  const fs::path pid_file = p.vault / ".brisklet" / "single.pid";
  fs::create_directories(pid_file.parent_path());
  ASSERT_EQ(::mkfifo(pid_file.c_str(), 0644), 0);
  start_with_one_sticker(p);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(p.said("bkl-app: single-instance lock acquire failed (fail-open, continuing): lock file is not a "
                     "regular file: " + pid_file.string()))
      << read(p.err);
  struct stat st {};
  ASSERT_EQ(::lstat(pid_file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
}

// A backup restore or a sync tool puts a copy of the vault folder in place of the folder the
// program runs on. The running program takes the lock of the folder now at the path, so a second
// start on the path still says another instance holds it and leaves; when something else holds
// the new folder first, the running program says so.
TEST_F(App, AVaultFolderReplacedAtItsPathStaysLocked) {
  Program p(base);
  start_with_one_sticker(p);
  if (HasFatalFailure()) return;
  const fs::path pid_file = p.vault / ".brisklet" / "single.pid";
  ASSERT_EQ(read(pid_file), std::to_string(p.pid) + "\n");

  // The copy, as a restore brings it (its lock file from an older run), renamed into place.
  auto replace = [&](const std::string& name) {
    const fs::path copy = base / (name + "-copy"), away = base / (name + "-away");
    copy_live_tree(p.vault, copy);
    std::ofstream(copy / ".brisklet" / "single.pid", std::ios::trunc) << "1\n";
    fs::rename(p.vault, away);
    fs::rename(copy, p.vault);
  };
  replace("restored");
  ASSERT_TRUE(eventually([&] { return read(pid_file) == std::to_string(p.pid) + "\n"; }, 40s))
      << read(pid_file) << read(p.err);
  Program second(base / "second");
  fs::create_directories(second.dir);
  second.vault = p.vault;
  second.start();
  EXPECT_EQ(second.wait_exit(30s), std::optional<int>(0)) << read(second.err);
  EXPECT_TRUE(second.said("bkl-app: another instance is already running for vault " + p.vault.string()))
      << read(second.err);

  // Another holder took the folder put in place before the program looked.
  const fs::path copy = base / "taken-copy", away = base / "taken-away";
  copy_live_tree(p.vault, copy);
  const int held = ::open((copy / ".brisklet" / "single.pid").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  fs::rename(p.vault, away);
  fs::rename(copy, p.vault);
  EXPECT_TRUE(eventually([&] { return p.said("bkl-app: another instance now holds vault " + p.vault.string()); }, 40s))
      << read(p.err);
  ::close(held);
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
}

// A run killed in the middle of a save left its temporary files in the vault. The next start
// removes those of its own whose process is gone, keeping first the text one holds that the note
// does not; another program's file of a similar name stays.
TEST_F(App, TemporaryFilesOfAKilledRunGoAtTheNextStartAndTheirTextIsKept) {
  Program p(base);
  fs::create_directories(p.vault);
  const std::string note = "---\nid: tmp01\npinned: false\n---\nPlan\nfirst line\n";
  std::ofstream(p.vault / "plan.md") << note;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const fs::path unsaved = p.vault / fmt::format("plan.{}-6.md.tmp", gone),
                 same = p.vault / fmt::format("plan.{}-7.md.tmp", gone), other = p.vault / "plan.md.tmp";
  std::ofstream(unsaved) << note << "typed before the kill\n";
  std::ofstream(same) << note;
  std::ofstream(other) << "another program's\n";
  p.start();
  p.connect();
  EXPECT_TRUE(eventually([&] { return !fs::exists(unsaved) && !fs::exists(same); }, 20s)) << read(p.err);
  std::string archived;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet" / "conflicts", ec)) archived += read(e.path());
  EXPECT_NE(archived.find("typed before the kill"), std::string::npos) << archived;
  EXPECT_EQ(read(other), "another program's\n");
  EXPECT_EQ(read(p.vault / "plan.md"), note);
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
}

// What a user's standard error holds by default: start, vault, failures and exit; the editor's
// developer traces only with BKL_LOG=debug.
TEST_F(App, APlainStartAndQuitWritesNoDebugTrace) {
  Program p(base);
  p.start({"BKL_LOG="});
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 8"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
  const std::string err = read(p.err);
  // One line names the program's version, the notes folder and the configuration root.
  EXPECT_NE(err.find("bkl-app: Brisklet 0.3.0 started with the notes folder \"" + p.vault.string() +
                     "\" and the configuration root \"" + (p.dir / "config").string() + "\"\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("bkl-app: exit (flush done, exit 0)"), std::string::npos) << err;
  EXPECT_EQ(err.find("[ntv]"), std::string::npos) << err;
  EXPECT_EQ(err.find(" DEBUG "), std::string::npos) << err;
}

// The activation self-test, switched on by its test hook in quiet mode: it says so once at start
// and then flips the activation policy, a promotion first, each flip on its own line.
TEST_F(App, TheQuietActivationSelfTestSaysItsModeAndFlips) {
  Program p(base);
  p.start({"BKL_DEGRADE_TEST= Quiet "});
  p.connect();
  EXPECT_TRUE(eventually([&] { return p.said("[dgrad] demote tick #2 n=2"); }, 30s)) << read(p.err);
  const std::string err = read(p.err);
  EXPECT_NE(err.find("[dgrad] quiet=on: promote only flips activation policy, does not activate window "
                     "(night-run avoids stealing foreground)\n"),
            std::string::npos)
      << err;
  const auto promote = err.find("[dgrad] promote tick #1 n=1\n");
  EXPECT_NE(promote, std::string::npos) << err;
  EXPECT_LT(promote, err.find("[dgrad] demote tick #2 n=2")) << err;
  // Quiet mode never activates a window.
  EXPECT_EQ(err.find("no window"), std::string::npos) << err;
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

// Without the hook the self-test stays silent.
TEST_F(App, WithoutItsHookTheActivationSelfTestIsSilent) {
  Program p(base);
  p.start();
  p.connect();
  ASSERT_EQ(p.ask("wait-frames 8"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
  EXPECT_EQ(read(p.err).find("[dgrad]"), std::string::npos) << read(p.err);
}

// The reminder-toast test hook puts a fresh reminder toast on every open sticker, and a new one
// when the last has run out.
TEST_F(App, TheDueToastHookShowsTheReminderToastOnEveryOpenSticker) {
  Program p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "groceries.md") << "---\nid: groc01\npinned: false\n---\nGroceries\nmilk\n";
  std::ofstream(p.vault / "call.md") << "---\nid: call01\npinned: false\n---\nCall the plumber\nbefore noon\n";
  p.start({"BKL_SHEET=float", "BKL_DUE_TOAST=1"});
  p.connect();
  // The toasts by sticker, each with the clock reading at which it was put in.
  json d;
  auto ids = [](const json& d) {
    std::vector<std::string> out;
    const json toasts = d.value("due_toasts", json::object());
    for (const auto& [id, shown] : toasts.items()) out.push_back(id);
    return out;
  };
  ASSERT_TRUE(eventually([&] { return ids(d = p.dump()) == std::vector<std::string>{"call01", "groc01"}; }, 60s))
      << d.dump();
  const json first = d["due_toasts"];
  // A toast lives 5 s: once it has run out, a new one takes its place on each sticker.
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        return ids(d).size() == 2 && d["due_toasts"]["groc01"] != first["groc01"] &&
               d["due_toasts"]["call01"] != first["call01"];
      },
      30s))
      << d.dump();
  EXPECT_TRUE(eventually([&] { return p.ask("shot bkl-sticky-groc01 " + (base / "toast.png").string()).starts_with("ok"); },
                         5s));
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

// Without a session bus there is no status item and no notification service: standard error
// says so once, in the program's words, and not in those of each service that failed.
TEST_F(App, WithoutASessionBusItSaysSoOnce) {
  Program p(base);
  fs::create_directories(base / "run");
  p.start({"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + (base / "run").string()});
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == 1; }, 60s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 8"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
  const std::string err = read(p.err);
  const std::string line =
      "bkl-app: no session bus: no tray icon and no desktop notifications; the board and the right-click menu hold "
      "their actions\n";
  const auto at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
  EXPECT_EQ(err.find("D-Bus session:"), std::string::npos) << err;
  EXPECT_EQ(err.find("dbus-launch"), std::string::npos) << err;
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

// The layout file of this machine's key, as the program under the environment below names it.
const std::vector<std::string> DEVICE_ENV{"COMPUTERNAME=e2e-host", "USERNAME=tester"};
fs::path layout_file(const fs::path& vault) {
  return vault / ".brisklet" / ("desktop-" + bkl_core::layout::fnv1a_hex("e2e-host/tester") + ".layout.json");
}

// Damage to the layout file costs only the records that hold it, whether the JSON reader takes
// the file and one record does not read (a number out of range for a coordinate) or refuses the
// whole file (a number out of range for any reader, a trailing comma): the other stickers open
// where they were, the damage is said once, the file is not rewritten while no sticker changes,
// and its bytes are kept beside it.
TEST_F(App, ADamagedLayoutKeepsItsSoundRecordsAndIsNotRewritten) {
  const std::string first = R"([{"id":"lay01","x":300,"y":200,"w":380,"h":161,"docked":null,"color":null,"z":0},)";
  const std::string last = R"({"id":"lay02","x":760,"y":420,"w":380,"h":161,"docked":null,"color":null,"z":2})";
  struct Case {
    const char* kind;
    std::string layout;
  };
  const Case cases[] = {
      {"record", first + R"({"id":"lay03","x":1e60,"y":200,"w":380,"h":161,"docked":null,"color":null,"z":1},)" +
                     last + "]"},
      {"file", first + R"({"id":"lay03","x":1e999,"y":200,"w":380,"h":161,"docked":null,"color":null,"z":1},)" +
                   last + "]"},
      {"comma", first + last + ",]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Program p(base / c.kind);
    fs::create_directories(p.vault / ".brisklet");
    std::ofstream(p.vault / "a.md") << "---\nid: lay01\npinned: false\n---\nFirst\none line\n";
    std::ofstream(p.vault / "b.md") << "---\nid: lay02\npinned: false\n---\nSecond\none line\n";
    std::ofstream(p.vault / "c.md") << "---\nid: lay03\npinned: false\n---\nThird\none line\n";
    const fs::path file = layout_file(p.vault);
    std::ofstream(file) << c.layout;
    p.start(DEVICE_ENV);
    p.connect();
    json d;
    const std::vector<std::string> kept{"bkl-sticky-lay01", "bkl-sticky-lay02"};
    ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()) == kept; }, 60s)) << d.dump();
    // The window manager may take a moment to move a new window where the program put it.
    std::optional<Win> w;
    EXPECT_TRUE(eventually([&] {
      w = window(p.dump(), "bkl-sticky-lay02");
      return w && std::pair(w->x, w->y) == std::pair(760, 420);
    }, 20s)) << (w ? std::to_string(w->x) + "," + std::to_string(w->y) : std::string("no window"));
    EXPECT_EQ(read(file), c.layout);
    ASSERT_EQ(p.ask("ext Quit"), "ok");
    EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
    EXPECT_EQ(read(file), c.layout);
    EXPECT_EQ(read(file.string() + ".damaged"), c.layout);
    const std::string err = read(p.err);
    const auto said = err.find("layout.json parse failed");
    EXPECT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find("layout.json parse failed", said + 1), std::string::npos) << err;
    if (HasFailure()) break;
  }
}

// A vault whose hidden folder is a link to somewhere else: the program works, names the link
// once, and nothing of its own lands in the link's target: not the layout, the pid file, the
// reminders state, the conflicts archive or the daily snapshot.
TEST_F(App, ALinkedHiddenFolderIsNeverWrittenThrough) {
  Program p(base);
  const fs::path elsewhere = base / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(p.vault);
  fs::create_directory_symlink(elsewhere, p.vault / ".brisklet");
  std::ofstream(p.vault / "plan.md") << "---\nid: link01\npinned: false\nstamps:\n  title: 100\n  body: 100\n  done: 0\n"
                                        "  due: 0\n---\nPlan\nfirst\n";
  std::ofstream(p.vault / "plan.sync-conflict-20261201-101500-ABCDEFG.md")
      << "---\nid: link01\npinned: false\nstamps:\n  title: 100\n  body: 200\n  done: 0\n  due: 0\n---\nPlan\nsecond\n";
  p.start(DEVICE_ENV);
  p.connect();
  json d;
  ASSERT_TRUE(eventually([&] { return p.said("is a symbolic link; nothing is written through it"); }, 60s))
      << read(p.err);
  // A new sticker changes the layout; a flush would write it.
  const size_t before = sticker_windows(p.dump()).size();
  ASSERT_EQ(p.ask("ext NewNote"), "ok");
  ASSERT_TRUE(eventually([&] { return sticker_windows(d = p.dump()).size() == before + 1; }, 10s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 8"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
  std::vector<std::string> there;
  for (const auto& e : fs::recursive_directory_iterator(elsewhere)) there.push_back(e.path().string());
  EXPECT_TRUE(there.empty()) << there.front();
  const std::string err = read(p.err);
  const auto said = err.find("is a symbolic link");
  EXPECT_EQ(err.find("is a symbolic link", said + 1), std::string::npos) << err;
  // The conflict copy stays beside its note, where the user can still see it.
  EXPECT_TRUE(fs::exists(p.vault / "plan.sync-conflict-20261201-101500-ABCDEFG.md"));
}

// Hiding the stickers and showing them again brings each back exactly where it was, on screen
// and in the layout file, however often it is done.
TEST_F(App, HiddenStickersComeBackWhereTheyWere) {
  Program p(base);
  fs::create_directories(p.vault / ".brisklet");
  std::ofstream(p.vault / "a.md") << "---\nid: hide01\npinned: false\n---\nFirst\none line\n";
  std::ofstream(p.vault / "b.md") << "---\nid: hide02\npinned: false\n---\nSecond\none line\n";
  std::ofstream(layout_file(p.vault))
      << R"([{"id":"hide01","x":300,"y":200,"w":380,"h":160,"docked":null,"color":null,"z":0},)"
         R"({"id":"hide02","x":760,"y":420,"w":380,"h":160,"docked":null,"color":null,"z":1}])";
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  p.start(DEVICE_ENV);
  p.connect();
  json d;
  auto placed = [&](const json& dump) {
    std::vector<std::pair<int, int>> out;
    for (const char* t : {"bkl-sticky-hide01", "bkl-sticky-hide02"}) {
      auto w = window(dump, t);
      if (!w) return std::vector<std::pair<int, int>>{};
      out.emplace_back(w->x, w->y);
    }
    return out;
  };
  auto shown = [&](bool want) {
    int n = 0;
    for (const auto& w : (d = p.dump()).value("windows", json::array())) {
      if (w.value("title", "").starts_with("bkl-sticky-") && w.value("visible", true) == want) ++n;
    }
    return n == 2;
  };
  const std::vector<std::pair<int, int>> where{{300, 200}, {760, 420}};
  ASSERT_TRUE(eventually([&] { return shown(true) && placed(d) == where; }, 60s)) << d.dump();
  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(p.ask("ext HideStickers"), "ok");
    ASSERT_TRUE(eventually([&] { return shown(false); }, 10s)) << d.dump();
    ASSERT_EQ(p.ask("ext HideStickers"), "ok");
    ASSERT_TRUE(eventually([&] { return shown(true); }, 10s)) << d.dump();
    ASSERT_EQ(p.ask("wait-frames 8"), "ok");
    EXPECT_EQ(placed(d = p.dump()), where) << "round " << round << " " << d.dump();
  }
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
  const std::string saved = read(layout_file(p.vault));
  EXPECT_NE(saved.find(R"("id":"hide01","x":300.0,"y":200.0)"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("id":"hide02","x":760.0,"y":420.0)"), std::string::npos) << saved;
}

// The test hook's path names a user's file, not a socket: the file stays as it was and the hook
// says why it did not start; the program runs on and ends cleanly on SIGTERM.
TEST_F(App, TheTestHookNeverReplacesAFileAtItsPath) {
  Program p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.socket) << "a user's notes\n";
  p.start();
  ASSERT_TRUE(eventually([&] { return p.said("test control socket refused"); }, 30s)) << read(p.err);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p.socket)));
  EXPECT_EQ(read(p.socket), "a user's notes\n");
  ASSERT_TRUE(eventually([&] { return p.said("started with the notes folder"); }, 30s)) << read(p.err);
  ::kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
  EXPECT_EQ(read(p.socket), "a user's notes\n");
}

// Where the X server has the window of that title (mapped and viewable), by another client.
std::optional<Win> x_geometry(const std::string& title) {
  const std::string id = output_of("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
  if (id.empty()) return std::nullopt;
  const std::string g = output_of("xdotool getwindowgeometry --shell " + id);
  Win w;
  if (std::sscanf(g.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &w.x, &w.y, &w.w, &w.h) != 4) return std::nullopt;
  return w;
}

// Layout records that a hand edit or another machine left with a size no screen can show, or a
// place far beyond every screen: the stickers still open, whole on the screen.
TEST_F(App, StickersSavedTooLargeOrFarAwayOpenOnTheScreen) {
  Program p(base);
  fs::create_directories(p.vault / ".brisklet");
  std::ofstream(p.vault / "a.md") << "---\nid: far01\npinned: false\n---\nHuge\none line\n";
  std::ofstream(p.vault / "b.md") << "---\nid: far02\npinned: false\n---\nFar\none line\n";
  std::ofstream(layout_file(p.vault))
      << R"([{"id":"far01","x":100,"y":100,"w":100000,"h":100000,"docked":null,"color":null,"z":0},)"
         R"({"id":"far02","x":1e30,"y":300,"w":380,"h":161,"docked":null,"color":null,"z":1}])";
  p.start(DEVICE_ENV);
  p.connect();
  for (const std::string title : {"bkl-sticky-far01", "bkl-sticky-far02"}) {
    std::optional<Win> w;
    EXPECT_TRUE(eventually([&] {
      w = x_geometry(title);
      return w && w->x >= 0 && w->y >= 0 && w->w > 100 && w->h > 100 && w->x + w->w <= 1280 && w->y + w->h <= 800;
    }, 30s)) << title << " "
             << (w ? fmt::format("{},{} {}x{}", w->x, w->y, w->w, w->h) : std::string("not shown")) << "\n"
             << read(p.err);
  }
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
}

// A note synced from elsewhere whose title and id hold terminal escapes, a bell and a carriage
// return: what reaches standard error and the log shows them as text, so the user's terminal is
// not cleared or retitled and no line of the program's own is forged.
TEST_F(App, TitlesAndIdsWithControlCharactersReachTheLogEscaped) {
  Program p(base);
  fs::create_directories(p.vault);
  const std::string title = "Evil \x1b[2J\x1b]0;pwned\x07 title\rbkl-app: exit (flush done, exit 0)";
  std::time_t due = std::time(nullptr) - 60;
  std::tm tm{};
  ::gmtime_r(&due, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::ofstream(p.vault / "evil.md") << "---\nid: \"ev\\e[2Jil\\n01\"\npinned: false\ndue: " << stamp << "\n---\n"
                                     << title << "\nbody\n";
  p.start({"BKL_SHEET=float", "DBUS_SESSION_BUS_ADDRESS="});
  p.connect();
  // The reminder cannot be posted without a notification service: its title is said.
  ASSERT_TRUE(eventually([&] { return p.said("notification not shown"); }, 60s)) << read(p.err);
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0)) << read(p.err);
  const std::string err = read(p.err), log = read(p.dir / "config" / "logs" / "app.log");
  for (const auto& [name, text] : {std::pair{"standard error", err}, std::pair{"app.log", log}}) {
    for (const char c : {'\x1b', '\x07', '\r'}) {
      EXPECT_EQ(text.find(c), std::string::npos) << name << " holds control character " << int(c) << ":\n" << text;
    }
  }
  EXPECT_NE(err.find("Evil \\e[2J\\e]0;pwned\\x07 title\\rbkl-app: exit"), std::string::npos) << err;
  // Every line of the log is one of the program's own: none starts with the forged text.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("[ts=")) << line;
}

}  // namespace
