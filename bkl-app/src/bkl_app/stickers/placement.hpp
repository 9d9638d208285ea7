#pragma once
// Where stickers go on the screens there are: a new sticker takes the first cascade slot inside
// the usable area of the screen the pointer is on where no open sticker lies on it or covers it
// and no sticker kept above other windows would hide part of it,
// and a sticker whose title row is on no screen (a saved place on a screen since removed, or a
// smaller screen) is brought back so that it can be grabbed; a sticker already reachable keeps
// its place exactly.
#include <optional>
#include <vector>

#include "bkl_gui/geometry.hpp"
#include "bkl_sys/system/platform.hpp"
#include "bkl_ui/sticker_chrome/sticker_window.hpp"

namespace bkl_app::placement {

// Height of the band at a sticker's top by which it is dragged.
inline constexpr float TITLE_BAND = 38;
// How much of the title row must lie on a screen, across, to grab it.
inline constexpr float GRAB_W = 40;

// The screens' usable areas with y from the top of the primary screen, primary first.
std::vector<bkl_gui::Rect> usable_areas(const std::vector<bkl_sys::system::ScreenGeom>& screens);
// The area holding the point (top-left coordinates), else the first one; none without areas.
std::optional<bkl_gui::Rect> area_at(const std::vector<bkl_gui::Rect>& areas, std::optional<bkl_gui::Pos2> p);

// How far from a slot an open sticker may lie and still hold it: a window manager puts a window a
// few points off the place asked for, and the next sticker must not land on top of it.
inline constexpr float NEAR_SLOT = 16;

// How far a new sticker keeps from a sticker kept above other windows when it opens beside it.
inline constexpr float ABOVE_GAP = 12;

// The first of the 64 cascade slots, counted from the area's corner, whose sticker of that size
// fits the area, is not partly covered by a sticker kept above other windows (`above`: their
// rectangles), and neither has an open sticker within NEAR_SLOT of it (across and down) nor lies
// wholly under one. When every slot meets a sticker kept above, the cascade is tried again
// beside each of those, to its right and below it. When still none is free, the fitting slot
// where the least of the new sticker is covered by stickers kept above (a free one before a held
// one, else the earliest); the first slot when none fits. Without an area the slots
// count from (0, 0) and only open stickers near them hold them.
bkl_gui::Pos2 cascade_pos(const std::vector<bkl_ui::sticker_window::StickerFrame>& open, bkl_gui::Vec2 size,
                          std::optional<bkl_gui::Rect> area, const std::vector<bkl_gui::Rect>& above = {});

// The title row lies on some area with at least GRAB_W across and its whole height.
bool reachable(const bkl_gui::Rect& frame, const std::vector<bkl_gui::Rect>& areas);
// The frame's place, unchanged when reachable; otherwise moved into the nearest area (the whole
// sticker where it fits, else its top left corner at the area's). The size is given apart from
// the place: at a place like 1e30 a rectangle's width rounds away.
bkl_gui::Pos2 brought_back(bkl_gui::Pos2 pos, bkl_gui::Vec2 size, const std::vector<bkl_gui::Rect>& areas);
// A place brought back onto the area, stepped a cascade step at a time further into it while the
// sticker there would overlap another (`others`: their frames): stickers brought back to the same
// edge would otherwise open one on the other, the lower one hidden. Where the area has no step
// clear of them all, the first step at which no other sticker's corner lies within NEAR_SLOT of
// its own, so that each title row still shows; kept when no step is left inside the area.
bkl_gui::Pos2 clear_of(bkl_gui::Pos2 pos, bkl_gui::Vec2 size, const bkl_gui::Rect& area,
                       const std::vector<bkl_gui::Rect>& others);
// A saved size the screens can show: a side that is not a finite positive number takes the new
// sticker's, and one longer than the largest area's is cut to it (the X server refuses a window
// far larger than any screen, and one nearly as large would lie beyond the edges). Unchanged
// without areas.
bkl_gui::Vec2 shown_size(bkl_gui::Vec2 size, const std::vector<bkl_gui::Rect>& areas);

}  // namespace bkl_app::placement
