// The editor's self-test probes: diagnostics that only print, and the scripted key, paste,
// click and strike probes driven with a manual clock against editors of the rig (never a vault).
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "bkl_core/trace.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/probes.hpp"
#include "bkl_platform_mac/ntv/toolbar.hpp"
#include "bkl_test/env.hpp"
#include "monitors_rig.hpp"

namespace bkl_platform_mac::ntv::monitors::test {
namespace {

using session::KeyProbe;
using testing::HasSubstr;
using testing::Not;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Every probe switch off, whatever the environment of the test run holds.
struct QuietProbes : bkl_test::EnvGuard {
  // Each listed switch is cleared through set(name, std::nullopt), so a test starts with every
  // probe off and turns on only the ones it drives through env.set.
  QuietProbes() {
    for (const char* name : {"BKL_NTV_TSM_DIAG", "BKL_NTV_KEYPROBE", "BKL_NTV_SENTINEL", "BKL_NTV_FLICK",
                             "BKL_NTV_FLICK_CARET", "BKL_NTV_PASTE", "NTV_PASTE_IMG_UNDO", "BKL_NTV_CLICKPROBE",
                             "BKL_NTV_STRIKEPROBE", "BKL_NTV_STRIKE_COUNT", "BKL_NTV_STRIKE_DUMP", "BKL_NTV_TBGEOM",
                             "BKL_NTV_HDEBUG", "BKL_NTV_TB_DIAG"}) {
      set(name, std::nullopt);
    }
  }
};

// The traces' level for one scope: a developer's switch prints its lines whatever BKL_LOG says.
struct TraceLevel {
  explicit TraceLevel(bkl_core::trace::Level level) { bkl_core::trace::set_level(level); }
  ~TraceLevel() { bkl_core::trace::set_level(before); }
  // The default member initializer runs before the constructor body, so this holds the level from
  // before set_level changed it, and the destructor puts that level back.
  bkl_core::trace::Level before{bkl_core::trace::level()};
};

// Counts matches that may overlap, because each search restarts one past the last hit: for "aaa"
// and "aa", hits are found at 0 and 1, then none from 2, giving 2.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(TsmDiag, LocationsAndTheShownText) {
  // NOT_FOUND prints as "NF" and any other location as its decimal. The shown text writes a
  // newline as \n and U+FFFC as <OBJ>.
  EXPECT_EQ(session::tsm_diag_loc(bkl_sys::NOT_FOUND), "NF");
  EXPECT_EQ(session::tsm_diag_loc(7), "7");
  EXPECT_EQ(session::diag_shown(u"a\nb\uFFFCc"), "a\\nb<OBJ>c");
}

TEST(TsmDiag, FirstLookPrintsNoDiffLaterOnesTheChangedMiddle) {
  // Traces are off, so any line printed here comes from the diagnostic switch and not from the
  // regular trace level.
  TraceLevel traces(bkl_core::trace::Level::Off);
  QuietProbes env;
  bkl_sys::TextView tv(attr::fixed_env().fonts, bkl_sys::Rect{0, 0, 200, 100});
  tv.set_attributed_string(bkl_sys::AttributedString(u"ab\ncd"));
  CaptureStderr();
  session::tsm_diag_observe(tv, "off");
  EXPECT_EQ(GetCapturedStderr(), "");  // switch off: nothing

  // Setting the variable, here to an empty value, turns the diagnostics on.
  env.set("BKL_NTV_TSM_DIAG", "");
  // The mark is remembered and shows up on the next observed line as last=probe-tag@.
  session::tsm_diag_mark("probe-tag");
  CaptureStderr();
  session::tsm_diag_observe(tv, "t1");
  std::string out = GetCapturedStderr();
  EXPECT_THAT(out, HasSubstr("[ntv][tsm-diag] t1 didChange t="));
  // len=5 is the length of "ab\ncd", the caret sits at 0, and NF means there is no marked range.
  EXPECT_THAT(out, HasSubstr(" len=5 sel=(0,0) marked=(NF,0) hasM=false last=probe-tag@"));
  EXPECT_THAT(out, Not(HasSubstr("diff")));
  EXPECT_THAT(out, HasSubstr("[ntv][tsm-diag] t1   cur 「ab\\ncd」\n"));

  // The caret goes just after the newline, so the insertion lands before "cd" and the diff reports
  // @cp=3.
  tv.set_selected_range(bkl_sys::Range{3, 0});
  tv.insert_text(std::u16string_view(u"X\uFFFC"));
  CaptureStderr();
  session::tsm_diag_observe(tv, "t1");
  out = GetCapturedStderr();
  // Nothing is removed at 3, and the two inserted units are shown with U+FFFC as <OBJ>.
  EXPECT_THAT(out, HasSubstr("[ntv][tsm-diag] t1   diff @cp=3 -「」+「X<OBJ>」\n"));
  EXPECT_THAT(out, HasSubstr("[ntv][tsm-diag] t1   cur 「ab\\nX<OBJ>cd」\n"));
}

TEST(StrikeDump, RunsWithTheirAttributesAndLongValuesCut) {
  TraceLevel traces(bkl_core::trace::Level::Off);
  QuietProbes env;
  env.set("BKL_NTV_STRIKE_DUMP", "1");
  bkl_sys::TextStorage st;
  // Two runs: "ab" carrying an 80-character string under k, and "c" carrying a numeric
  // strikethrough. The dump shows 72 of the 80 characters and then an ellipsis, and tags each
  // value with its kind.
  st.set_attributed_string(bkl_sys::AttributedString(u"ab", bkl_sys::Attributes{{"k", std::string(80, 'v')}}));
  st.append(bkl_sys::AttributedString(u"c", bkl_sys::Attributes{{"NSStrikethrough", int64_t{1}}}));
  CaptureStderr();
  session::strike_dump_attrs(st, "s1", "fresh-attach");
  EXPECT_EQ(GetCapturedStderr(),
            "[ntv][strike-dump] s1 fresh-attach len=3\n"
            "[ntv][strike-dump] s1 fresh-attach run0 @0+2 \"ab\" k=" + std::string(72, 'v') + "…(NSString)\n"
            "[ntv][strike-dump] s1 fresh-attach run1 @2+1 \"c\" NSStrikethrough=1(NSNumber)\n");
}

// The height measurement's line and the toolbar command's two lines, each only while its switch
// is set: the height used beside the bounding rectangle's at the text's width (400 less the two
// insets), and the blocks where the view has them beside what the command did with the selection.
TEST(EditorSwitches, HeightAndToolbarLinesPrintWhileTheirSwitchIsSetWhateverTheLevel) {
  using bkl_core::trace::Level;
  // The four cases cover off at Debug, on at Debug, off at Off and on at Warn. Debug alone prints
  // none of these lines, and the switch prints them even at Warn.
  for (const auto& [on, level] : {std::pair{false, Level::Debug}, std::pair{true, Level::Debug},
                                  std::pair{false, Level::Off}, std::pair{true, Level::Warn}}) {
    SCOPED_TRACE(fmt::format("switched {}, level {}", on ? "on" : "off", int(level)));
    TraceLevel traces(level);
    QuietProbes env;
    if (on) {
      env.set("BKL_NTV_HDEBUG", "1");
      env.set("BKL_NTV_TB_DIAG", "1");
    }
    Rig rig;
    CaptureStderr();
    Placed p(rig, "hd1", "# Title\nplain words");
    std::string out = GetCapturedStderr();
    // The height line appears exactly once, during placement.
    EXPECT_EQ(count_of(out, "[ntv] hsrc used="), on ? 1u : 0u) << out;
    if (on) {
      // The width is 368, which leaves 32 of the 400 points to the two insets.
      EXPECT_THAT(out, testing::ContainsRegex("\\[ntv\\] hsrc used=[1-9][0-9]*\\.[0-9] brect=[1-9][0-9]*\\.[0-9] w=368\\.0\n"));
    }
    p.edit();
    // "plain" selected, then made bold.
    p.h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{6, 5}); });
    CaptureStderr();
    ASSERT_TRUE(p.h.with_session([](EditorSession& s) { return s.toolbar_cmd("bold"); }));
    out = GetCapturedStderr();
    // Two lines are expected: one with the selection and the blocks before the command, and one
    // with what the transform did.
    EXPECT_EQ(count_of(out, "[ntv][tb-diag] "), on ? 2u : 0u) << out;
    if (on) {
      // The heading block spans 0..5 and the body spans 6..17, since "plain words" is 11 units
      // long.
      EXPECT_THAT(out, HasSubstr("[ntv][tb-diag] hd1 bold sel=(6,5) dom=(b1,strike:false) blocks=["
                                 "{i:0,site:0,calc:0,end:5,p:Heading,spans:1,head:Title,semS:[0],visS:[0]},"
                                 "{i:1,site:6,calc:6,end:17,p:Body,spans:1,head:plain ,semS:[0],visS:[0]}]\n"));
      EXPECT_THAT(out, HasSubstr("[ntv][tb-diag] hd1 bold transform=Some(sel=6,5) hits=[0,6] sel2=(6,11)\n"));
    }
  }
}

