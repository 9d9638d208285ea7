// The editor bridge: its colours, the placement in pixels, the marks that keep renders to
// changes, and attaching through the harness with a headless editor host.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <algorithm>
#include <time.h>

#include <fmt/format.h>

#include "bkl_core/clock.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_sys/services.hpp"
#include "bkl_sys/text/utf16.hpp"
#include "bkl_test/temp_vault.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_pass.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace {

using namespace bkl_gui;
using namespace bkl_ui::sticker_ntv;
using bkl_sys::Rgba;
using bkl_ui::state::BoardState;

TEST(NtvBridge, LightPaperGetsTheFixedColoursAndDarkPaperTheThemeSlots) {
  bkl_ui::theme::set_current("paper");
  NtvTheme plain = ntv_theme(std::nullopt);
  EXPECT_EQ(plain[0], (Rgba{0x2B, 0x27, 0x23, 255}));
  EXPECT_EQ(plain[6], (Rgba{0x2B, 0x27, 0x23, 26}));
  EXPECT_EQ(plain[8], (Rgba{0x3C, 0x32, 0x1E, 15}));
  EXPECT_EQ(plain[9], (Rgba{0xF2, 0xED, 0xE3, 255}));
  EXPECT_EQ(ntv_theme(std::string("sky"))[9], (Rgba{0xE9, 0xE1, 0xD2, 255}));
  // "Sky" is not a colour name: only the exact lower-case names count as named paper.
  EXPECT_EQ(ntv_theme(std::string("Sky"))[9], (Rgba{0xF2, 0xED, 0xE3, 255}));

  bkl_ui::theme::set_current("ink");
  const auto& th = bkl_ui::theme::current();
  NtvTheme dark = ntv_theme(std::nullopt);
  const auto text = th[bkl_ui::theme::Slot::StickerText];
  EXPECT_EQ(dark[0], (Rgba{text.r, text.g, text.b, 255}));
  EXPECT_EQ(dark[6].a, 26);
  EXPECT_EQ(dark[7].a, 46);
  EXPECT_EQ(dark[8].a, 15);
  EXPECT_NE(dark, plain);
  bkl_ui::theme::set_current("paper");
}

TEST(NtvBridge, BoundsArePixelsTruncatedTowardZero) {
  EXPECT_EQ(bounds_px(Rect{{0, 38}, {380, 292.5f}}, 2.0f), (PixelBounds{0, 76, 760, 585}));
  EXPECT_EQ(bounds_px(Rect{{0.6f, 38.9f}, {380, 292.5f}}, 1.0f), (PixelBounds{0, 38, 380, 292}));
  EXPECT_EQ(bounds_px(Rect{{0, 38}, {380, 292}}, 0.5f), (PixelBounds{0, 38, 380, 292}));
}

TEST(NtvBridge, MillisecondSwitchValues) {
  EXPECT_EQ(parse_ms("1500"), 1500);
  EXPECT_EQ(parse_ms("+1500"), 1500);
  for (const char* bad : {"-1500", "15x", "", "+", "1 500"}) EXPECT_EQ(parse_ms(bad), std::nullopt) << bad;
}

// One text-system application for the binary: the editor installs its observers once per process.
bkl_sys::Services& services() {
  static bkl_sys::Services s;
  return s;
}

struct BridgeRig {
  bkl_test::TempVault vault{};
  HeadlessHarness h{};
  std::shared_ptr<NtvBridge> bridge;
  SharedBoard board = bkl_ui::state::make_shared_cell<BoardState>(BoardState::create(vault.path));
  Ephemerals ephemerals = bkl_ui::state::make_shared_cell<std::map<std::string, bkl_ui::state::EphemeralNote>>();
  bkl_ui::sticker_chrome::StickerHandles handles{};
  const bkl_ui::sticker_chrome::StickerLabels labels = bkl_ui::sticker_chrome::StickerLabels::for_locale("en");

  BridgeRig() {
    bkl_ui::theme::set_current("paper");
    ntv::NtvKit kit;
    kit.app = &services().app;
    kit.pasteboard = &services().pasteboard;
    kit.env = ntv::attr::fixed_env();
    bridge = make_bridge(NtvHost::create(kit), &services().app, kit.env.fonts);
    handles.ntv = bridge;
    handles.ephemerals = ephemerals;
  }
  ~BridgeRig() {
    for (const auto& id : {"a", "b", "c"}) {
      {
        std::lock_guard lock(bridge->host.mu);
        bridge->host.value.close_teardown(id);
      }
      window_forget(*bridge, id);
    }
  }
  HarnessFrame sync_frame(const std::string& id, std::optional<std::string> color = {}, bool covered = false,
                          std::vector<InputEvent> events = {}) {
    return h.run("bkl-sticky-" + id, std::move(events), [&](Ui& ui) {
      sync(ui, *bridge, board, ephemerals, id, color, 1.0f, Rect{{0, 38}, {380, 292}}, covered, "Write something");
    }, {380, 320});
  }
  // One frame of the whole sticker window of `id`, its editor among the bridge's.
  HarnessFrame sticker_frame(const std::string& id) {
    return h.run("bkl-sticky-" + id, {}, [&](Ui& ui) {
      bkl_ui::sticker_chrome::pass(ui, board, id, handles, std::nullopt, false, labels, Pos2{0, 0}, Vec2{380, 320});
    }, {380, 320});
  }
  EditorHandle handle(const std::string& id) {
    std::lock_guard lock(bridge->host.mu);
    return *bridge->host.value.handle(id);
  }
  static std::string text(const EditorHandle& e) {
    return e.with_session([](ntv::session::EditorSession& s) { return s.read_md(); });
  }
};

