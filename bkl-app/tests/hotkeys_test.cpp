/*
 * Tests the global-hotkey layer: how a modifier mask and key are spelt as text, how setup_hotkey
 * registers each action's combination and turns presses into queued external events, and how the
 * X11 side filters auto-repeat and maps keys to keysyms. A fake facility stands in for the
 * platform. It refuses the combinations marked taken, records the others with rising ids, and
 * keeps the handler that setup installs, so a test can press keys by id. Presses end up on the
 * queue that the test drains.
 */
#include <gtest/gtest.h>

#include <map>

#include "bkl_app/hotkeys/hotkeys.hpp"
#include "bkl_app/hotkeys/hotkeys_x11.hpp"
#include "fake_world.hpp"

namespace bkl_app::testing {
namespace {

using bkl_ui::ext::ExtEvent;
using namespace bkl_app::hotkeys;

TEST(HotkeyText, SymbolsInTheFixedOrderThenTheKey) {
  // Each case is a mask, a key and the expected text. The masks are OR-ed in varied order, yet the
  // text always reads Super, Alt, Ctrl, Shift, so the order comes from combo_text and not from the
  // bits. A key outside the table, such as "KeyQ", is printed as given.
  const std::vector<std::tuple<uint16_t, std::string_view, std::string>> cases{
      {MOD_COMMAND | MOD_OPTION | MOD_SHIFT, KEY_N, "Super+Alt+Shift+N"},
      {MOD_COMMAND | MOD_OPTION, KEY_COMMA, "Super+Alt+,"},
      {MOD_OPTION, KEY_B, "Alt+B"},
      {MOD_SHIFT | MOD_CONTROL | MOD_OPTION | MOD_COMMAND, KEY_E, "Super+Alt+Ctrl+Shift+E"},
      {MOD_CONTROL, "KeyQ", "Ctrl+KeyQ"},
      {0, KEY_H, "H"},
  };
  for (const auto& [mods, key, want] : cases) EXPECT_EQ(combo_text(mods, key), want) << key;
  EXPECT_EQ(kind_text(KIND_QUICK), "Super+Alt+N");
  EXPECT_EQ(kind_text(KIND_HIDE), "Super+Alt+H");
}

// A facility that refuses the combinations it is told to and lets the test press keys.
struct FakeFacility {
  // Only presence is checked, through contains; the bool stored is never read.
  std::map<std::pair<uint16_t, std::string>, bool> taken{};
  // Successful registrations in order; its size after each push gives the id handed out.
  std::vector<std::pair<uint16_t, std::string>> registered{};
  Facility::Handler handler{};