// No TraceLevel is set here, so these dumps print at whatever level the test run has.
TEST(SessionDumps, SitesSelectionAndTypingAttributes) {
  QuietProbes env;
  Rig rig;
  Placed p(rig, "d1", "# A\n- [ ] b");
  p.edit();
  CaptureStderr();
  p.h.with_session([](EditorSession& s) {
    s.dump_sites("tag");
    s.log_selection("sel-tag");
    s.flick_attrs_dump("fl");
  });
  // The hex escape is closed off as its own literal; otherwise the following b would be read as a
  // further hex digit. len=4 counts A, the newline, U+FFFC and b.
  EXPECT_EQ(GetCapturedStderr(),
            "[ntv] tag storage len=4 text=\"A\\n\xEF\xBF\xBC" "b\"\n"
            "[ntv] tag seg0 para=Heading(1) mk=[false] text=[\"A\"]\n"
            "[ntv] tag seg1 para=Bullet(Some(false)) mk=[true, false] text=[\"\xEF\xBF\xBC\", \"b\"]\n"
            "[ntv] sel sel-tag d1 loc=0 len=0\n"
            "[ntv] flick attrs fl align=4 para=body\n");
}

// Members are built in declaration order. The switches are cleared before the rig exists, and the
// placed editor "kp" needs the rig built first.
struct KeyProbeRig : ::testing::Test {
  QuietProbes env;
  Rig rig;
  Placed p{rig, "kp", "note"};
  KeyProbe probe;

