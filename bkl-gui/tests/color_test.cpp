/*
 * Checks colour arithmetic, premultiplied conversion and luminance, id derivation, and the typed
 * per-id memory with its per-window focus, each against fixed expected values.
 */
#include <gtest/gtest.h>

#include "bkl_gui/color.hpp"
#include "bkl_gui/id.hpp"
#include "bkl_gui/memory.hpp"

namespace bkl_gui {
namespace {

// Fading drops the fraction unless rounded; mixing rounds halves away from zero; both cap at 255.
TEST(Color32, ArithmeticTable) {
  const Color32 ink = Color32::from_hex(0x2B2723);
  EXPECT_EQ(ink.scaled_round(0.5f), Color32::from_rgba_premultiplied(22, 20, 18, 128));
  EXPECT_EQ(ink.scaled(0.5f), Color32::from_rgba_premultiplied(21, 19, 17, 127));
  // Scaling up caps each channel and alpha at 255.
  EXPECT_EQ(ink.scaled(2.0f), Color32::from_rgba_premultiplied(86, 78, 70, 255));
  // A negative factor yields fully transparent.
  EXPECT_EQ(ink.scaled(-1.0f), Color32::TRANSPARENT);
  EXPECT_EQ(Color32::WHITE.scaled(0.0f), Color32::TRANSPARENT);

  // 10 -> 11 at t = 0.5 is 10.5: away from zero gives 11; 11 -> 10 gives 10.5 again, so 11.
  const Color32 a = Color32::from_rgba_premultiplied(10, 11, 0, 255);
  const Color32 b = Color32::from_rgba_premultiplied(11, 10, 255, 0);
  EXPECT_EQ(Color32::lerp(a, b, 0.5f), Color32::from_rgba_premultiplied(11, 11, 128, 128));
  EXPECT_EQ(Color32::lerp(a, b, 0.0f), a);
  EXPECT_EQ(Color32::lerp(a, b, 1.0f), b);
  // A factor past 1 still ends at the far colour.
  EXPECT_EQ(Color32::lerp(Color32::BLACK, Color32::WHITE, 2.0f), Color32::WHITE);
}

TEST(Color32, PremultipliedRoundTripAndLuminance) {
  Color32 c = Color32::from_rgba_unmultiplied(200, 100, 50, 128);
  // Premultiplying scales each channel by 128 / 255: 200 becomes about 100.4 and rounds to 100,
  // 100 becomes 50.2 and rounds to 50, and 50 becomes 25.1 and rounds to 25.
  EXPECT_EQ(c, Color32::from_rgba_premultiplied(100, 50, 25, 128));
  auto u = c.to_unmultiplied();
  // Undoing the premultiply loses precision: 100 × 255 / 128 is about 199.2. The round trip is
  // therefore only checked to within 1.
  EXPECT_NEAR(u[0], 200, 1);
  EXPECT_NEAR(u[1], 100, 1);
  EXPECT_NEAR(u[2], 50, 1);
  EXPECT_EQ(u[3], 128);
  EXPECT_EQ(Color32::TRANSPARENT.to_unmultiplied(), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(Color32::WHITE.relative_luminance(), 1.0);
  EXPECT_DOUBLE_EQ(Color32::BLACK.relative_luminance(), 0.0);
  EXPECT_GT(Color32::from_hex(0xFFF4B8).relative_luminance(), 0.5);
}

TEST(Id, LiteralAndSaltKeepApart) {
  EXPECT_EQ(Id::make("due-draft", "n1"), Id::make("due-draft", "n1"));
  EXPECT_NE(Id::make("due-draft", "n1"), Id::make("due-draft", "n2"));
  // The literal and the salt are kept apart rather than concatenated.
  EXPECT_NE(Id::make("ab", "c"), Id::make("a", "bc"));
  EXPECT_NE(Id::make("tbtn", "dot"), Id::of("tbtn"));
  // Salting an id with with() gives the same id as making it from both parts at once.
  EXPECT_EQ(Id::of("tbtn").with("dot"), Id::make("tbtn", "dot"));
  EXPECT_FALSE(Id::of("").is_null());
  EXPECT_NE(viewport_id_for_title("bkl-sticky-a"), viewport_id_for_title("bkl-sticky-b"));
}

TEST(Memory, TypedValuesAndFocusPerWindow) {
  Memory m;
  Id id = Id::make("sticky-manual-h", "n1");
  m.insert(id, 240.0f);
  EXPECT_EQ(m.get<float>(id), 240.0f);
  // A value of another type reads as absent rather than reinterpreted.
  EXPECT_EQ(m.get<double>(id), std::nullopt);
  EXPECT_EQ(m.get<bool>(Id::of("absent")), std::nullopt);
  // get_or_insert_with ignores the float stored under the id, inserts 7 as an int, and hands back
  // a reference, so the += leaves 8.
  m.get_or_insert_with<int>(id, [] { return 7; }) += 1;
  EXPECT_EQ(m.get<int>(id), 8);
  m.remove(id);
  EXPECT_FALSE(m.contains(id));

  ViewportId w1 = viewport_id_for_title("w1");
  ViewportId w2 = viewport_id_for_title("w2");
  Id field = Id::of("tf");
  // Focus is held per window: the field focused in w1 is not focused in w2.
  m.request_focus(w1, field);
  EXPECT_TRUE(m.has_focus(w1, field));
  EXPECT_FALSE(m.has_focus(w2, field));
  m.surrender_focus(w1, Id::of("other"));  // not the holder: no change
  EXPECT_TRUE(m.has_focus(w1, field));
  // Only the current holder can give focus up, and doing so leaves the window with no focus.
  m.surrender_focus(w1, field);
  EXPECT_EQ(m.focused(w1), std::nullopt);
}

}  // namespace
}  // namespace bkl_gui
