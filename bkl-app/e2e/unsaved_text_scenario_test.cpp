// Text typed while it cannot reach its note: the save fails (a note or folder that cannot be
// written, a read-only mount), another instance took the vault, or the vault folder
// went away. Nothing typed is lost: at quit it is in a kept file the program names, the next start
// says so on the board, and a vault that comes back (or is let go by the other instance) gets it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "bkl_core/layout.hpp"
#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;

class UnsavedText : public BaseFolder {
 protected:
  void TearDown() override {
    // A fault a failed test left behind must not keep its folder from being removed.
    if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
    if (!immutable.empty()) std::system(("chattr -i '" + immutable.string() + "' 2>/dev/null").c_str());
    BaseFolder::TearDown();
  }

 public:
  // The mount and the immutable file or folder a fault made, undone by the fault or here.
  fs::path mounted, immutable;
};

int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Every file of the configuration root's "kept" folder, joined.
std::string kept_texts(const fs::path& config) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(config / "kept", ec)) all += read(e.path()) + "\n";
  return all;
}

// The words of `typed` found in `text`.
size_t words_in(const std::string& typed, const std::string& text) {
  std::istringstream in(typed);
  size_t n = 0;
  for (std::string w; in >> w;) n += text.find(w) != std::string::npos;
  return n;
}

// Every place a text that cannot reach its note may be kept: the configuration root's "kept"
// folder, the vault's conflicts archive, and the user's own state and cache folders (HOME is the
// run's folder).
std::string every_kept_text(const Brisklet& p) {
  std::string all;
  std::error_code ec;
  for (const fs::path& dir : {p.dir / "config" / "kept", p.vault / ".brisklet" / "conflicts",
                              p.dir / ".local" / "state" / "brisklet" / "kept", p.dir / ".cache" / "brisklet" / "kept"}) {
    for (const auto& e : fs::directory_iterator(dir, ec)) all += read(e.path()) + "\n";
  }
  return all;
}

// A copy of the vault folder that tolerates files coming and going under the running program.
void copy_folder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), from, ec);
    if (it->is_directory(ec)) fs::create_directories(to / rel, ec);
    else fs::copy_file(it->path(), to / rel, fs::copy_options::overwrite_existing, ec);
    ec.clear();
  }
}