  // from_env reads the switch, so it must run after env.set. The caret then goes to the end of
  // "note".
  void start(const std::string& delay) {
    env.set("BKL_NTV_KEYPROBE", delay);
    probe = KeyProbe::from_env();
    p.edit();
    p.select(4, 0);
  }
  // Moves the rig's manual clock forward by ms from where it is now, rather than to ms. It then
  // ticks once while editing and returns what that tick printed.
  std::string tick_at(int64_t ms) {
    rig.advance_ms(ms);
    CaptureStderr();
    keyprobe_tick(p.h, true, probe);
    return GetCapturedStderr();
  }
};

// The tick times add up to 0, 500, 900, 1300 and 2100 ms. The 20-unit selection is "note" plus the
// 16-letter sentinel.
TEST_F(KeyProbeRig, TypesTheSentinelThenSendsItsKeysAtTheirTimes) {
  start("500");
  std::string out = tick_at(0);
  EXPECT_EQ(out, "[ntv] keyprobe arm (delay 500ms) id=kp\n");
  EXPECT_EQ(text_of(p.h), "noteKEYPROBESENTINEL");
  EXPECT_EQ(tick_at(499), "");

  out = tick_at(1);  // 500
  EXPECT_THAT(out, HasSubstr("[ntv] keyprobe send cmd-a (ev=true)\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] sel cmd-a kp loc=0 len=20\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] sel after cmd-a kp loc=0 len=20\n"));
  EXPECT_EQ(tick_at(399), "");
  out = tick_at(1);  // 900
  EXPECT_THAT(out, HasSubstr("[ntv] sel recheck kp loc=0 len=20\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] keyprobe send cmd-c (ev=true)\n[ntv] keyprobe cmd-c sent, judge via pbpaste\n"));
  // The copy reaches the rig's pasteboard, so the whole text is read back from there.
  EXPECT_EQ(rig.pasteboard.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), "noteKEYPROBESENTINEL");
  out = tick_at(400);  // 1300
  EXPECT_THAT(out, HasSubstr("[ntv] keyprobe send cmd-z (ev=true)\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] keyprobe cmd-z sent, judge via flush diff\n"));
  EXPECT_EQ(text_of(p.h), "note");
  EXPECT_EQ(tick_at(799), "");
  out = tick_at(1);  // 2100
  EXPECT_THAT(out, HasSubstr("[ntv] keyprobe before-redo canRedo=true\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] keyprobe send shift-cmd-z (ev=true)\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] keyprobe shift-cmd-z sent, judge via flush diff\n"));
  EXPECT_EQ(text_of(p.h), "noteKEYPROBESENTINEL");
  // Stage 11 is where the probe ends: a later tick, even 10 s on, prints nothing.
  EXPECT_EQ(probe.stage, 11);
  EXPECT_EQ(tick_at(10000), "");
}