TEST(NtvBridge, ANoteInNeitherMapGetsAnEditorWithEmptyText) {
  BridgeRig rig;
  rig.sync_frame("a");
  EditorHandle e = rig.handle("a");
  EXPECT_EQ(BridgeRig::text(e), "");
  EXPECT_TRUE(e.state().is_preview());
  // Its window stands in the application's registry under the sticker's title.
  EXPECT_TRUE(services().app.window_by_title("bkl-sticky-a"));
}

TEST(NtvBridge, AThemeChangeReRendersAPreviewOnceAndKeepsAnEphemeralText) {
  BridgeRig rig;
  rig.ephemerals->with([](auto& m) {
    bkl_ui::state::EphemeralNote n;
    n.note.id = "b";
    n.note.body = "what's new";
    m["b"] = n;
  });
  rig.sync_frame("b");
  EditorHandle e = rig.handle("b");
  EXPECT_EQ(BridgeRig::text(e), "what's new");
  bkl_ui::theme::set_current("ink");
  rig.sync_frame("b");
  const NtvTheme dark = ntv_theme(std::nullopt);
  EXPECT_EQ(e.with_session([](ntv::session::EditorSession& s) { return s.theme; }), dark);
  EXPECT_EQ(BridgeRig::text(e), "what's new");
  {
    std::lock_guard lock(rig.bridge->theme_sent.mu);
    EXPECT_EQ(rig.bridge->theme_sent.value.at("b"), dark);
  }
  bkl_ui::theme::set_current("paper");
}

TEST(NtvBridge, AnEditingEditorKeepsTheUsersTextOnAThemeChangeAndACoveredOneIsNotMoved) {
  BridgeRig rig;
  rig.board->with([](BoardState& b) {
    b.notes_by_id["c"] = bkl_core::model::Note::create("c", "Title\nfrom board", bkl_core::clock::system_now());
  });
  rig.sync_frame("c");
  EditorHandle e = rig.handle("c");
  ASSERT_TRUE(e.enter_edit(ntv_theme(std::nullopt)));
  e.with_session([](ntv::session::EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{s.text_view->storage().length(), 0});
    s.insert_plain(bkl_sys::utf16::from_utf8(" typed"));
  });
  bkl_ui::theme::set_current("ink");
  rig.sync_frame("c");
  EXPECT_EQ(BridgeRig::text(e), "from board typed");
  EXPECT_TRUE(e.state().is_editing());
  bkl_ui::theme::set_current("paper");

  const auto before = e.with_session([](ntv::session::EditorSession& s) { return s.last_px; });
  rig.h.run("bkl-sticky-c", {}, [&](Ui& ui) {
    sync(ui, *rig.bridge, rig.board, rig.ephemerals, "c", std::nullopt, 1.0f, Rect{{0, 80}, {300, 200}}, true,
         "Write something");
  }, {380, 320});
  EXPECT_EQ(e.with_session([](ntv::session::EditorSession& s) { return s.last_px; }), before);
  EXPECT_TRUE(e.with_session([](ntv::session::EditorSession& s) { return s.covered; }));
}

