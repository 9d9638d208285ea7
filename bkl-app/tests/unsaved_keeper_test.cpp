// Text that cannot reach its note, kept meanwhile by the vault's keeper on the writer thread and at
// the quit: every keep, the first or a rewrite, goes down the places until one takes the text; a
// vault another instance holds is no place; the kept file follows the typing as a save does; and
// what the next start says is so. The note's saves fail because its file is immutable (root and
// chattr, as the CI runs); a full place is a small tmpfs mounted there.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/single.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppTest;

int sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Every file in the folders (lists of lines for the next start left out), joined.
std::string texts_in(const std::vector<fs::path>& dirs) {
  std::string all;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (e.path().filename().string().starts_with('.')) continue;
      all += bkl_test::read_file(e.path()) + "\n";
    }
  }
  return all;
}

// The words of `typed` missing from `text`.
std::string missing(const std::string& typed, const std::string& text) {
  std::istringstream in(typed);
  std::string out;
  for (std::string w; in >> w;) {
    if (text.find(w) == std::string::npos) out += w + " ";
  }
  return out;
}

// The paths in the lines said that match `pattern` (its group 1).
std::vector<std::string> paths_said(const testing::World& world, const std::regex& pattern) {
  std::vector<std::string> out;
  for (const auto& [line, level] : world.lines) {
    std::smatch m;
    if (std::regex_search(line, m, pattern)) out.push_back(m[1]);
  }
  return out;
}

class KeptText : public AppTest {
 protected:
  // The run's own configuration root and home folder, so that the user's state and cache folders
  // are the test's.
  bkl_test::EnvGuard env;
  std::vector<fs::path> mounted, immutable;

  void TearDown() override {
    for (const auto& p : immutable) sh("chattr -i '" + p.string() + "'");
    for (const auto& p : mounted) ::umount2(p.c_str(), MNT_DETACH);
  }