TEST_F(KeyProbeRig, NothingWhilePreviewingOrWithAMalformedDelay) {
  // "5oo" ends in letters, not zeros. This probe prints nothing and leaves the text alone, whether
  // the editor is previewing (false) or editing, even after 5 s.
  env.set("BKL_NTV_KEYPROBE", "5oo");
  probe = KeyProbe::from_env();
  p.edit();
  CaptureStderr();
  keyprobe_tick(p.h, false, probe);
  keyprobe_tick(p.h, true, probe);
  rig.advance_ms(5000);
  keyprobe_tick(p.h, true, probe);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(text_of(p.h), "note");
}

TEST_F(KeyProbeRig, FocusOnlyModeWithThePlainPasteProbe) {
  env.set("BKL_NTV_PASTE", "plain");
  // The leading "+" selects focus-only mode: no sentinel is typed and no keys are sent. The paste
  // probe fires at 2000 ms, long before the 10000 ms delay.
  start("+10000");
  std::string out = tick_at(0);
  EXPECT_EQ(out,
            "[ntv] keyprobe paste pure-focus arm id=kp\n"
            "[ntv] keyprobe pure-focus mode (delay 10000ms, no inject no keys) id=kp\n");
  EXPECT_EQ(tick_at(1999), "");
  out = tick_at(1);
  // In focus-only mode the paste probe selects all and reads the pasteboard without sending any
  // key.
  EXPECT_THAT(out, Not(HasSubstr("keyprobe send")));
  EXPECT_THAT(out, HasSubstr("[ntv] paste-probe after selectAll loc=0 len=4\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] paste-probe pb string len=4 fffc=false text=\"note\"\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] paste-probe pb rtfd=some\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] paste-probe plain filtered len=4\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] paste-probe done mode=plain\n"));
  EXPECT_EQ(text_of(p.h), "note");
  EXPECT_EQ(probe.stage, 11);
}