// Puts a copy of the vault at its path whose single-instance lock another process took first,
// as a second instance started on it would; the descriptor that holds the lock.
int taken_over(Brisklet& p, const fs::path& base, const std::string& name) {
  const fs::path copy = base / (name + "-copy"), away = base / (name + "-away");
  copy_folder(p.vault, copy);
  const int held = ::open((copy / ".brisklet" / "single.pid").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  fs::rename(p.vault, away);
  fs::rename(copy, p.vault);
  return held;
}

// The program started again on the run's folders: the board tells, in a toast holding `told`,
// what the last run kept or lost.
void next_start_tells(const Brisklet& p, const std::string& told) {
  Brisklet again(p.dir);
  again.vault = p.vault;
  again.err = p.dir / "stderr-next-start.txt";
  again.start({"BKL_SHEET=float"});
  ASSERT_TRUE(again.connect()) << read(again.err);
  json d;
  EXPECT_TRUE(eventually([&] { return shown_toast(d = again.dump()).find(told) != std::string::npos; }, 20s))
      << told << "\n" << d.dump() << read(again.err);
  again.quit();
}

// The other program holding the keyboard, ours started with the note "plan.md" as a sticker, and
// " before1" typed into it and saved.
void started_and_saved(Brisklet& p, KeyHolder& other) {
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  ASSERT_TRUE(p.start_floated({{"plan.md", "---\nid: plan01\npinned: false\n---\nPlan\nfirst line\n"}})) << read(p.err);
  ASSERT_TRUE(click_into_text(p, "plan01"));
  ASSERT_EQ(xdo("type --delay 40 ' before1'"), 0);
  ASSERT_TRUE(eventually([&] { return read(p.vault / "plan.md").find("before1") != std::string::npos; }, 10s))
      << read(p.err);
}

// The other program holding the keyboard, ours started with "plan.md" and a second note as two
// stickers side by side (as the last run left them), and the user's pointer in the first.
void two_stickers_started(Brisklet& p, KeyHolder& other, const std::string& second_file,
                          const std::string& second_id, const std::string& second_text) {
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  fs::create_directories(p.vault / ".brisklet");
  std::ofstream(p.vault / "plan.md") << "---\nid: plan01\npinned: false\n---\nPlan\nfirst line\n";
  std::ofstream(p.vault / second_file)
      << "---\nid: " << second_id << "\npinned: false\n---\n" << second_text;
  std::ofstream(p.vault / ".brisklet" / ("desktop-" + bkl_core::layout::fnv1a_hex("e2e-host/tester") + ".layout.json"))
      << R"([{"id":"plan01","x":100,"y":150,"w":380,"h":200,"docked":null,"color":null,"z":0},)"
      << R"({"id":")" << second_id << R"(","x":600,"y":150,"w":380,"h":200,"docked":null,"color":null,"z":1}])";
  p.start({"COMPUTERNAME=e2e-host", "USERNAME=tester"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  ASSERT_TRUE(click_into_text(p, "plan01"));
}

// A fault that makes every save of the note fail, and its undoing.
struct Fault {
  std::string name;
  std::function<bool(UnsavedText&, const fs::path& vault)> make;
  std::function<void(UnsavedText&, const fs::path& vault)> undo;
};

// The user types, the saves start failing, the user types on and quits: what did not reach the
// note is in a kept file, the quit names it, and the next start says so on the board.
TEST_F(UnsavedText, TextThatCannotBeSavedAtQuitIsKeptAndToldAtTheNextStart) {
  auto undo_immutable = [](UnsavedText& t, const fs::path&) {
    sh("chattr -i '" + t.immutable.string() + "'");
    t.immutable.clear();
  };
  const std::vector<Fault> faults = {
      {"note immutable",
       [](UnsavedText& t, const fs::path& v) {
         t.immutable = v / "plan.md";
         return sh("chattr +i '" + t.immutable.string() + "'") == 0;
       },
       undo_immutable},
      {"folder immutable",
       [](UnsavedText& t, const fs::path& v) {
         t.immutable = v;
         return sh("chattr +i '" + v.string() + "'") == 0;
       },
       undo_immutable},
      {"read-only mount",
       [](UnsavedText& t, const fs::path& v) {
         if (::mount(v.c_str(), v.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
         t.mounted = v;
         return ::mount(nullptr, v.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
       },
       [](UnsavedText& t, const fs::path& v) { ::umount2(v.c_str(), MNT_DETACH); t.mounted.clear(); }},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    const fs::path run = base / fault.name;
    Brisklet p(run);
    fs::create_directories(p.vault);
    KeyHolder other(run / "other-keys");
    started_and_saved(p, other);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(fault.make(*this, p.vault)) << fault.name << ": " << std::strerror(errno);
    ASSERT_EQ(xdo("type --delay 40 ' during1 during2'"), 0);
    json d;
    ASSERT_TRUE(eventually([&] { return shown_toast(d = p.dump()).starts_with("Save failed"); }, 20s))
        << d.dump() << read(p.err);
    p.quit();
    fault.undo(*this, p.vault);
    if (HasFatalFailure()) return;

    // The quit kept the text and said where.
    const std::string kept = kept_texts(p.dir / "config");
    EXPECT_NE(kept.find("during2"), std::string::npos) << kept << read(p.err);
    EXPECT_TRUE(p.said((p.dir / "config" / "kept").string())) << read(p.err);
    EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

    // The next start tells the user, on the board, where the text is.
    next_start_tells(p, (p.dir / "config" / "kept").string());
  }
}


// The vault folder is replaced at its path by a copy whose lock another process holds (a second
// instance started on it): the board says at once that this window no longer saves to the vault.
// What is typed then reaches the note once the other process lets go; typed while it still holds
// the vault, it is in a kept file after the quit, which says where.
TEST_F(UnsavedText, WhatIsTypedWhileAnotherInstanceHoldsTheVaultIsWrittenOrKept) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  started_and_saved(p, other);
  if (HasFatalFailure()) return;
  const fs::path file = p.vault / "plan.md";

  json d;
  auto told_held = [&] {
    return eventually(
        [&] {
          d = p.dump();
          return shown_toast(d).starts_with("Another Brisklet now holds") && d["vault_lost"].is_string();
        },
        40s);
  };

  // Taken, typed into, let go: the text reaches the note in the folder now at the path.
  int held = taken_over(p, base, "first");
  ASSERT_TRUE(told_held()) << d.dump() << read(p.err);
  // The board came in with the toast, over the desktop the user types on.
  EXPECT_TRUE(eventually([&] { return (d = p.dump()).value("edge_open", false); }, 10s)) << d.dump();
  EXPECT_TRUE(shot(p, "bkl-edgeboard", base / "held-elsewhere.png"));
  const std::string typed = " held1 held2 held3 held4 held5 held6";
  ASSERT_EQ(xdo("type --delay 40 '" + typed + "'"), 0);
  ASSERT_EQ(p.ask("wait-frames 10"), "ok");
  EXPECT_EQ(read(file).find("held1"), std::string::npos) << "written while another instance held the vault";
  ::close(held);
  EXPECT_TRUE(eventually([&] { return words_in(typed, read(file)) == 6; }, 30s)) << read(file) << read(p.err);
  EXPECT_TRUE(eventually([&] { return (d = p.dump())["vault_lost"].is_null(); }, 10s)) << d.dump();
  const size_t written = words_in(typed, read(file));

  // Taken again and still held at the quit: the text is kept, and the quit says where.
  held = taken_over(p, base, "second");
  ASSERT_TRUE(told_held()) << d.dump() << read(p.err);
  const std::string late = " late1 late2 late3 late4 late5 late6";
  ASSERT_EQ(xdo("type --delay 40 '" + late + "'"), 0);
  ASSERT_EQ(p.ask("wait-frames 10"), "ok");
  p.quit();
  ::close(held);
  const std::string kept = kept_texts(p.dir / "config");
  const size_t saved_late = words_in(late, kept + read(file));
  EXPECT_EQ(saved_late, 6u) << kept << read(p.err);
  EXPECT_TRUE(p.said((p.dir / "config" / "kept").string())) << read(p.err);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  std::printf("[figure] words typed while another instance held the vault, in a file after quitting: %zu of 12\n",
              written + saved_late);
}

// Every name below the folder with its mode and, for a file, its bytes (a link: its target).
std::map<std::string, std::string> tree_of(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string what = fmt::format("mode {:o}", st.st_mode);
    if (S_ISREG(st.st_mode)) what += "\n" + read(it->path());
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(it->path(), ec).string();
    tree.emplace(fs::relative(it->path(), dir, ec).string(), what);
  }
  return tree;
}

// While the user types, the vault folder is replaced by a copy made a little earlier whose lock
// another process holds (a second instance started on it): the reload finds the copy's older
// version of the note under the typing. Nothing in the held copy changes, no name, byte or mode:
// the older version and the typing are kept outside it, and the quit says where. With "kept" a
// file where the folder should be, the text goes to the user's state folder and the quit names
// only the places it tried.
TEST_F(UnsavedText, NothingIsWrittenIntoAVaultAnotherInstanceTookWhileTyping) {
  for (const bool kept_refuses : {false, true}) {
    SCOPED_TRACE(kept_refuses ? "kept refuses" : "kept takes the text");
    const fs::path run = base / (kept_refuses ? "kept-refuses" : "kept-takes");
    Brisklet p(run);
    fs::create_directories(p.vault / ".brisklet");
    KeyHolder other(run / "other-keys");
    ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
    // The sticker's height is set by hand above what the typing needs: it does not grow, and no
    // layout save races the folders' change of places.
    std::ofstream(p.vault / "plan.md") << "---\nid: plan01\npinned: false\n---\nPlan\nfirst line\n";
    std::ofstream(p.vault / ".brisklet" / ("desktop-" + bkl_core::layout::fnv1a_hex("e2e-host/tester") + ".layout.json"))
        << R"([{"id":"plan01","x":100,"y":150,"w":380,"h":420,"manual_h":420,"docked":null,"color":null,"z":0}])";
    p.start({"COMPUTERNAME=e2e-host", "USERNAME=tester"});
    ASSERT_TRUE(p.connect()) << read(p.err);
    ASSERT_TRUE(click_into_text(p, "plan01"));
    ASSERT_EQ(xdo("type --delay 40 ' before1'"), 0);
    ASSERT_TRUE(eventually([&] { return read(p.vault / "plan.md").find("before1") != std::string::npos; }, 10s))
        << read(p.err);
    if (kept_refuses) {
      fs::create_directories(p.dir / "config");
      std::ofstream(p.dir / "config" / "kept") << "a file where the folder should be\n";
    }
    // The copy holds " before1"; " mid1" reaches the note after it was made.
    const fs::path copy = run / "held-copy", away = run / "away";
    copy_folder(p.vault, copy);
    const int held = ::open((copy / ".brisklet" / "single.pid").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto before = tree_of(copy);
    ASSERT_EQ(xdo("type --delay 40 ' mid1'"), 0);
    ASSERT_TRUE(eventually([&] { return read(p.vault / "plan.md").find("mid1") != std::string::npos; }, 10s))
        << read(p.err);

    // Typed on without a pause; once a save of the typing landed, the folders change places.
    std::string typed;
    for (int i = 1; i <= 30; ++i) typed += fmt::format(" t{:02}", i);
    std::atomic<int> typed_rc{-1};
    std::thread typist([&] { typed_rc = xdo("type --delay 40 '" + typed + "'"); });
    const bool saved = eventually([&] { return read(p.vault / "plan.md").find("t0") != std::string::npos; }, 10s);
    fs::rename(p.vault, away);
    fs::rename(copy, p.vault);
    typist.join();
    ASSERT_TRUE(saved) << read(p.err);
    ASSERT_EQ(typed_rc, 0);
    json d;
    ASSERT_TRUE(eventually([&] { return shown_toast(d = p.dump()).starts_with("Another Brisklet now holds"); }, 40s))
        << d.dump() << read(p.err);
    // The banner says the folder is held, not unreachable.
    EXPECT_TRUE(d.value("vault_held", false)) << d.dump();
    EXPECT_TRUE(shot(p, "bkl-edgeboard", run / "held-banner.png"));
    ASSERT_EQ(p.ask("wait-frames 10"), "ok");
    p.quit();
    const std::string all = every_kept_text(p);
    EXPECT_EQ(words_in(typed, all + read(away / "plan.md")), 30u) << all << read(p.err);
    EXPECT_TRUE(tree_of(p.vault) == before) << "the held vault changed\n" << read(p.err);
    for (const auto& [name, what] : tree_of(p.vault)) {
      auto was = before.find(name);
      EXPECT_TRUE(was != before.end() && was->second == what) << name << ": " << what.substr(0, 200);
    }
    EXPECT_FALSE(p.said("archive refused")) << read(p.err);
    EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
    ::close(held);
  }
}

// Two notes on the board, the vault folder moved away: text typed into a sticker and a quick
// capture wait with the rest. The folder is not made again for the captured note; once it is
// moved back, everything is written there, and the stickers stayed open all along.
TEST_F(UnsavedText, ANoteCapturedWhileTheVaultIsAwayWaitsForItWithTheRest) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  two_stickers_started(p, other, "shop.md", "shop01", "Shopping\n- [ ] milk\n");
  if (HasFatalFailure()) return;
  const fs::path away = base / "away";
  fs::rename(p.vault, away);
  json d;
  ASSERT_TRUE(eventually([&] { return (d = p.dump())["vault_lost"].is_string(); }, 40s)) << d.dump() << read(p.err);

  ASSERT_EQ(xdo("type --delay 40 ' EDIT-WHILE-LOST'"), 0);
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 10s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 'Captured while lost'"), 0);
  ASSERT_EQ(xdo("key Return"), 0);
  std::string id;
  ASSERT_TRUE(eventually(
      [&] {
        id = note_id_titled(d = p.dump(), "Captured while lost");
        return !id.empty() && window(d, "bkl-sticky-" + id).has_value();
      },
      10s))
      << d.dump() << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 20"), "ok");
  ASSERT_FALSE(fs::exists(p.vault)) << "the vault folder was made again";
  EXPECT_EQ(sticker_ids(p.dump()).size(), 3u);

  // The folder comes back: the edit and the captured note are written into it, and nothing closed.
  fs::rename(away, p.vault);
  auto everything_written = [&] {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.vault, ec)) all += read(e.path());
    return read(p.vault / "plan.md").find("EDIT-WHILE-LOST") != std::string::npos &&
           all.find("Captured while lost") != std::string::npos && read(p.vault / "shop.md").find("milk") != std::string::npos;
  };
  EXPECT_TRUE(eventually(everything_written, 40s)) << read(p.err);
  EXPECT_TRUE(eventually([&] { return (d = p.dump())["vault_lost"].is_null(); }, 40s)) << d.dump();
  EXPECT_EQ(sticker_ids(d).size(), 3u) << d.dump();
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

// The note's saves fail (its folder immutable or read-only, or another instance holds the vault)
// and the program is killed a few seconds after the user typed: what was typed is in a kept file,
// as it would be in the note had the saves worked, and the next start says where.
TEST_F(UnsavedText, WhatIsTypedWhileSavesFailIsInAFileWhenTheProgramIsKilled) {
  const std::vector<std::string> faults = {"folder immutable", "read-only mount", "held elsewhere"};
  size_t typed_words = 0, in_a_file = 0;
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault);
    const fs::path run = base / fault;
    Brisklet p(run);
    fs::create_directories(p.vault);
    KeyHolder other(run / "other-keys");
    started_and_saved(p, other);
    if (HasFatalFailure()) return;
    int held = -1;
    json d;
    if (fault == "folder immutable") {
      immutable = p.vault;
      ASSERT_EQ(sh("chattr +i '" + p.vault.string() + "'"), 0);
    } else if (fault == "read-only mount") {
      ASSERT_EQ(::mount(p.vault.c_str(), p.vault.c_str(), nullptr, MS_BIND, nullptr), 0);
      mounted = p.vault;
      ASSERT_EQ(::mount(nullptr, p.vault.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    } else {
      held = taken_over(p, run, "held");
      ASSERT_TRUE(eventually([&] { return shown_toast(d = p.dump()).starts_with("Another Brisklet now holds"); }, 40s))
          << d.dump() << read(p.err);
    }
    const std::string typed = " crash1 crash2 crash3 crash4 crash5 crash6";
    ASSERT_EQ(xdo("type --delay 40 '" + typed + "'"), 0);
    const auto typed_at = std::chrono::steady_clock::now();
    typed_words += 6;
    // The crash comes a few seconds after the last word, as it may at any moment.
    std::this_thread::sleep_until(typed_at + 3s);
    ASSERT_EQ(::kill(p.pid, SIGKILL), 0);
    ASSERT_TRUE(p.wait_exit(10s));
    if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH), mounted.clear();
    if (!immutable.empty()) sh("chattr -i '" + immutable.string() + "'"), immutable.clear();
    if (held >= 0) ::close(held);

    const size_t found = words_in(typed, every_kept_text(p) + read(p.vault / "plan.md"));
    in_a_file += found;
    EXPECT_EQ(found, 6u) << every_kept_text(p) << read(p.err);
    EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

    // The next start tells the user, on the board, where the text is.
    next_start_tells(p, (p.dir / "config" / "kept").string());
  }
  std::printf("[figure] words typed while saves failed, in a file after kill -9 3 s later: %zu of %zu\n", in_a_file,
              typed_words);
}

// The note's saves fail and the configuration root's "kept" folder cannot be written either: the
// quit keeps the text in the next place that takes it (the vault's conflicts archive) and says
// where. With every place refusing, the quit names the note whose text is lost and fails, and the
// next start says so.
TEST_F(UnsavedText, WhenKeptCannotBeWrittenTheQuitKeepsTheTextElsewhereOrSaysItIsLost) {
  struct Undo {
    std::vector<fs::path> paths;
    ~Undo() {
      for (const auto& p : paths) sh("chattr -i '" + p.string() + "'");
    }
    bool add(const fs::path& p) {
      fs::create_directories(p);
      if (sh("chattr +i '" + p.string() + "'") != 0) return false;
      paths.push_back(p);
      return true;
    }
  };
  size_t typed_words = 0, in_a_file = 0;
  for (const bool nothing_takes_it : {false, true}) {
    SCOPED_TRACE(nothing_takes_it ? "nothing takes the text" : "kept/ refuses it");
    const fs::path run = base / (nothing_takes_it ? "nothing" : "archive");
    Brisklet p(run);
    fs::create_directories(p.vault);
    KeyHolder other(run / "other-keys");
    started_and_saved(p, other);
    if (HasFatalFailure()) return;
    Undo undo;
    undo.paths.push_back(p.vault / "plan.md");
    ASSERT_EQ(sh("chattr +i '" + (p.vault / "plan.md").string() + "'"), 0);
    ASSERT_TRUE(undo.add(p.dir / "config" / "kept"));
    if (nothing_takes_it) {
      ASSERT_TRUE(undo.add(p.vault / ".brisklet" / "conflicts"));
      ASSERT_TRUE(undo.add(p.dir / ".local" / "state" / "brisklet" / "kept"));
      ASSERT_TRUE(undo.add(p.dir / ".cache" / "brisklet" / "kept"));
    }
    const std::string typed = " refused1 refused2 refused3 refused4 refused5";
    ASSERT_EQ(xdo("type --delay 40 '" + typed + "'"), 0);
    typed_words += 5;
    json d;
    ASSERT_TRUE(eventually([&] { return shown_toast(d = p.dump()).starts_with("Save failed"); }, 20s))
        << d.dump() << read(p.err);
    ASSERT_EQ(p.ask("ext Quit"), "ok");
    const auto status = p.wait_exit(30s);
    ASSERT_TRUE(status) << "still running";
    const size_t found = words_in(typed, every_kept_text(p));
    in_a_file += found;
    if (!nothing_takes_it) {
      EXPECT_EQ(*status, 0) << read(p.err);
      EXPECT_EQ(found, 5u) << read(p.err);
      EXPECT_TRUE(p.said((p.vault / ".brisklet" / "conflicts").string())) << read(p.err);
      EXPECT_FALSE(p.said("could not be saved nor kept")) << read(p.err);
    } else {
      EXPECT_NE(*status, 0) << read(p.err);
      EXPECT_TRUE(p.said("bkl-app: exit (text lost: \"Plan\"; exit 1)")) << read(p.err);
      EXPECT_FALSE(p.said("exit (flush done, exit 0)")) << read(p.err);
    }
    undo.paths.clear();
    for (const auto& path : {p.vault / "plan.md", p.dir / "config" / "kept", p.vault / ".brisklet" / "conflicts",
                             p.dir / ".local" / "state" / "brisklet" / "kept", p.dir / ".cache" / "brisklet" / "kept"}) {
      sh("chattr -i '" + path.string() + "'");
    }
    EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

    // The next start says where the text is, or that it was lost.
    next_start_tells(p, nothing_takes_it ? std::string("The text of \"Plan\" could not be saved nor kept")
                                         : (p.vault / ".brisklet" / "conflicts").string());
  }
  std::printf("[figure] words typed while saves and kept/ failed, in a file after quitting: %zu of %zu "
              "(the second run's 5 with every place refused, said lost)\n",
              in_a_file, typed_words);
}

// Another instance holds the vault: a quick capture is taken like typing is, shown as a sticker,
// and written into the vault once the other instance lets go.
TEST_F(UnsavedText, ACaptureWhileAnotherInstanceHoldsTheVaultIsWrittenOnceItLetsGo) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  started_and_saved(p, other);
  if (HasFatalFailure()) return;
  const int held = taken_over(p, base, "held");
  json d;
  ASSERT_TRUE(eventually([&] { return shown_toast(d = p.dump()).starts_with("Another Brisklet now holds"); }, 40s))
      << d.dump() << read(p.err);
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 10s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 'Captured while held'"), 0);
  ASSERT_EQ(xdo("key Return"), 0);
  std::string id;
  EXPECT_TRUE(eventually(
      [&] {
        id = note_id_titled(d = p.dump(), "Captured while held");
        return !id.empty() && window(d, "bkl-sticky-" + id).has_value() && !window(d, "bkl-quick-add");
      },
      10s))
      << d.dump() << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 10"), "ok");
  auto captured_in_vault = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.vault, ec)) {
      if (read(e.path()).find("Captured while held") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_FALSE(captured_in_vault()) << "written while another instance held the vault";
  ::close(held);
  EXPECT_TRUE(eventually(captured_in_vault, 30s)) << read(p.err);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

// Another instance holds the vault and another program rewrites a note nobody edits here: once
// the vault is read again, that note's sticker shows what is on disk, while the sticker the user
// types in keeps what they typed.
TEST_F(UnsavedText, StickersOfNotesNotChangedHereShowTheDiskAfterAReloadWhileHeld) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  two_stickers_started(p, other, "other.md", "other01", "Other\nother start\n");
  if (HasFatalFailure()) return;
  ASSERT_EQ(xdo("type --delay 40 ' before1'"), 0);
  ASSERT_TRUE(eventually([&] { return read(p.vault / "plan.md").find("before1") != std::string::npos; }, 10s))
      << read(p.err);
  const int held = taken_over(p, base, "held");
  json d;
  ASSERT_TRUE(eventually([&] { return shown_toast(d = p.dump()).starts_with("Another Brisklet now holds"); }, 40s))
      << d.dump() << read(p.err);
  ASSERT_EQ(xdo("type --delay 40 ' typed-here'"), 0);
  // The other program's version, renamed in as editors and sync tools save.
  std::ofstream(base / "other.md.new") << "---\nid: other01\npinned: false\n---\nOther\nother OUTSIDE-O\n";
  fs::rename(base / "other.md.new", p.vault / "other.md");
  auto shows = [&](const std::string& id, const std::string& text) {
    return (d = p.dump())["shown"].value(id, "").find(text) != std::string::npos;
  };
  // The health check reads the vault again every half minute.
  EXPECT_TRUE(eventually([&] { return shows("other01", "OUTSIDE-O"); }, 50s)) << d.dump() << read(p.err);
  EXPECT_TRUE(shows("plan01", "typed-here")) << d.dump();
  ::close(held);
  EXPECT_TRUE(eventually([&] { return read(p.vault / "plan.md").find("typed-here") != std::string::npos; }, 30s))
      << read(p.err);
  EXPECT_NE(read(p.vault / "other.md").find("OUTSIDE-O"), std::string::npos) << read(p.vault / "other.md");
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

// Types `typed` into the sticker being edited while another program deletes plan.md 0.3 s into
// the typing, as it would at any moment; then waits for every word in a kept file and for the
// sticker to say its file was removed.
void typed_while_deleted(Brisklet& p, const std::string& typed) {
  std::thread deleter([&] {
    std::this_thread::sleep_for(300ms);
    fs::remove(p.vault / "plan.md");
  });
  const int typed_rc = xdo("type --delay 40 '" + typed + "'");
  deleter.join();
  ASSERT_EQ(typed_rc, 0);
  const size_t words = size_t(std::count(typed.begin(), typed.end(), ' '));
  EXPECT_TRUE(eventually([&] { return words_in(typed, kept_texts(p.dir / "config")) == words; }, 20s))
      << kept_texts(p.dir / "config") << read(p.err);
  json d;
  EXPECT_TRUE(eventually([&] { return shown_toast(d = p.dump()).find("removed the file of this note") != std::string::npos; }, 10s))
      << d.dump();
}

// Another program (a sync tool, a shell) deletes the note's file while the user types into its
// sticker: the sticker stays under the typing and says its file was removed, everything typed is in
// a kept file, no key goes to another window, and the sticker closes once the user leaves it.
TEST_F(UnsavedText, AStickerWhoseFileIsDeletedWhileTypedIntoStaysUntilTheUserLeavesIt) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  started_and_saved(p, other);
  if (HasFatalFailure()) return;
  std::string typed;
  for (int i = 1; i <= 24; ++i) typed += fmt::format(" gone{:02}", i);
  typed_while_deleted(p, typed);
  if (HasFatalFailure()) return;
  json d;
  EXPECT_EQ(sticker_ids(d = p.dump()), std::vector<std::string>{"plan01"}) << d.dump();
  EXPECT_TRUE(shot(p, "bkl-sticky-plan01", base / "file-removed.png"));
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());

  // The user leaves it: it closes, and the kept file still holds the text.
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return sticker_ids(d = p.dump()).empty(); }, 20s)) << d.dump() << read(p.err);
  EXPECT_EQ(words_in(typed, kept_texts(p.dir / "config")), 24u) << kept_texts(p.dir / "config");
  // It holds the whole note as the sticker showed it, title included, and is named by the title,
  // as the log and the board name it.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.dir / "config" / "kept", ec)) {
    if (e.path().filename().string().starts_with('.')) continue;
    EXPECT_TRUE(e.path().filename().string().starts_with("Plan-")) << e.path();
    const std::string text = read(e.path());
    EXPECT_TRUE(text.starts_with("---\nid: plan01\n")) << text;
    EXPECT_NE(text.find("\nPlan\nfirst line"), std::string::npos) << text;
  }
  EXPECT_TRUE(p.said("note \"Plan\" is not on the board; its text was kept in")) << read(p.err);
  EXPECT_FALSE(fs::exists(p.vault / "plan.md")) << "the deleted note was written again";
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

