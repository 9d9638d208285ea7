#pragma once
// When the root frame is to run again. The loop sleeps until there is work: the producers on
// other threads wake it when they hand something over, and the frame asks to run again only at
// the earliest of its own time-based steps (a reminder poll, the health poll, the update
// schedule, a history commit, the daily snapshot, the retried lock, the mirrors' gate), or soon
// while something is on its way (writes to hand over, a window asking for the keyboard, a
// sticker moving, the whole scan landing).
#include <chrono>
#include <optional>

#include "bkl_app/app.hpp"

namespace bkl_app::frame {

// The frame's pace while something is on its way that it follows by looking each frame.
inline constexpr std::chrono::milliseconds BUSY_FRAME{250};
// The earliest instant a step of the frame is due after a frame that ran at `now`; never
// later than now + the main loop's idle cap.
Instant next_frame_due(const app::App& app, Instant now);

}  // namespace bkl_app::frame