TEST(ProbeKeys, SyntheticKeyEventsCarryTheCommandAndShiftFlags) {
  Rig rig;
  auto w = rig.window("mk");
  auto ev = make_key_event(test_app(), w->number, 6, true, true, "Z");
  ASSERT_TRUE(ev);
  // 0x100000 is the command flag (1<<20) and 0x20000 is the shift flag (1<<17), so both together
  // give 0x120000.
  EXPECT_EQ(ev->modifier_flags, 0x120000u);
  EXPECT_EQ(ev->window, w.get());
  EXPECT_EQ(ev->key_code, 6);
  EXPECT_EQ(ev->characters, "Z");
  EXPECT_EQ(make_key_event(test_app(), w->number, 0, true, false, "a")->modifier_flags, 0x100000u);
  EXPECT_EQ(make_key_event(test_app(), w->number, 0, false, true, "A")->modifier_flags, 0x20000u);
  // A window number the rig does not know yields no event.
  EXPECT_FALSE(make_key_event(test_app(), 999'999, 0, true, false, "a"));
}

TEST(ClickProbe, OnlyTheExactSwitchRunsIt) {
  QuietProbes env;
  // "true" is not the value the probe wants, so nothing runs.
  env.set("BKL_NTV_CLICKPROBE", "true");
  CaptureStderr();
  clickprobe_tick("nobody", bkl_sys::Point{1, 1}, std::nullopt, true, false);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(ClickProbe, ClicksTheBodyThenTheUndoButton) {
  QuietProbes env;
  Rig rig;
  Placed p(rig, "cp", "hello");
  ClickProbe probe;
  // The state is read again on every call, so each step sees whether the last click entered
  // editing.
  auto step = [&] {
    const auto st = p.h.state();
    clickprobe_step(probe, "cp", p.h.tv_center_in_window(), p.h.undo_center_in_window(), st.is_preview(), st.is_editing());
  };
  CaptureStderr();
  step();
  EXPECT_TRUE(p.h.state().is_editing());
  step();
  p.h.with_session([](EditorSession& s) { s.text_view->insert_text(std::u16string_view(u"!")); });
  // Closing the undo group gives the undo click an insertion to reverse, and the text returns to
  // "hello".
  p.h.with_session([](EditorSession& s) { s.text_view->undo_manager()->end_event(); });
  step();
  step();
  const std::string out = GetCapturedStderr();
  EXPECT_THAT(out, HasSubstr("[ntv] clickprobe stage0 body-click\n[ntv] edit enter cp\n[ntv] clickprobe body driven (200.0,"));
  EXPECT_THAT(out, HasSubstr("[ntv] clickprobe stage1 entered (makeFirstResponder path ok)\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] clickprobe stage2 undo-click\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] tb click cp cmd=undo\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] clickprobe stage3 done (setBackgroundColor path ok)\n"));
  EXPECT_EQ(probe.stage, 4);
  EXPECT_EQ(text_of(p.h), "hello");
}

TEST(ClickProbe, GivesUpOnTheNinetySecondWaitingFrame) {
  ClickProbe probe;
  probe.stage = 1;
  CaptureStderr();
  // While the editor stays in preview, 91 waiting calls leave stage 1. The 92nd call moves to
  // stage 9 and prints the abort line, once for all calls.
  for (int i = 0; i < 91; ++i) clickprobe_step(probe, "none", std::nullopt, std::nullopt, true, false);
  EXPECT_EQ(probe.stage, 1);
  clickprobe_step(probe, "none", std::nullopt, std::nullopt, true, false);
  EXPECT_EQ(probe.stage, 9);
  EXPECT_EQ(GetCapturedStderr(), "[ntv] clickprobe abort (no enter after 90 spins)\n");
}

TEST(StrikeProbe, FiresOnceByDefaultAndTheAskedNumberOfTimesSpacedOut) {
  Rig rig;
  Placed p(rig, "sp", "strike me");
  p.edit();
  const auto center = p.h.strike_center_in_window();
  ASSERT_TRUE(center);
  struct Row {
    std::optional<std::string> count;
    uint32_t fired;
  };
  // An unset count, "0" and "x" each fire once, and "3" fires three times.
  for (const Row& r : {Row{std::nullopt, 1}, Row{"0", 1}, Row{"x", 1}, Row{"3", 3}}) {
    StrikeProbe probe;
    Instant t{std::chrono::seconds(1000)};
    std::vector<Instant> fires;
    // 120 frames 16 ms apart cover 1.92 s of simulated time, starting at 1000 s.
    for (int frame = 0; frame < 120; ++frame, t += std::chrono::milliseconds(16)) {
      // The word "strike" is selected again on every frame, so the nonempty-selection argument
      // stays true.
      p.select(0, 6);
      const uint32_t before = probe.count;
      strikeprobe_step(probe, t, r.count, false, "sp", center, true, p.h.sel_nonempty());
      if (probe.count != before) fires.push_back(t);
    }
    EXPECT_EQ(probe.count, r.fired) << r.count.value_or("unset");
    // Successive fires are checked to be at least 250 ms apart.
    for (size_t i = 1; i < fires.size(); ++i) EXPECT_GE(fires[i] - fires[i - 1], std::chrono::milliseconds(250));
  }
}

TEST(HandleSelfTests, SmokeInjectAndAnInputMethodComposition) {
  QuietProbes env;
  Rig rig;
  Placed p(rig, "hs", "ab");
  p.edit();
  p.select(2, 0);
  CaptureStderr();
  p.h.smoke_inject("cd");
  // Two units are added at the caret, taking the length from 2 to 4.
  EXPECT_EQ(GetCapturedStderr(), "[ntv] smoke inject hs len 2->4\n");
  CaptureStderr();
  p.h.ime_mark_probe("拼");
  EXPECT_EQ(GetCapturedStderr(), "[ntv] ime-mark probe on (text=\"拼\")\n");
  EXPECT_TRUE(p.h.with_session([](EditorSession& s) { return s.text_view->has_marked_text(); }));
  p.h.ime_commit_probe();
  EXPECT_FALSE(p.h.with_session([](EditorSession& s) { return s.text_view->has_marked_text(); }));
  // The committed composition stays in the text after "cd", the marked text is gone, and the
  // selection is empty until (0,1) is chosen.
  EXPECT_EQ(text_of(p.h), "abcd拼");
  EXPECT_FALSE(p.h.sel_nonempty());
  p.select(0, 1);
  EXPECT_TRUE(p.h.sel_nonempty());
}

TEST(ToolbarGeometry, DumpAndButtonCentres) {
  Rig rig;
  Placed p(rig, "tg", "x");
  p.edit();
  CaptureStderr();
  p.h.with_session([](EditorSession& s) { toolbar::tb_geom_dump(*s.toolbar); });
  const std::string out = GetCapturedStderr();
  EXPECT_THAT(out, HasSubstr("[ntv] tbgeom enter tb=400.0x33.0 frame_o=(0.0,40.0) win_w=400.0\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] tbgeom stack top origin=(0.0,1.0) size=400.0x32.0\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] tbgeom btn undo x=8.0 y=4.0 w=26.0 h=24.0\n"));
  EXPECT_THAT(out, HasSubstr("[ntv] tbgeom btn sep x=36.0 y=9.0 w=9.0 h=14.0\n[ntv] tbgeom sepbar x=4.0 w=1.0\n"));
  // The dump has 16 button lines, and separators count among them, as the "btn sep" line shows.
  EXPECT_EQ(count_of(out, "[ntv] tbgeom btn "), 16u);
  // The centre the probes click lands on the button through the click handler.
  EXPECT_EQ(p.h.undo_center_in_window(), std::optional<bkl_sys::Point>(p.button_point("undo")));
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::monitors::test