// Another program deletes the note's file 0.3 s into the user's first typing, before any of it was
// saved: the kept file holds the whole note as the sticker showed it (header, colour and title),
// is named by the title, and the log names the note by its title.
TEST_F(UnsavedText, ANoteDeletedBeforeItsFirstSaveIsKeptWhole) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  ASSERT_TRUE(p.start_floated({{"plan.md", "---\nid: plan01\ncolor: pink\npinned: false\n---\nPlan\nfirst line\n"}}))
      << read(p.err);
  ASSERT_TRUE(click_into_text(p, "plan01"));
  std::string typed;
  for (int i = 1; i <= 16; ++i) typed += fmt::format(" soon{:02}", i);
  typed_while_deleted(p, typed);
  if (HasFatalFailure()) return;
  json d;
  size_t files = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.dir / "config" / "kept", ec)) {
    if (e.path().filename().string().starts_with('.')) continue;
    ++files;
    EXPECT_TRUE(e.path().filename().string().starts_with("Plan-")) << e.path();
    const std::string text = read(e.path());
    EXPECT_TRUE(text.starts_with("---\nid: plan01\n")) << text;
    EXPECT_NE(text.find("\ncolor: pink\n"), std::string::npos) << text;
    EXPECT_NE(text.find("---\nPlan\nfirst line"), std::string::npos) << text;
  }
  EXPECT_EQ(files, 1u);
  EXPECT_TRUE(p.said("note \"Plan\" is not on the board; its text was kept in")) << read(p.err);
  EXPECT_FALSE(fs::exists(p.vault / "plan.md")) << "the deleted note was written again";
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

