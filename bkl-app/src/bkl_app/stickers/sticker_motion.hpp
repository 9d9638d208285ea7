#pragma once
// The shell's bookkeeping of the stickers' spring animations: which stickers wait for their
// spring-in, which are springing in and which are springing out. The animations themselves are
// played by the window services; the frame loop starts and ends them here.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_app/ports.hpp"
#include "bkl_gui/geometry.hpp"

namespace bkl_sys::system {
class Platform;
}
namespace bkl_app::app {
struct Stickers;
}

namespace bkl_app::sticker_motion {

using namespace std::chrono_literals;

// How long a sticker may wait for its window before it opens without the spring-in.
inline constexpr auto SPAWN_MAX_AGE = 1s + 500ms;
// Spawn records older than this are dropped by the frame loop.
inline constexpr auto SPAWN_LIFETIME = 3s;
// How far a spring starts (or ends) from the frame, toward the pointer, in points.
inline constexpr float SPRING_OFFSET = 12.0f;

struct Spawn {
  Instant at{};
  // The pointer when the sticker was asked for, in points from the top left.
  std::optional<bkl_gui::Pos2> pointer{};
};

struct Running {
  Instant started{};
  uint32_t duration_ms{0};
  bool finished(Instant now) const { return now - started >= std::chrono::milliseconds(duration_ms); }
};

struct StickerMotion {
  std::map<std::string, Spawn, std::less<>> spawns{};
  std::map<std::string, Running, std::less<>> springing{};
  std::map<std::string, Running, std::less<>> exiting{};

  static StickerMotion create() { return {}; }
  // Removes the id's spawn record; gives it only when it is not older than `max_age`.
  std::optional<Spawn> take_spawn(std::string_view id, Instant now, std::chrono::nanoseconds max_age);
  // False, changing nothing, when the id already has an exit record.
  bool arm_exit(std::string_view id, Instant now, uint32_t duration_ms);
  void cancel_all_for(std::string_view id);
  void clear_all();
};

// The offset a spring starts from: SPRING_OFFSET points from the frame's centre toward the
// pointer, or straight down when the pointer is absent or within a point of the centre.
bkl_gui::Vec2 spring_offset(bkl_gui::Pos2 pos, bkl_gui::Vec2 size, std::optional<bkl_gui::Pos2> pointer);

// The pointer as last sampled, in points from the top left of the primary screen.
std::optional<bkl_gui::Pos2> pointer_now();

// Closing a sticker: it springs out and is torn down when the exit ends, or goes at once when
// motion is off or the animation cannot start. A second close during the exit changes nothing.
void close_sticker(app::Stickers& st, bkl_sys::system::Platform* sys, const Ports& ports, const std::string& id);

// Frame loop: raise requests of this frame, with the spring-in of stickers the user opened.
void step_raise_requests(app::Stickers& st, bkl_sys::system::Platform* sys, const Ports& ports);
// Frame loop: ends finished springs, tears down stickers whose exit is over, drops old spawns.
void step_motion(app::Stickers& st, bkl_sys::system::Platform* sys, const Ports& ports);

}  // namespace bkl_app::sticker_motion
