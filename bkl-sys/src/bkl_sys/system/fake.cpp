/*
 * Implements the recording fake of Platform over a std::list of scripted windows. Each getter
 * raises a per-name read counter and answers from the matching window, or from a default when none
 * matches. Each setter or action appends one formatted line to log first, then changes the window
 * if it still exists. Screens, the pointer and the pointer watch are locked by shared_, and the
 * counters by counts_mutex_; everything else is unguarded. Time moves only by advance, and timers
 * and observers run only when a test fires them.
 */
#include "bkl_sys/system/fake.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <stdexcept>

namespace bkl_sys::system {

FakePlatform::FakePlatform() : main_(std::this_thread::get_id()) {}

FakeWindow& FakePlatform::add_window(std::string title) {
  FakeWindow w;
  // Ids start at 1 and only grow, so an id freed by remove_window is never handed out again.
  w.id = next_id_++;
  // Kept apart from the id so a caller that mixes the two shows up: id 2 gets number 102.
  w.number = std::int64_t(100 + w.id);
  w.title = std::move(title);
  windows_.push_back(std::move(w));
  // A list never moves its elements on push_back, so this reference survives later adds and
  // removals of other windows.
  return windows_.back();
}

FakeWindow& FakePlatform::window(WinId id) {
  if (FakeWindow* w = find(id)) return *w;
  // Unlike the Platform getters, which fall back to defaults, a script step naming an unknown
  // window throws.
  throw std::out_of_range(fmt::format("no fake window #{}", id));
}

void FakePlatform::remove_window(WinId id) {
  windows_.remove_if([&](const FakeWindow& w) { return w.id == id; });
}

void FakePlatform::set_screens(std::vector<ScreenGeom> s) {
  std::lock_guard lock(shared_);
  screens_ = std::move(s);
}

void FakePlatform::set_mouse(NPoint p) {
  // The watch is copied under the lock and called after the lock is released, because a watch that
  // reads mouse_location would otherwise lock the non-recursive shared_ twice; its answer is
  // ignored.
  std::function<PointerNeed()> watch;
  {
    std::lock_guard lock(shared_);
    mouse_ = p;
    watch = pointer_watch_;
  }
  if (watch) watch();
}

void FakePlatform::put_mouse(NPoint p) {
  std::lock_guard lock(shared_);
  mouse_ = p;
}

void FakePlatform::set_reduce_motion(bool on, bool notify) {
  // The setting changes even when notify is false; observers then stay silent until a later call
  // notifies them.
  reduce_ = on;
  if (notify) {
    for (auto& o : reduce_observers_) o();
  }
}

void FakePlatform::fire_screen_change() {
  for (auto& o : screen_observers_) o();
}

void FakePlatform::fire_timers() {
  // Moving the timers out first lets a tick call schedule_repeating without touching the vector
  // being walked; a timer added that way goes ahead of the survivors and first fires on the next
  // call.
  std::vector<Timer> running = std::move(timers_);
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
  timers_.clear();
  for (auto& t : running) {
    // A tick that returns false is not put back, which is how a timer ends.
    if (t.tick()) timers_.push_back(std::move(t));
  }
}

int FakePlatform::reads(std::string_view name) const {
  std::lock_guard lock(counts_mutex_);
  // Names never read answer 0; the transparent comparator finds a string_view key without building
  // a string.
  auto it = reads_.find(name);
  return it == reads_.end() ? 0 : it->second;
}

void FakePlatform::clear_log() {
  log.clear();
  std::lock_guard lock(counts_mutex_);
  reads_.clear();
}

FakeWindow* FakePlatform::find(WinId id) {
  for (auto& w : windows_) {
    if (w.id == id) return &w;
  }
  return nullptr;
}

void FakePlatform::note(std::string line) { log.push_back(std::move(line)); }

void FakePlatform::count(std::string_view name) {
  std::lock_guard lock(counts_mutex_);
  auto it = reads_.find(name);
  if (it == reads_.end()) {
    reads_.emplace(std::string(name), 1);
  } else {
    ++it->second;
  }
}

bool FakePlatform::is_main_thread() { return std::this_thread::get_id() == main_; }

std::vector<WinId> FakePlatform::app_windows() {
  // Lists every window, shown or not, in list order, which is add_window order unless a test
  // reorders windows().
  count("app_windows");
  std::vector<WinId> ids;
  for (const auto& w : windows_) ids.push_back(w.id);
  return ids;
}

// A window closed in the meantime reads as empty defaults, as a released native window would.
#define BKL_FAKE_GET(name, field, fallback) \
  count(name);                              \
  FakeWindow* fw = find(w);                 \
  return fw ? fw->field : fallback

// count runs before the lookup, so a read of a removed or unknown window still raises that
// getter's counter.
std::string FakePlatform::title(WinId w) { BKL_FAKE_GET("title", title, std::string()); }
std::int64_t FakePlatform::window_number(WinId w) { BKL_FAKE_GET("window_number", number, std::int64_t(0)); }
bool FakePlatform::is_visible(WinId w) { BKL_FAKE_GET("is_visible", visible, false); }
bool FakePlatform::is_key(WinId w) { BKL_FAKE_GET("is_key", key, false); }
bool FakePlatform::in_live_resize(WinId w) { BKL_FAKE_GET("in_live_resize", live_resize, false); }
NRect FakePlatform::frame(WinId w) { BKL_FAKE_GET("frame", frame, NRect{}); }
double FakePlatform::alpha(WinId w) { BKL_FAKE_GET("alpha", alpha, 0.0); }
std::int64_t FakePlatform::level(WinId w) { BKL_FAKE_GET("level", level, std::int64_t(0)); }
std::uint64_t FakePlatform::collection_behavior(WinId w) { BKL_FAKE_GET("collection_behavior", behavior, 0u); }
std::uint64_t FakePlatform::style_mask(WinId w) { BKL_FAKE_GET("style_mask", style, 0u); }
std::uint64_t FakePlatform::sharing_type(WinId w) { BKL_FAKE_GET("sharing_type", sharing, 0u); }
bool FakePlatform::is_opaque(WinId w) { BKL_FAKE_GET("is_opaque", opaque, false); }
bool FakePlatform::has_shadow(WinId w) { BKL_FAKE_GET("has_shadow", shadow, false); }
// A missing window reads as no layer, while a new FakeWindow starts with a default Layer, so the
// two cases stay distinct.
std::optional<Layer> FakePlatform::content_layer(WinId w) { BKL_FAKE_GET("content_layer", layer, std::nullopt); }
#undef BKL_FAKE_GET

void FakePlatform::set_title(WinId w, std::string_view title) {
  // Setters log before looking up the window, so a write to a closed window is still recorded but
  // changes nothing.
  note(fmt::format("set_title #{} '{}'", w, title));
  if (FakeWindow* fw = find(w)) fw->title = std::string(title);
}

void FakePlatform::activate_ignoring_other_apps() { note("activate"); }

void FakePlatform::make_key_and_order_front(WinId w) {
  note(fmt::format("make_key #{}", w));
  FakeWindow* fw = find(w);
  if (!fw) return;
  fw->visible = true;
  // A window with becomes_key false is shown but leaves the keyboard where it was; otherwise every
  // window loses key first, so after this call only w holds it.
  if (fw->becomes_key) {
    for (auto& o : windows_) o.key = false;
    fw->key = true;
  }
}

void FakePlatform::give_back_key(WinId w) {
  note(fmt::format("give_back_key #{}", w));
  // Clears the key flag of w alone; no other fake window is made key.
  if (FakeWindow* fw = find(w)) fw->key = false;
}

void FakePlatform::set_accepts_key(WinId w, bool on) { note(fmt::format("accepts_key #{} {}", w, on)); }

void FakePlatform::order_front_regardless(WinId w) {
  note(fmt::format("order_front #{}", w));
  if (FakeWindow* fw = find(w)) fw->visible = true;
}

void FakePlatform::order_out(WinId w) {
  note(fmt::format("order_out #{}", w));
  if (FakeWindow* fw = find(w)) fw->visible = false;
}

void FakePlatform::set_frame(WinId w, NRect f) {
  note(fmt::format("set_frame #{} {} {} {} {}", w, f.x, f.y, f.w, f.h));
  if (FakeWindow* fw = find(w)) fw->frame = f;
}

void FakePlatform::set_frame_origin(WinId w, NPoint o) {
  note(fmt::format("set_frame_origin #{} {} {}", w, o.x, o.y));
  if (FakeWindow* fw = find(w)) fw->frame.x = o.x, fw->frame.y = o.y;
}

void FakePlatform::set_alpha(WinId w, double a) {
  note(fmt::format("set_alpha #{} {}", w, a));
  if (FakeWindow* fw = find(w)) fw->alpha = a;
}

void FakePlatform::set_level(WinId w, std::int64_t level) {
  note(fmt::format("set_level #{} {}", w, level));
  if (FakeWindow* fw = find(w)) fw->level = level;
}

void FakePlatform::set_collection_behavior(WinId w, std::uint64_t bits) {
  // Bit sets are logged in hex, so bits 0x1 and 0x100 appear as 0x101.
  note(fmt::format("set_collection_behavior #{} {:#x}", w, bits));
  if (FakeWindow* fw = find(w)) fw->behavior = bits;
}

void FakePlatform::set_style_mask(WinId w, std::uint64_t bits) {
  note(fmt::format("set_style_mask #{} {:#x}", w, bits));
  if (FakeWindow* fw = find(w)) fw->style = bits;
}

void FakePlatform::set_sharing_type(WinId w, std::uint64_t type) {
  note(fmt::format("set_sharing_type #{} {}", w, type));
  if (FakeWindow* fw = find(w)) fw->sharing = type;
}

void FakePlatform::make_clear(WinId w) {
  note(fmt::format("make_clear #{}", w));
  if (FakeWindow* fw = find(w)) fw->opaque = false;
}

void FakePlatform::set_has_shadow(WinId w, bool on) {
  note(fmt::format("set_has_shadow #{} {}", w, on));
  if (FakeWindow* fw = find(w)) fw->shadow = on;
}

void FakePlatform::set_content_layer(WinId w, Layer layer) {
  note(fmt::format("set_content_layer #{} {} {}", w, layer.corner_radius, layer.masks_to_bounds));
  if (FakeWindow* fw = find(w)) fw->layer = layer;
}

void FakePlatform::set_activation_policy(int policy) {
  note(fmt::format("set_activation_policy {}", policy));
  policy_ = policy;
}

bool FakePlatform::set_app_icon_png(std::span<const std::uint8_t> png) {
  // Only the PNG signature is checked: enough to tell a built-in image from garbage.
  static constexpr std::uint8_t SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The size test comes first so std::equal never reads past a short span; a rejected image leaves
  // no log line and icon_set unchanged.
  if (png.size() < 8 || !std::equal(SIG, SIG + 8, png.begin())) return false;
  note(fmt::format("set_app_icon {} bytes", png.size()));
  icon_set = true;
  return true;
}

std::vector<ScreenGeom> FakePlatform::screens() {
  count("screens");
  std::lock_guard lock(shared_);
  return screens_;
}

NPoint FakePlatform::mouse_location() {
  count("mouse_location");
  std::lock_guard lock(shared_);
  return mouse_;
}

bool FakePlatform::watch_pointer(std::function<PointerNeed()> moved) {
  note("watch_pointer");
  {
    std::lock_guard lock(shared_);
    // Replaces any earlier watch; the first call below runs on the caller's thread, outside the
    // lock for the same reason as in set_mouse.
    pointer_watch_ = moved;
  }
  moved();
  return true;
}

bool FakePlatform::reduce_motion() {
  count("reduce_motion");
  return reduce_;
}

void FakePlatform::on_reduce_motion_changed(std::function<void()> observer) {
  reduce_observers_.push_back(std::move(observer));
}

void FakePlatform::on_screen_parameters_changed(std::function<void()> observer) {
  screen_observers_.push_back(std::move(observer));
}

void FakePlatform::schedule_repeating(std::chrono::nanoseconds interval, std::function<bool()> tick) {
  note(fmt::format("schedule {}ns", interval.count()));
  timers_.push_back({interval, std::move(tick)});
}

std::optional<Steady::time_point> FakePlatform::next_deadline() {
  if (timers_.empty()) return std::nullopt;
  auto shortest = timers_.front().interval;
  for (const auto& t : timers_) shortest = std::min(shortest, t.interval);
  // The deadline ignores when timers last fired: with timers of 16 ms and 100 ms and now_ at its
  // initial 1 h, the answer is 1 h + 16 ms until advance moves now_.
  return now_ + shortest;
}

ToolResult FakePlatform::run_tool(std::string_view tool, const std::vector<std::string>& args) {
  note(fmt::format("run_tool {} {}", tool, fmt::join(args, " ")));
  auto it = tools.find(tool);
  // An unscripted tool does not launch; a scripted one's result is passed back exactly as the
  // script built it.
  if (it == tools.end()) return ToolResult{.launch_error = "No such file or directory"};
  return it->second(args);
}

std::optional<std::string> FakePlatform::spawn_detached(std::string_view tool, const std::vector<std::string>& args) {
  note(fmt::format("spawn_detached {} {}", tool, fmt::join(args, " ")));
  auto it = tools.find(tool);
  if (it == tools.end()) return std::string("No such file or directory");
  ToolResult r = it->second(args);
  // Only the launch outcome is kept: a launched tool's exit status and output are dropped, and the
  // script runs synchronously.
  if (!r.launched) return r.launch_error;
  return std::nullopt;
}

}  // namespace bkl_sys::system
