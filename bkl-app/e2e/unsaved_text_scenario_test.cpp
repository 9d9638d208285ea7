// Text typed while it cannot reach its note: the save fails (a note or folder that cannot be
// written, a read-only mount), another instance took the vault, or the vault folder
// went away. Nothing typed is lost: at quit it is in a kept file the program names, the next start
// says so on the board, and a vault that comes back (or is let go by the other instance) gets it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <sstream>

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

// A copy of the folder `from` at `to`, made while the program may still write there: a file it
// renames or removes between the listing and the copy (a temporary file of a save) is left out,
// as it would be by the moment the copy is done.
void copy_while_written(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  std::error_code ec;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& src = it->path();
    std::error_code one;
    if (fs::is_directory(fs::symlink_status(src, one))) {
      copy_while_written(src, to / src.filename());
      continue;
    }
    fs::copy_file(src, to / src.filename(), one);
    ASSERT_TRUE(!one || !fs::exists(src)) << src << ": " << one.message();
  }
  ASSERT_FALSE(ec) << from << ": " << ec.message();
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

    ASSERT_TRUE(fault.make(*this, p.vault)) << fault.name;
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
    Brisklet again(run);
    again.vault = p.vault;
    again.err = run / "stderr-next-start.txt";
    again.start({"BKL_SHEET=float"});
    ASSERT_TRUE(again.connect()) << read(again.err);
    EXPECT_TRUE(eventually(
        [&] {
          const std::string toast = shown_toast(d = again.dump());
          return toast.find((p.dir / "config" / "kept").string()) != std::string::npos;
        },
        20s))
        << d.dump() << read(again.err);
    again.quit();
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

  // The copy put in place, its lock taken by another process first; the descriptor that holds it.
  auto taken_over = [&](const std::string& name) {
    const fs::path copy = base / (name + "-copy"), away = base / (name + "-away");
    copy_while_written(p.vault, copy);
    const int held = ::open((copy / ".brisklet" / "single.pid").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    fs::rename(p.vault, away);
    fs::rename(copy, p.vault);
    return held;
  };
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
  int held = taken_over("first");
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
  held = taken_over("second");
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

// Two notes on the board, the vault folder moved away: text typed into a sticker and a quick
// capture wait with the rest. The folder is not made again for the captured note; once it is
// moved back, everything is written there, and the stickers stayed open all along.
TEST_F(UnsavedText, ANoteCapturedWhileTheVaultIsAwayWaitsForItWithTheRest) {
  Brisklet p(base);
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  fs::create_directories(p.vault / ".brisklet");
  std::ofstream(p.vault / "plan.md") << "---\nid: plan01\npinned: false\n---\nPlan\nfirst line\n";
  std::ofstream(p.vault / "shop.md") << "---\nid: shop01\npinned: false\n---\nShopping\n- [ ] milk\n";
  // Both stickers open from the last run, side by side.
  std::ofstream(p.vault / ".brisklet" / ("desktop-" + bkl_core::layout::fnv1a_hex("e2e-host/tester") + ".layout.json"))
      << R"([{"id":"plan01","x":100,"y":150,"w":380,"h":200,"docked":null,"color":null,"z":0},)"
      << R"({"id":"shop01","x":600,"y":150,"w":380,"h":200,"docked":null,"color":null,"z":1}])";
  p.start({"COMPUTERNAME=e2e-host", "USERNAME=tester"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  ASSERT_TRUE(click_into_text(p, "plan01"));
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

}  // namespace