  // Folders for a run of its own: the configuration root, home and vault below `run`.
  void use_run(const fs::path& run) {
    env.set("BKL_CONFIG_DIR", (run / "config").string())
        .set("HOME", (run / "home").string())
        .set("XDG_STATE_HOME", std::nullopt)
        .set("XDG_CACHE_HOME", std::nullopt);
    vault = run / "vault";
    fs::create_directories(vault);
  }
  // The places kept text goes to, in order: "kept", the vault's archive, the state and cache folders.
  std::vector<fs::path> places(const fs::path& run) const {
    return {run / "config" / "kept", vault / ".brisklet" / "conflicts", run / "home" / ".local" / "state" / "brisklet" / "kept",
            run / "home" / ".cache" / "brisklet" / "kept"};
  }
  bool make_immutable(const fs::path& p) {
    if (sh("chattr +i '" + p.string() + "'") != 0) return false;
    immutable.push_back(p);
    return true;
  }
  bool mount_small(const fs::path& p) {
    fs::create_directories(p);
    if (::mount("tmpfs", p.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) return false;
    mounted.push_back(p);
    return true;
  }
  static void fill(const fs::path& dir) {
    std::ofstream out(dir / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 10'000 && out.write(block.data(), std::streamsize(block.size())).flush(); ++i) {
    }
  }
  void set_body(app::App& a, const std::string& body) {
    a.vault.board->with([&](app::BoardState& b) { (void)b.set_body("plan01", body); });
  }
  // The frame hands the writes over; once they ran, the next frame takes their outcomes. The
  // layout thread's files (the version mark in the vault among them) are written by then too, so
  // that nothing of the program writes while a test moves the vault's folder.
  static void frame_and_land(app::App& a) {
    for (int i = 0; i < 2; ++i) {
      frame::frame_steps(a);
      a.vault.writes->wait_idle();
      a.vault.layout_writer->wait_idle();
    }
  }
  // The note "Plan" on the board of a threaded program, its file immutable so that every save fails.
  std::unique_ptr<app::App> started_with_saves_failing() {
    write("plan.md", note_md("plan01", "Plan"));
    auto a = make_threaded();
    frame_and_land(*a);
    if (!make_immutable(vault / "plan.md")) return nullptr;
    return a;
  }
};

enum class Fault { Immutable, Full, Removed };

// After the first keep of a note whose saves fail, the places refuse one after another (made
// immutable, filled, removed by the user): each later keep goes on down the places until one takes
// the text, making a folder that is gone again, so every word is in some file. Only when nothing
// takes it does the quit say it is lost, and the next start then names the file of its earlier
// text; every file the next start names holds what it says.
TEST_F(KeptText, EveryKeepGoesDownThePlacesUntilOneTakesTheText) {
  const std::pair<Fault, const char*> faults[] = {
      {Fault::Immutable, "immutable"}, {Fault::Full, "full"}, {Fault::Removed, "removed"}};
  const std::pair<size_t, const char*> scopes[] = {{1, "kept/"}, {2, "kept/ and the archive"}, {4, "every place"}};
  const std::regex kept_in(R"re(when the program last ended is kept in "(.*)"$)re");
  const std::regex earlier_in(R"re(an earlier text of it is kept in "(.*)"$)re");
  for (const auto& [fault, fault_name] : faults) {
    for (const auto& [scope, scope_name] : scopes) {
      SCOPED_TRACE(fmt::format("{} {}", fault_name, scope_name));
      const fs::path run = dir.path / fmt::format("{}-{}", fault_name, scope);
      use_run(run);
      const auto at = places(run);
      if (fault == Fault::Full) {
        for (size_t i = 0; i < scope; ++i) {
          if (!mount_small(at[i])) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
        }
      }
      auto a = started_with_saves_failing();
      if (!a) GTEST_SKIP() << "chattr +i is not available here";

      const std::string first = " first1 first2", second = " second1 second2", third = " third1 third2";
      set_body(*a, first);
      frame_and_land(*a);
      ASSERT_EQ(missing(first, texts_in({at[0]})), "") << "the first keep is in kept/";

      for (size_t i = 0; i < scope; ++i) {
        if (fault == Fault::Immutable) {
          fs::create_directories(at[i]);
          ASSERT_TRUE(make_immutable(at[i]));
        } else if (fault == Fault::Full) {
          fill(at[i]);
        } else {
          fs::remove_all(at[i]);
        }
      }
      // Typed on: the save is tried again and fails, and the text is kept again.
      set_body(*a, first + second);
      world.advance(31s);
      frame_and_land(*a);
      set_body(*a, first + second + third);
      world.lines.clear();
      const left_out::Unsaved unsaved = dispatch::flush_everything(*a, "exit");

      const bool nothing_takes_it = scope == 4 && fault != Fault::Removed;
      const std::string all = texts_in(at);
      if (nothing_takes_it) {
        EXPECT_EQ(unsaved.lost, std::vector<std::string>{"Plan"});
        EXPECT_EQ(missing(first, all), "") << all;
      } else {
        EXPECT_TRUE(unsaved.lost.empty()) << unsaved.lost.size();
        EXPECT_FALSE(world.said("could not be saved nor kept")) << world.lines.back().first;
        EXPECT_EQ(missing(first + second + third, all), "") << all;
      }

      // The next start: every file it says holds the text does hold all of it; a lost note is said
      // only when nothing took it, with the file that holds its earlier text.
      for (const auto& p : immutable) sh("chattr -i '" + p.string() + "'");
      immutable.clear();
      world.lines.clear();
      left_out::tell_kept_last_time(a->handles, a->ports, a->i18n());
      const auto named = paths_said(world, kept_in);
      for (const auto& p : named) {
        EXPECT_EQ(missing(first + second + third, bkl_test::read_file(p)), "") << p;
      }
      EXPECT_EQ(named.empty(), nothing_takes_it);
      EXPECT_EQ(world.said("could not be saved nor kept when the program last ended"), nothing_takes_it);
      for (const auto& p : paths_said(world, earlier_in)) {
        EXPECT_EQ(missing(first, bkl_test::read_file(p)), "") << p;
      }
      EXPECT_EQ(paths_said(world, earlier_in).size(), nothing_takes_it ? 1u : 0u);

      a.reset();
      for (const auto& p : mounted) ::umount2(p.c_str(), MNT_DETACH);
      mounted.clear();
    }
  }
}

// Another instance took the vault (its folder replaced by one whose lock is held) and "kept"
// refuses text: the keep goes to the user's state folder, never into the held vault's archive,
// where nothing is written while it is held.
TEST_F(KeptText, AVaultAnotherInstanceHoldsIsNoPlaceForKeptText) {
  use_run(dir.path / "held");
  write("plan.md", note_md("plan01", "Plan"));
  auto a = make_threaded();
  frame_and_land(*a);
  auto mine = bkl_core::single::VaultLock::acquire(vault);
  ASSERT_TRUE(mine && mine->held());
  a->vault.vault_lock = std::move(*mine);
  fs::copy(vault, vault.string() + "-copy", fs::copy_options::recursive);
  fs::rename(vault, vault.string() + "-away");
  fs::rename(vault.string() + "-copy", vault);
  auto other = bkl_core::single::VaultLock::acquire(vault);
  ASSERT_TRUE(other && other->held());
  frame::step_vault_lock(a->vault, a->handles, a->ports, a->i18n());
  ASSERT_TRUE(a->vault.lock_elsewhere);
  const auto at = places(dir.path / "held");
  fs::create_directories(at[0].parent_path());
  ASSERT_TRUE(bkl_core::fsutil::write_plain(at[0], "a file where the folder should be"));

  set_body(*a, " held1 held2");
  frame_and_land(*a);
  set_body(*a, " held1 held2 held3");
  const left_out::Unsaved unsaved = dispatch::flush_everything(*a, "exit");
  EXPECT_EQ(unsaved.kept, 1u);
  EXPECT_EQ(texts_in({at[1]}), "") << "kept in the held vault";
  EXPECT_EQ(missing("held1 held2 held3", texts_in({at[2]})), "") << texts_in({at[2]});
}

// The quit's line names the file that took the text and, after it, only the places that refused
// it before: the archive of a vault another instance holds is never tried, so it is not said to
// have refused, and nothing is kept there.
TEST_F(KeptText, TheQuitSaysOnlyThePlacesItTried) {
  struct Case {
    const char* what;
    bool held, kept_refuses, archive_refuses;
    size_t taken_by;  // the place that takes the text, as `places` orders them
    std::string words;
  };
  const Case cases[] = {
      {"held, kept/ takes it", true, false, false, 0, ""},
      {"held, kept/ refuses", true, true, false, 2,
       " (the kept folder refused it; nothing is written into the vault while another instance holds it)"},
      {"held, kept/ and the archive refuse", true, true, true, 2,
       " (the kept folder refused it; nothing is written into the vault while another instance holds it)"},
      {"kept/ refuses", false, true, false, 1, " (the kept folder refused it; it went to the vault's conflicts archive)"},
      {"kept/ and the archive refuse", false, true, true, 2, " (the kept folder and the vault's archive refused it)"},
  };
  const std::regex kept_line(R"re(^bkl-app: exit: the text of note "Plan" could not be saved; it is kept in "(.*)"(.*)$)re");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path run = dir.path / fmt::format("quit-{}", i);
    use_run(run);
    const auto at = places(run);
    write("plan.md", note_md("plan01", "Plan"));
    auto a = make();
    if (c.kept_refuses) {
      fs::create_directories(at[0].parent_path());
      ASSERT_TRUE(bkl_core::fsutil::write_plain(at[0], "a file where the folder should be"));
    }
    if (c.archive_refuses) {
      fs::create_directories(at[1].parent_path());
      ASSERT_TRUE(bkl_core::fsutil::write_plain(at[1], "a file where the folder should be"));
    }
    // Marked as the frame marks a vault another instance took: the quit's words and the keeper.
    a->vault.lock_elsewhere = c.held;
    ASSERT_TRUE(a->vault.keeper);
    a->vault.keeper->set_vault_held(c.held);
    world.lines.clear();
    const left_out::Unsaved unsaved = left_out::keep_unsaved(a->vault, a->ports, "exit", {"plan01"});
    EXPECT_EQ(unsaved.kept, 1u);
    std::vector<std::pair<std::string, std::string>> said;  // the path and the words after it
    for (const auto& [line, level] : world.lines) {
      std::smatch m;
      if (std::regex_search(line, m, kept_line)) said.emplace_back(m[1], m[2]);
    }
    ASSERT_EQ(said.size(), 1u) << (world.lines.empty() ? "" : world.lines.back().first);
    EXPECT_TRUE(said[0].first.starts_with((at[c.taken_by] / "Plan-").string())) << said[0].first;
    EXPECT_EQ(said[0].second, c.words);
    EXPECT_EQ(missing("body", bkl_test::read_file(said[0].first)), "");
    if (c.held) {
      EXPECT_EQ(texts_in({at[1]}), "") << "kept in the held vault";
    }
  }
}

