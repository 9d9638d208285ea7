/*
 * Keeps per-sticker spring animation records keyed by id, and drives the animations from the frame
 * loop through the window services. Opening leaves a spawn record with the request time and the
 * pointer; step_raise_requests brings a queued window to the front and, when a fresh spawn exists,
 * starts its spring-in and records it in `springing`. close_sticker starts the spring-out and
 * records it in `exiting`, or tears the sticker down at once. step_motion later ends finished
 * records and records whose sticker has left the frames: it tears down exited stickers, resets
 * sprung-in windows onto their frames, and drops stale spawns.
 */
#include "bkl_app/stickers/sticker_motion.hpp"

#include <cmath>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/app.hpp"
#include "bkl_platform_mac/hotspot.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/panels.hpp"
#include "bkl_ui/look/motion.hpp"

namespace bkl_app::sticker_motion {

namespace bpm = bkl_platform_mac;

std::optional<Spawn> StickerMotion::take_spawn(std::string_view id, Instant now, std::chrono::nanoseconds max_age) {
  auto it = spawns.find(id);
  if (it == spawns.end()) return std::nullopt;
  Spawn s = it->second;
  spawns.erase(it);
  // The record is erased before the age check, so a spawn too old is consumed and never offered
  // again.
  if (now - s.at > max_age) return std::nullopt;
  return s;
}

bool StickerMotion::arm_exit(std::string_view id, Instant now, uint32_t duration_ms) {
  if (exiting.contains(id)) return false;
  exiting.emplace(std::string(id), Running{now, duration_ms});
  return true;
}

void StickerMotion::cancel_all_for(std::string_view id) {
  if (auto it = spawns.find(id); it != spawns.end()) spawns.erase(it);
  if (auto it = springing.find(id); it != springing.end()) springing.erase(it);
  if (auto it = exiting.find(id); it != exiting.end()) exiting.erase(it);
}

void StickerMotion::clear_all() {
  spawns.clear();
  springing.clear();
  exiting.clear();
}

bkl_gui::Vec2 spring_offset(bkl_gui::Pos2 pos, bkl_gui::Vec2 size, std::optional<bkl_gui::Pos2> pointer) {
  bkl_gui::Vec2 down{0, SPRING_OFFSET};
  if (!pointer) return down;
  float cx = pos.x + size.x * 0.5f;
  float cy = pos.y + size.y * 0.5f;
  float dx = pointer->x - cx;
  float dy = pointer->y - cy;
  float len = std::sqrt(dx * dx + dy * dy);
  // The negated comparison also catches a NaN length coming from a non-finite pointer or size,
  // which falls back to straight down. For example, centre (100,100) and pointer (130,140) give dx
  // 30, dy 40, len 50, and an offset of (7.2, 9.6).
  if (!(len >= 1.0f)) return down;
  return {dx / len * SPRING_OFFSET, dy / len * SPRING_OFFSET};
}

std::optional<bkl_gui::Pos2> pointer_now() {
  auto p = bpm::hotspot::cursor_point();
  if (!p) return std::nullopt;
  return bkl_gui::Pos2{float(p->x), float(p->y)};
}

namespace {

const app::StickerFrame* frame_of(const app::Stickers& st, std::string_view id) {
  for (const auto& f : st.frames) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

bpm::motion::TopLeftRect rect_of(const app::StickerFrame& f) { return {f.pos.x, f.pos.y, f.size.x, f.size.y}; }

std::string title_of(std::string_view id) { return bkl_ui::sticker_window::id_title(id); }

}  // namespace

void close_sticker(app::Stickers& st, bkl_sys::system::Platform* sys, const Ports& ports, const std::string& id) {
  auto& motion = st.motion;
  // A sticker already exiting returns here untouched, with no new animation and no teardown.
  if (motion.exiting.contains(id)) return;
  // The editor's last text is not lost with the window: once the sticker has left the frames,
  // editor_intake::close_departed closes its editor, which flushes it into the board first.
  motion.springing.erase(id);
  const auto* f = frame_of(st, id);
  // Without a duration port, with a zero duration, with no frame, with no platform, or when the
  // spring-out fails to start, the sticker is torn down at once.
  uint32_t duration = ports.duration_ms ? ports.duration_ms("spring-out") : 0;
  if (f && duration > 0 && sys) {
    auto off = spring_offset(f->pos, f->size, pointer_now());
    if (bpm::motion::spring_out_by_title(*sys, title_of(id), rect_of(*f), bpm::MotionKind::SpringOut, off.x,
                                         off.y)) {
      motion.arm_exit(id, ports.now(), duration);
      bkl_ui::motion::spring_flight_mark(id);
      return;
    }
  }
  app::teardown_float_view(st, id);
}

void step_raise_requests(app::Stickers& st, bkl_sys::system::Platform* sys, const Ports& ports) {
  Instant now = ports.now();
  std::deque<std::pair<std::string, Instant>> later;
  auto queue = std::move(st.front_queue);
  // Clearing gives the moved-from queue a known empty state; it is replaced by the waiting
  // requests at the end.
  st.front_queue.clear();
  for (auto& [id, queued] : queue) {
    // A request older than SPAWN_MAX_AGE is dropped without being raised and without a spring.
    if (now - queued > SPAWN_MAX_AGE) continue;
    // Without the window services no window can be found: the request waits out its lifetime.
    if (!sys || !bpm::panels::order_front(*sys, title_of(id))) {
      later.emplace_back(std::move(id), queued);
      continue;
    }
    auto spawn = st.motion.take_spawn(id, now, SPAWN_MAX_AGE);
    const auto* f = frame_of(st, id);
    // take_spawn has already consumed the spawn, so a raised window without a fresh spawn or a
    // frame simply opens, with no spring-in.
    if (!spawn || !f) continue;
    auto off = spring_offset(f->pos, f->size, spawn->pointer);
    if (bpm::motion::spring_in_by_title(*sys, title_of(id), rect_of(*f), bpm::MotionKind::SpringIn, off.x,
                                        off.y)) {
      uint32_t duration = ports.duration_ms ? ports.duration_ms("spring-in") : 0;
      st.motion.springing[id] = Running{now, duration};
      bkl_ui::motion::spring_flight_mark(id);
    } else {
      // The spawn goes back so that a later raise request for the same id can try again; this
      // request itself is not queued again.
      st.motion.spawns[id] = *spawn;
    }
  }
  st.front_queue = std::move(later);
}

void step_motion(app::Stickers& st, bkl_sys::system::Platform* sys, const Ports& ports) {
  auto& motion = st.motion;
  Instant now = ports.now();
  std::vector<std::string> ended;
  for (const auto& [id, r] : motion.exiting) {
    // An exit ends when its duration has passed, or at once when the sticker is no longer among
    // the frames.
    if (r.finished(now) || !frame_of(st, id)) ended.push_back(id);
  }
  for (const auto& id : ended) {
    bkl_ui::motion::spring_flight_unmark(id);
    motion.cancel_all_for(id);
    app::teardown_float_view(st, id);
  }
  // Spawns that no raise request took within SPAWN_LIFETIME are dropped here.
  std::erase_if(motion.spawns, [&](const auto& kv) { return now - kv.second.at > SPAWN_LIFETIME; });
  ended.clear();
  for (const auto& [id, r] : motion.springing) {
    if (r.finished(now) || !frame_of(st, id)) ended.push_back(id);
  }
  for (const auto& id : ended) {
    motion.cancel_all_for(id);
    bkl_ui::motion::spring_flight_unmark(id);
    // The window ends exactly on its frame, whatever the animation's last step left.
    if (const auto* f = frame_of(st, id); f && sys) {
      bpm::motion::reset_window_by_title(*sys, title_of(id), rect_of(*f), 1.0);
    }
  }
}

}  // namespace bkl_app::sticker_motion