// The note's saves fail and its first kept file is written; then "kept" stops taking text (made
// immutable under the typing): what is typed after goes to the next place that takes it, the
// quit names where and ends well, and every word is in a file.
TEST_F(UnsavedText, WhenKeptStopsTakingTextAfterTheFirstKeepTheTextGoesOn) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  started_and_saved(p, other);
  if (HasFatalFailure()) return;
  const fs::path kept = p.dir / "config" / "kept";
  immutable = p.vault / "plan.md";
  ASSERT_EQ(sh("chattr +i '" + immutable.string() + "'"), 0);
  const std::string before = " kept1 kept2 kept3 kept4 kept5 kept6";
  ASSERT_EQ(xdo("type --delay 40 '" + before + "'"), 0);
  ASSERT_TRUE(eventually([&] { return words_in(before, kept_texts(p.dir / "config")) == 6; }, 20s))
      << kept_texts(p.dir / "config") << read(p.err);
  ASSERT_EQ(sh("chattr +i '" + kept.string() + "'"), 0);
  const std::string after = " after1 after2 after3 after4 after5 after6 after7";
  ASSERT_EQ(xdo("type --delay 40 '" + after + "'"), 0);
  ASSERT_EQ(p.ask("wait-frames 10"), "ok");
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  const auto status = p.wait_exit(30s);
  sh("chattr -i '" + kept.string() + "'");
  sh("chattr -i '" + immutable.string() + "'");
  immutable.clear();
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << read(p.err);
  const std::string all = every_kept_text(p);
  EXPECT_EQ(words_in(before + after, all), 13u) << all << read(p.err);
  EXPECT_FALSE(p.said("could not be saved nor kept")) << read(p.err);
  EXPECT_TRUE(p.said((p.vault / ".brisklet" / "conflicts").string())) << read(p.err);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  // The next start names the file that holds it all.
  next_start_tells(p, (p.vault / ".brisklet" / "conflicts").string());
}