// An editor that failed (an undo threw, a repair raised) does not stay frozen: the next frame
// opens it again with the note's text, which includes what was typed before the failure even
// when the board has not taken that text yet, and says so once.
TEST(NtvBridge, AFailedEditorIsReopenedWithTheTextTypedBeforeTheFailure) {
  BridgeRig rig;
  rig.board->with([](BoardState& b) {
    b.notes_by_id["a"] = bkl_core::model::Note::create("a", "Title\nfrom board", bkl_core::clock::system_now());
  });
  rig.sync_frame("a");
  EditorHandle e = rig.handle("a");
  ASSERT_TRUE(e.enter_edit(ntv_theme(std::nullopt)));
  e.with_session([](ntv::session::EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{0, 0});
    s.text_view->insert_text(std::u16string_view(u"typed "));
    auto* um = s.text_view->undo_manager();
    um->register_action([](bkl_sys::UndoManager&) { throw bkl_sys::KitException("NSRangeException", "boom"); });
    um->end_event();
    s.undo_dispatch_arm(false, "ntv-key-monitor");
  });
  ASSERT_TRUE(e.state().poisoned());
  testing::internal::CaptureStderr();
  rig.sync_frame("a");
  rig.sync_frame("a");
  const std::string err = testing::internal::GetCapturedStderr();
  EditorHandle again = rig.handle("a");
  EXPECT_FALSE(again.state().poisoned());
  EXPECT_EQ(BridgeRig::text(again), "typed from board");
  ASSERT_TRUE(again.enter_edit(ntv_theme(std::nullopt)));
  again.with_session([](ntv::session::EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{0, 0});
    s.text_view->insert_text(std::u16string_view(u"ok "));
  });
  EXPECT_EQ(BridgeRig::text(again), "ok typed from board");
  size_t told = 0;
  for (size_t at = err.find("[ntv] editor of a failed"); at != std::string::npos; at = err.find("[ntv] editor of a failed", at + 1)) ++told;
  EXPECT_EQ(told, 1u) << err;
}

TEST(NtvBridge, MarksAreWipedForAStickerOpenedAgain) {
  BridgeRig rig;
  theme_sent_mark(*rig.bridge, "x", ntv_theme(std::nullopt));
  ph_sent_mark(*rig.bridge, "x", "Write");
  theme_sent_wipe(*rig.bridge, "x");
  EXPECT_TRUE(rig.bridge->theme_sent.value.empty());
  EXPECT_TRUE(rig.bridge->ph_sent.value.empty());
}

// At start-up a sticker can show before its note is read (its path was not remembered). Until
// the whole vault is read it takes no editing and says so; then it opens on the note's text, so
// nothing typed early replaces the note.
TEST(NtvBridge, AStickerWhoseNoteIsNotReadYetGetsNoEditorUntilItIs) {
  BridgeRig rig;
  rig.vault.write("plan.md", bkl_test::note_file("c", "Plan", "a long body read from disk"));
  rig.board->with([](BoardState& b) { b.preload({}); });
  const auto& labels = rig.labels;
  auto frame = [&] { return rig.sticker_frame("c"); };
  HarnessFrame waiting = frame();
  auto texts = waiting.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), labels.sticky_unread), texts.end());
  {
    std::lock_guard lock(rig.bridge->host.mu);
    EXPECT_FALSE(rig.bridge->host.value.handle("c"));
  }

  bkl_ui::state::VaultScan scan;
  scan.notes = *bkl_core::vault::scan_vault(rig.vault.path);
  ASSERT_TRUE(rig.board->with([&](BoardState& b) { return b.merge_scan(std::move(scan)); }));
  HarnessFrame landed = frame();
  texts = landed.texts();
  EXPECT_EQ(std::find(texts.begin(), texts.end(), labels.sticky_unread), texts.end());
  EXPECT_EQ(BridgeRig::text(rig.handle("c")), "a long body read from disk");
}

// A note too large to edit is shown from its start only; the line above its text says where the
// shown part ends and how much of the note is not shown, so that the end of the text is not taken
// for the end of the note. A note shown whole says nothing of the kind.
TEST(NtvBridge, ANoteCutForShowingSaysWhereTheShownPartEndsAndHowMuchIsLeft) {
  // 50 bytes a line: 12,000 lines are 600,000 bytes, past what can be edited; the part shown
  // ends with the last whole line in the first 64 KB, line 1,310 (65,499 bytes).
  std::string log;
  for (int i = 1; i <= 12000; ++i) log += fmt::format("{:05} a line of a long log that is only read here\n", i);
  ASSERT_EQ(log.size(), 600000u);
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> cut_line;
  };
  const std::vector<Case> cases{
      {"a log of 12,000 lines", log, "Shown up to line 1,310 of 12,000 \u00b7 522 KB more not shown"},
      {"a short note", "short text", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BridgeRig rig;
    rig.vault.write("log.md", bkl_test::note_file("c", "Log", c.body));
    bkl_ui::state::VaultScan scan;
    scan.notes = *bkl_core::vault::scan_vault(rig.vault.path);
    ASSERT_TRUE(rig.board->with([&](BoardState& b) { return b.merge_scan(std::move(scan)); }));
    rig.sticker_frame("c");
    const auto texts = rig.sticker_frame("c").texts();
    const bool read_only = std::find(texts.begin(), texts.end(), rig.labels.sticky_too_large) != texts.end();
    EXPECT_EQ(read_only, c.cut_line.has_value());
    const auto said = std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Shown up to"); });
    EXPECT_EQ(said == texts.end() ? std::nullopt : std::optional<std::string>(*said), c.cut_line);
  }
}