// While the saves fail and their retry waits, each change of the note reaches its kept file in
// the frame that would have written it, as a save that works does: not a second later.
TEST_F(KeptText, TheKeptFileFollowsTheTypingAsASaveWould) {
  use_run(dir.path / "follow");
  auto a = started_with_saves_failing();
  if (!a) GTEST_SKIP() << "chattr +i is not available here";
  const auto kept = places(dir.path / "follow")[0];
  std::string typed;
  for (int i = 1; i <= 6; ++i) {
    typed += fmt::format(" word{}", i);
    set_body(*a, typed);
    frame_and_land(*a);
    EXPECT_EQ(missing(typed, texts_in({kept})), "") << "after " << i << " changes, 300 ms apart";
    world.advance(300ms);
  }
}

// Every place refuses the text in the middle of a run (made immutable after the first keep): the
// board says at once that the typing is kept nowhere; and should the program be killed then, the
// next start says the newest text is lost and names the first file as holding an earlier text,
// never as if it held it all.
TEST_F(KeptText, WhenNothingTakesTheTextMidRunTheBoardAndTheNextStartSaySo) {
  use_run(dir.path / "nowhere");
  auto a = started_with_saves_failing();
  if (!a) GTEST_SKIP() << "chattr +i is not available here";
  const auto at = places(dir.path / "nowhere");
  set_body(*a, " first1 first2");
  frame_and_land(*a);
  const auto first = a->vault.keeper->file_of("plan01");
  ASSERT_TRUE(first);
  ASSERT_EQ(missing("first1 first2", bkl_test::read_file(*first)), "");
  for (const auto& p : at) {
    fs::create_directories(p);
    ASSERT_TRUE(make_immutable(p));
  }
  set_body(*a, " first1 first2 second1");
  world.advance(1s);
  frame_and_land(*a);
  const auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast) << "the board said nothing";
  EXPECT_NE(toast->first.find("is kept nowhere now"), std::string::npos) << toast->first;

  // Killed here; the next start.
  for (const auto& p : immutable) sh("chattr -i '" + p.string() + "'");
  immutable.clear();
  world.lines.clear();
  left_out::tell_kept_last_time(a->handles, a->ports, a->i18n());
  EXPECT_TRUE(world.said("could not be saved nor kept when the program last ended")) << world.lines.size();
  EXPECT_TRUE(paths_said(world, std::regex(R"re(when the program last ended is kept in "(.*)"$)re")).empty())
      << "a file that lacks the later words was named as holding the text";
  EXPECT_EQ(paths_said(world, std::regex(R"re(an earlier text of it is kept in "(.*)"$)re")),
            std::vector<std::string>{first->string()});
}