  // The returned closures capture this, so the FakeFacility must outlive whatever setup_hotkey
  // keeps.
  FacilityMaker maker() {
    return [this]() -> bkl_core::Result<Facility> {
      Facility f;
      f.register_key = [this](uint16_t mods, std::string_view key) -> bkl_core::Result<uint32_t> {
        if (taken.contains({mods, std::string(key)})) return bkl_core::fail("grabbed by another X client");
        registered.emplace_back(mods, std::string(key));
        // Ids are 100 plus the count after the push: the first success gets 101 and the second
        // 102. A refused combination takes no id, so later ones shift down.
        return uint32_t(100 + registered.size());
      };
      f.set_handler = [this](Facility::Handler h) { handler = std::move(h); };
      return f;
    };
  }
};

TEST(Hotkeys, ATakenCombinationIsReportedAndTheOthersStillWork) {
  World w;
  FakeFacility fake;
  fake.taken[{MOD_COMMAND | MOD_OPTION, std::string(KEY_B)}] = true;
  auto q = bkl_ui::ext::make_ext_queue();
  auto reg = setup_hotkey(q, w.ports(), fake.maker());
  ASSERT_TRUE(reg);
  // There is one flag per combination tried, and only the refused one is false.
  EXPECT_EQ(reg->flags, (Flags{true, true, false, true, true}));
  // A refusal logs exactly one error line, carrying the facility's own reason, and setup still
  // succeeds.
  ASSERT_EQ(w.lines.size(), 1u);
  EXPECT_EQ(w.lines[0], std::make_pair(std::string("bkl: hotkey registration failed (possibly taken by another app): "
                                                   "grabbed by another X client"),
                                       std::string("error")));
  // Ids in registration order: quick 101, new note 102, settings 103, hide 104.
  ASSERT_TRUE(fake.handler);
  // Only the press of 104 queues an event; its release adds nothing.
  fake.handler(104, true);
  fake.handler(104, false);
  fake.handler(101, true);
  fake.handler(102, true);
  fake.handler(103, true);
  // An id no registration returned is ignored, so the drained events match the four known presses
  // in order.
  fake.handler(999, true);
  EXPECT_EQ(q->drain(), (std::vector<ExtEvent>{ExtEvent::HideStickers{}, ExtEvent::OpenQuickAdd{},
                                               ExtEvent::NewNote{}, ExtEvent::OpenSettings{}}));
}

TEST(Hotkeys, NoManagerMeansNoRegistrationAndOneErrorLine) {
  World w;
  auto q = bkl_ui::ext::make_ext_queue();
  // When the maker itself fails, nothing is registered and the result is empty.
  auto reg = setup_hotkey(q, w.ports(), [] { return bkl_core::Result<Facility>(bkl_core::fail("DISPLAY is not set")); });
  EXPECT_FALSE(reg);
  ASSERT_EQ(w.lines.size(), 1u);
  EXPECT_EQ(w.lines[0].first, "bkl: global hotkey manager creation failed: DISPLAY is not set");
  EXPECT_EQ(w.lines[0].second, "error");
}

TEST(HotkeysX11, AHeldKeyCountsOnceWhicheverWayTheServerRepeatsIt) {
  struct Step {
    bool press;
    uint32_t time;
    bool fires;
  };
  // A press fires only when it starts a hold. In "paired", each release followed by a press with
  // the same time (600, 640) is repeat. The release at 900 has no matching press, so the press at
  // 1500 fires. In "detectable", presses without a release never fire, and the press after the
  // release at 700 does.
  const std::vector<std::pair<std::string, std::vector<Step>>> cases{
      // Classic repeat: release/press pairs with one timestamp, then the real release.
      {"paired", {{true, 100, true}, {false, 600, false}, {true, 600, false}, {false, 640, false}, {true, 640, false},
                  {false, 900, false}, {true, 1500, true}}},
      // Detectable repeat: bare presses until the release.
      {"detectable", {{true, 100, true}, {true, 600, false}, {true, 640, false}, {false, 700, false},
                      {true, 800, true}}},
  };
  for (const auto& [name, steps] : cases) {
    x11::RepeatFilter f;
    for (size_t i = 0; i < steps.size(); ++i) {
      const auto& s = steps[i];
      if (s.press) {
        EXPECT_EQ(f.press(57, s.time), s.fires) << name << " step " << i;
      } else {
        f.release(57, s.time);
      }
    }
  }
  // Keys are independent.
  x11::RepeatFilter f;
  // Filter state is kept per key code: a second key pressed at the same time still fires.
  EXPECT_TRUE(f.press(57, 10));
  EXPECT_TRUE(f.press(43, 10));
}

TEST(HotkeysX11, KeysymsOfTheTableKeys) {
  EXPECT_EQ(x11::keysym_for(KEY_N), 0x6eu);
  EXPECT_EQ(x11::keysym_for(KEY_COMMA), 0x2cu);
  EXPECT_EQ(x11::keysym_for(KEY_H), 0x68u);
  // Keys outside the table give no keysym.
  EXPECT_EQ(x11::keysym_for("F1"), std::nullopt);
}

}  // namespace
}  // namespace bkl_app::testing