// The program is killed -9 at a random moment while the user types, with the note's saves failing
// and with them working: each word typed 2 s before the kill is in a file either way. Prints how
// long each word took from the end of its typing to a file (median and longest) in both setups.
TEST_F(UnsavedText, AWordTypedTwoSecondsBeforeAKillIsInAFileWhileSavesFail) {
  constexpr int RUNS = 4;
  std::mt19937 random(std::random_device{}());
  for (const bool failing : {true, false}) {
    std::vector<double> lags;
    size_t old_words = 0, old_in_a_file = 0;
    for (int run_no = 0; run_no < RUNS; ++run_no) {
      SCOPED_TRACE(fmt::format("{} run {}", failing ? "saves failing" : "saves working", run_no));
      const fs::path run = base / fmt::format("{}-{}", failing ? "failing" : "working", run_no);
      Brisklet p(run);
      fs::create_directories(p.vault);
      KeyHolder other(run / "other-keys");
      started_and_saved(p, other);
      if (HasFatalFailure()) return;
      if (failing) {
        immutable = p.vault / "plan.md";
        ASSERT_EQ(sh("chattr +i '" + immutable.string() + "'"), 0);
      }
      // The user types word after word; each word's end is noted as xdotool returns.
      using Clock = std::chrono::steady_clock;
      std::mutex mu;
      std::vector<std::pair<std::string, Clock::time_point>> typed;
      std::atomic<bool> stop{false};
      std::thread typist([&] {
        for (int i = 1; i <= 60 && !stop; ++i) {
          const std::string word = fmt::format("w{}x{:02}", run_no, i);
          if (xdo("type --delay 40 ' " + word + "'") != 0) return;
          std::lock_guard lock(mu);
          typed.emplace_back(word, Clock::now());
        }
      });
      // Watches the files: when each word first showed in one.
      std::map<std::string, Clock::time_point> seen;
      const auto kill_at = Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(4000, 9000)(random));
      while (Clock::now() < kill_at) {
        const std::string on_disk = every_kept_text(p) + read(p.vault / "plan.md");
        std::lock_guard lock(mu);
        for (const auto& [word, at] : typed) {
          if (!seen.contains(word) && on_disk.find(word) != std::string::npos) seen.emplace(word, Clock::now());
        }
        std::this_thread::sleep_for(20ms);
      }
      ASSERT_EQ(::kill(p.pid, SIGKILL), 0);
      const auto killed = Clock::now();
      stop = true;
      typist.join();
      ASSERT_TRUE(p.wait_exit(10s));
      if (!immutable.empty()) sh("chattr -i '" + immutable.string() + "'"), immutable.clear();

      const std::string on_disk = every_kept_text(p) + read(p.vault / "plan.md");
      for (const auto& [word, at] : typed) {
        if (auto it = seen.find(word); it != seen.end()) {
          lags.push_back(std::chrono::duration<double>(it->second - at).count());
        }
        if (killed - at < 2s) continue;
        ++old_words;
        const bool found = on_disk.find(word) != std::string::npos;
        old_in_a_file += found;
        EXPECT_TRUE(found) << word << " typed " << std::chrono::duration<double>(killed - at).count()
                           << " s before the kill\n" << on_disk << read(p.err);
      }
      // The keys of the word being typed at the kill go to the window that has the keyboard then.
    }
    std::sort(lags.begin(), lags.end());
    std::printf("[figure] saves %s: words typed 2 s or more before a kill -9, in a file: %zu of %zu (%d runs); "
                "from a word typed to a file: median %.2f s, longest %.2f s (%zu words)\n",
                failing ? "failing" : "working", old_in_a_file, old_words, RUNS,
                lags.empty() ? 0.0 : lags[lags.size() / 2], lags.empty() ? 0.0 : lags.back(), lags.size());
  }
}

}  // namespace