// Lower-case letters as the keyboard sends them: each key's press, its text and its release.
std::vector<InputEvent> typed(std::string_view letters) {
  std::vector<InputEvent> out;
  for (char c : letters) {
    const Key k = Key(int(Key::A) + (c - 'a'));
    out.push_back(KeyEvent{k, true});
    out.push_back(TextEvent{std::string(1, c)});
    out.push_back(KeyEvent{k, false});
  }
  return out;
}

// Letters typed right after a new sticker was made belong to it, whichever sticker window the
// window manager handed them to: they wait for its editor and reach it in the order typed, once
// each. A press in a sticker window ends the hold, and so does its time.
TEST(NtvBridge, TypingHeldForANewStickerReachesItsEditorFromWhicheverStickerWindowHadTheKeys) {
  BridgeRig rig;
  // Each frame here is a pass of its own.
  auto frame = [&](const std::string& id, std::vector<InputEvent> events = {}) {
    begin_typing_pass(*rig.bridge);
    rig.sync_frame(id, std::nullopt, false, std::move(events));
  };
  frame("a");
  EditorHandle older = rig.handle("a");
  // The older sticker has the keyboard and is editing: the window manager gave it back for a moment.
  services().app.make_key_and_order_front(*services().app.window_by_title("bkl-sticky-a"));
  services().app.notifications().drain_queued();
  ASSERT_TRUE(older.enter_edit(ntv_theme(std::nullopt)));
  hold_typing_for(*rig.bridge, "b");
  // The new sticker's window is not there yet when "hel" reaches the older one.
  frame("a", typed("hel"));
  EXPECT_EQ(BridgeRig::text(older), "");
  frame("b");
  EditorHandle newer = rig.handle("b");
  EXPECT_EQ(BridgeRig::text(newer), "hel");
  EXPECT_TRUE(newer.state().is_editing());
  EXPECT_FALSE(older.state().is_editing());
  // An "l" in the new sticker's own window, then an "o" in the older one's: in that order.
  frame("b", typed("l"));
  frame("a", typed("o"));
  frame("b");
  EXPECT_EQ(BridgeRig::text(newer), "hello");
  EXPECT_EQ(BridgeRig::text(older), "");
  // One pass in which the window manager passed the keyboard back and forth: " w" reached the new
  // sticker's window, "o" the older one's in between, "r" the new one's again; the new sticker's
  // window paints first. The letters go in as typed.
  {
    auto numbered = [](std::vector<InputEvent> ev, std::uint64_t from) {
      for (auto& e : ev) {
        std::visit([&](auto& v) {
          if constexpr (requires { v.arrival; }) v.arrival = from++;
        }, e);
      }
      return ev;
    };
    std::vector<InputEvent> in_newer = numbered(typed("w"), 10);
    const std::vector<InputEvent> r = numbered(typed("r"), 30);
    in_newer.insert(in_newer.end(), r.begin(), r.end());
    begin_typing_pass(*rig.bridge);
    rig.sync_frame("b", std::nullopt, false, in_newer);
    rig.sync_frame("a", std::nullopt, false, numbered(typed("o"), 20));
    frame("b");
    EXPECT_EQ(BridgeRig::text(newer), "hellowor");
    EXPECT_EQ(BridgeRig::text(older), "");
  }

  // A press in the older sticker's window: the user chose where to type, and the typing after it
  // is not taken from there.
  frame("a", {PointerButtonEvent{{10, 10}, PointerButton::Primary, true}, PointerButtonEvent{{10, 10}, PointerButton::Primary, false}});
  frame("a", typed("x"));
  frame("b");
  EXPECT_EQ(BridgeRig::text(newer), "hellowor");
  {
    std::lock_guard lock(rig.bridge->glue_mu);
    EXPECT_FALSE(rig.bridge->typing.hold.has_value());
    EXPECT_TRUE(rig.bridge->typing.waiting.empty());
  }

  // A hold lasts its time from the first frame after the command, and past it while its sticker
  // has not got the keyboard, up to its limit.
  hold_typing_for(*rig.bridge, "a");
  frame("b");
  rig.h.time.advance_ms(TYPE_AHEAD_HOLD.count() + 100);
  EXPECT_TRUE(typing_held_for(*rig.bridge, "a", rig.h.time.now(), false));
  EXPECT_FALSE(typing_held_for(*rig.bridge, "a", rig.h.time.now(), true));
  frame("b", typed("z"));
  hold_typing_for(*rig.bridge, "a");
  frame("b");
  rig.h.time.advance_ms(TYPE_AHEAD_LIMIT.count() + 100);
  frame("b", typed("y"));
  frame("a");
  EXPECT_EQ(BridgeRig::text(newer), "helloworzy");
  EXPECT_EQ(BridgeRig::text(older), "");
}

}  // namespace