// The note's saves fail and its text is kept, in "kept" or, where "kept" is a file, in the vault's
// archive (a folder others may list); then the kept file is removed (the folder stays) or replaced
// with a link to a file others may read. One more change makes the file again: a file of its own,
// never the link's target, readable by the user alone, whatever the process's umask lets through.
TEST_F(KeptText, AKeptFileMadeAgainIsTheUsersAlone) {
  const mode_t umask_was = ::umask(022);
  enum class Undo { Removed, Linked };
  const std::pair<Undo, const char*> undos[] = {{Undo::Removed, "removed"}, {Undo::Linked, "replaced by a link"}};
  for (const bool in_archive : {false, true}) {
    for (const auto& [undo, undo_name] : undos) {
      SCOPED_TRACE(fmt::format("{} {}", in_archive ? "archive" : "kept/", undo_name));
      const fs::path run = dir.path / fmt::format("{}-{}", in_archive ? "archive" : "kept", int(undo));
      use_run(run);
      const auto at = places(run);
      if (in_archive) {
        fs::create_directories(at[0].parent_path());
        ASSERT_TRUE(bkl_core::fsutil::write_plain(at[0], "a file where the folder should be"));
      }
      auto a = started_with_saves_failing();
      if (!a) GTEST_SKIP() << "chattr +i is not available here";
      set_body(*a, " first1");
      frame_and_land(*a);
      const auto file = a->vault.keeper->file_of("plan01");
      ASSERT_TRUE(file);
      ASSERT_EQ(file->parent_path(), at[in_archive ? 1 : 0]);
      const fs::path elsewhere = run / "readable-by-all.md";
      if (undo == Undo::Removed) {
        fs::remove(*file);
      } else {
        ASSERT_TRUE(bkl_core::fsutil::write_plain(elsewhere, "another file\n"));
        fs::remove(*file);
        fs::create_symlink(elsewhere, *file);
      }
      set_body(*a, " first1 second1");
      world.advance(1s);
      frame_and_land(*a);
      const auto now = a->vault.keeper->file_of("plan01");
      ASSERT_TRUE(now);
      struct stat st {};
      ASSERT_EQ(::lstat(now->c_str(), &st), 0) << *now;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << *now;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << *now;
      EXPECT_EQ(missing("first1 second1", bkl_test::read_file(*now)), "") << *now;
      if (undo == Undo::Linked) {
        EXPECT_EQ(bkl_test::read_file(elsewhere), "another file\n") << "written through the link";
      }
      a.reset();
      for (const auto& p : immutable) sh("chattr -i '" + p.string() + "'");
      immutable.clear();
    }
  }
  ::umask(umask_was);
}

}  // namespace
}  // namespace bkl_app
