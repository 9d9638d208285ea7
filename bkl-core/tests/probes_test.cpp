/*
 * Tests the registry of environment-variable probes. This covers exact-name lookup across the
 * registry and the two separately declared probes, the kind of each switch, and reads that treat
 * empty or undecodable values as unset. It also covers announced reads that print to standard
 * error only while the name's "_DEBUG" companion is exactly "1" or "true", and the StateProbe
 * counters. The config-root tests check that a BKL_CONFIG_DIR redirect is used verbatim and
 * announced at most once per process, using forked children because that flag is process-wide.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>

#include "bkl_core/probes.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

using namespace bkl_core::probes;
using bkl_test::EnvGuard;
namespace fs = std::filesystem;

namespace {

// Wraps announced_read in the test framework's stderr capture and returns the printed text. When
// value is non-null, it also hands back what the read returned.
std::string announced_output(const Probe& p, std::optional<std::string>* value = nullptr) {
  testing::internal::CaptureStderr();
  auto v = announced_read(p);
  if (value) *value = v;
  return testing::internal::GetCapturedStderr();
}

// Runs `fn` with standard error sent to a temporary file and returns what was written; usable
// in a forked child, where the test framework's own capture is already taken.
template <class F>
std::string stderr_of(F fn) {
  // Flushing first keeps earlier buffered output on the real stderr instead of letting it leak
  // into the capture file.
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  // Keeps a duplicate of descriptor 2 so stderr can be restored after fn runs.
  int saved = ::dup(2);
  ::dup2(::fileno(tmp), 2);
  fn();
  // Flushes fn's buffered writes into the temporary file before descriptor 2 is switched back.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::string out;
  // The file position sits at the end after writing, so it must be rewound before reading.
  std::rewind(tmp);
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

}  // namespace

TEST(Probes, LookupFindsExactNamesInBothTables) {
  std::set<std::string_view> names;
  for (const Probe& p : registry()) {
    // The image-paste undo switch keeps the name the editor has always read.
    EXPECT_TRUE(p.name.starts_with("BKL_") || p.name == "NTV_PASTE_IMG_UNDO") << p.name;
    EXPECT_TRUE(names.insert(p.name).second) << p.name;
    // Lookup must return the registry's own entry, not a copy, so the test compares pointers.
    EXPECT_EQ(lookup(p.name), &p);
  }
  // Lookup is case-sensitive and matches whole names only, so neither a lowercase name nor a
  // prefix is found.
  EXPECT_EQ(lookup("BKL_SHEET"), &registry()[0]);
  EXPECT_EQ(lookup("bkl_sheet"), nullptr);
  EXPECT_EQ(lookup("BKL_SHEE"), nullptr);
  EXPECT_EQ(lookup("BKL_PANIC_TEST"), &PANIC_TEST);
  EXPECT_EQ(lookup("BKL_RESIZE_PROBE"), &RESIZE_PROBE);
  // PANIC_TEST and RESIZE_PROBE are reachable by lookup but are not part of registry().
  EXPECT_FALSE(names.contains(PANIC_TEST.name) || names.contains(RESIZE_PROBE.name));
  EXPECT_EQ(lookup("BKL_CONFIG_DIR")->kind, ProbeKind::Takeover);
  EXPECT_EQ(lookup("BKL_MOTION")->kind, ProbeKind::Announce);
  EXPECT_EQ(lookup("BKL_FADE_DEBUG")->kind, ProbeKind::Forensic);
}

// Every editor switch that types, clicks, pastes or moves the caret in the open note is a
// takeover, so no one mistakes it for a diagnostic that only prints.
TEST(Probes, EditorSwitchesThatEditNotesAreTakeovers) {
  for (std::string_view name : {"BKL_NTV_SMOKE", "BKL_NTV_KEYPROBE", "BKL_NTV_FLICK", "BKL_NTV_FLICK_CARET",
                                "BKL_NTV_PASTE", "NTV_PASTE_IMG_UNDO", "BKL_NTV_CLICKPROBE", "BKL_NTV_STRIKEPROBE",
                                "BKL_NTV_IME_MARK_AT", "BKL_NTV_IME_COMMIT_AT"}) {
    const Probe* p = lookup(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->kind, ProbeKind::Takeover) << name;
  }
  // These diagnostics only inspect state, so they are forensic rather than takeovers.
  for (std::string_view name : {"BKL_NTV_TSM_DIAG", "BKL_NTV_TB_DIAG", "BKL_NTV_B3DIAG", "BKL_NTV_STRIKE_DUMP"}) {
    ASSERT_NE(lookup(name), nullptr) << name;
    EXPECT_EQ(lookup(name)->kind, ProbeKind::Forensic) << name;
  }
}

TEST(Probes, ReadTreatsEmptyAndUndecodableValuesAsAbsent) {
  EnvGuard env;
  env.set("BKL_TEST_X", "value").set("BKL_TEST_EMPTY", "").set("BKL_TEST_BAD", "\xFF\xFE").set("BKL_TEST_NONE",
                                                                                                 std::nullopt);
  EXPECT_EQ(read("BKL_TEST_X"), "value");
  EXPECT_EQ(read("BKL_TEST_EMPTY"), std::nullopt);
  // "\xFF\xFE" is not valid UTF-8, so it reads as absent, just like an empty or unset variable.
  EXPECT_EQ(read("BKL_TEST_BAD"), std::nullopt);
  EXPECT_EQ(read("BKL_TEST_NONE"), std::nullopt);
  env.set("BKL_RESIZE_PROBE", "0");
  // resize_probe_on tests only for a non-empty value, so even "0" turns it on.
  EXPECT_TRUE(resize_probe_on());
  env.set("BKL_RESIZE_PROBE", "");
  EXPECT_FALSE(resize_probe_on());
}

TEST(Probes, AnnouncedReadPrintsOnlyWhileTheCompanionIsOn) {
  EnvGuard env;
  env.set("BKL_SEARCH_TEXT", "abc").set("BKL_SEARCH_TEXT_DEBUG", "1");
  const Probe& search = *lookup("BKL_SEARCH_TEXT");
  std::optional<std::string> value;
  std::string out = announced_output(search, &value);
  EXPECT_EQ(value, "abc");
  // Announcement format: the probe name and value, the kind, the registry description, then the
  // process id and build.
  EXPECT_EQ(out, "[bkl-probe] BKL_SEARCH_TEXT=abc takeover: " + std::string(search.description) +
                     " (pid=" + std::to_string(::getpid()) + ", build=release)\n");
  // Every read announces again.
  EXPECT_EQ(announced_output(search), out);

  env.set("BKL_SEARCH_TEXT_DEBUG", "true");
  EXPECT_EQ(announced_output(search), out);
  // Anything other than exactly "1" or "true" is off; the value is still returned.
  for (const char* off : {"TRUE", "yes", " 1", "0", ""}) {
    env.set("BKL_SEARCH_TEXT_DEBUG", off);
    EXPECT_EQ(announced_output(search, &value), "") << off;
    EXPECT_EQ(value, "abc");
  }
  env.set("BKL_SEARCH_TEXT_DEBUG", std::nullopt);
  EXPECT_EQ(announced_output(search), "");

  // Announce kind prints; forensic never does; an unset probe prints nothing.
  env.set("BKL_MOTION", "0").set("BKL_MOTION_DEBUG", "1");
  // An announce-kind probe prints the same style of line, with "announce:" in place of
  // "takeover:".
  EXPECT_NE(announced_output(*lookup("BKL_MOTION")).find("BKL_MOTION=0 announce: "), std::string::npos);
  env.set("BKL_FADE_DEBUG", "1").set("BKL_FADE_DEBUG_DEBUG", "1");
  // A forensic probe stays silent even with its companion on, but its value is still returned.
  EXPECT_EQ(announced_output(*lookup("BKL_FADE_DEBUG"), &value), "");
  EXPECT_EQ(value, "1");
  env.set("BKL_SHEET", std::nullopt).set("BKL_SHEET_DEBUG", "1");
  EXPECT_EQ(announced_output(*lookup("BKL_SHEET"), &value), "");
  EXPECT_EQ(value, std::nullopt);
  // forensics_enabled is true here from the companion alone, even though BKL_SHEET itself is
  // unset.
  EXPECT_TRUE(forensics_enabled("BKL_SHEET"));
}

TEST(Probes, StateProbeLines) {
  StateProbe p{"x"};
  // record(false) counts a promote and record(true) counts a demote. The #n is that kind's running
  // count after the increment.
  EXPECT_EQ(p.record(false, "a"), "[bkl-probe][state] x promote id=a #1");
  EXPECT_EQ(p.report(), "x promote=1 demote=0 balanced=no");
  EXPECT_EQ(p.record(true, "a"), "[bkl-probe][state] x demote id=a #1");
  EXPECT_EQ(p.record(false, "b"), "[bkl-probe][state] x promote id=b #2");
  EXPECT_EQ(p.record(true, "b"), "[bkl-probe][state] x demote id=b #2");
  // Balanced becomes "yes" once the promote and demote counts are equal.
  EXPECT_EQ(p.report(), "x promote=2 demote=2 balanced=yes");
}

TEST(ConfigRoot, RedirectIsUsedAsGivenAndAnnouncedOnce) {
  std::atomic<bool> announced{false};
  // With no redirect, the default root is returned, no text is produced and the flag is left
  // false.
  auto [plain, none] = config::resolve_announced(std::nullopt, "/d/Brisklet", announced);
  EXPECT_EQ(plain, "/d/Brisklet");
  EXPECT_FALSE(none);
  EXPECT_FALSE(announced.load());

  auto [first, text] = config::resolve_announced("/tmp/cfg", "/d/Brisklet", announced);
  EXPECT_EQ(first, "/tmp/cfg");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, announcement(*lookup("BKL_CONFIG_DIR"), "/tmp/cfg"));
  EXPECT_TRUE(text->starts_with("[bkl-probe] BKL_CONFIG_DIR=/tmp/cfg takeover: "));
  // The flag was set by the first redirected call, so the same redirect now yields no announcement
  // text.
  auto [second, again] = config::resolve_announced("/tmp/cfg", "/d/Brisklet", announced);
  EXPECT_EQ(second, "/tmp/cfg");
  EXPECT_FALSE(again);

  // The panic log lives under logs/ beneath whatever root is given.
  EXPECT_EQ(config::panic_log_from("/tmp/cfg"), fs::path("/tmp/cfg/logs/panic.log"));
}

TEST(ConfigRoot, DefaultPlaceFollowsXdgThenHome) {
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", "/xdg").set("HOME", "/home/u");
  EXPECT_EQ(config::default_root(), fs::path("/xdg/Brisklet"));
  env.set("XDG_CONFIG_HOME", "relative/dir");
  // A relative XDG_CONFIG_HOME is ignored, and the path falls back to HOME/.config.
  EXPECT_EQ(config::default_root(), fs::path("/home/u/.config/Brisklet"));
  env.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(config::default_root(), fs::path("/home/u/.config/Brisklet"));
  env.set("BKL_CONFIG_DIR", "");
  // An empty BKL_CONFIG_DIR counts as no redirect, so root() gives the default place.
  EXPECT_EQ(config::root(), fs::path("/home/u/.config/Brisklet"));
}

// The announcement flag is process-wide, so these run in forked children.
TEST(ConfigRootDeathTest, RootIsAnnouncedOncePerProcess) {
  // The fast style forks without re-executing, so each child starts from this process's state, in
  // which the flag has not been set by root().
  GTEST_FLAG_SET(death_test_style, "fast");
  EnvGuard env;
  env.set("BKL_CONFIG_DIR", "/tmp/cfg").set("BKL_CONFIG_DIR_DEBUG", "true");
  // In the child, two calls print one line, and a later relative redirect is returned as given
  // with no second line.
  EXPECT_EXIT(
      {
        bool same = false;
        std::string out = stderr_of([&] { same = config::root() == "/tmp/cfg" && config::root() == "/tmp/cfg"; });
        ::setenv("BKL_CONFIG_DIR", "rel/cfg", 1);
        same = same && config::root() == "rel/cfg";
        // The announcement carries the child's own process id.
        const std::string line = announcement(*lookup("BKL_CONFIG_DIR"), "/tmp/cfg");
        std::exit(same && out == line + "\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  // Without a redirect nothing is printed, even with the companion on.
  env.set("BKL_CONFIG_DIR", std::nullopt).set("HOME", "/home/u").set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EXIT(
      {
        bool same = false;
        std::string out = stderr_of([&] { same = config::root() == "/home/u/.config/Brisklet"; });
        std::exit(same && out.empty() && !config::CONFIG_DIR_ANNOUNCED ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  // The flag is consumed by the first redirected resolution even while the companion is off.
  env.set("BKL_CONFIG_DIR", "/tmp/cfg").set("BKL_CONFIG_DIR_DEBUG", std::nullopt);
  // The first call sets the flag silently while the companion is unset. Turning the companion on
  // afterwards still prints nothing.
  EXPECT_EXIT(
      {
        std::string out = stderr_of([] {
          (void)config::root();
          ::setenv("BKL_CONFIG_DIR_DEBUG", "1", 1);
          (void)config::root();
        });
        std::exit(out.empty() && config::CONFIG_DIR_ANNOUNCED ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
