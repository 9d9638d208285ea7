/*
 * Runs the toolkit's frames one window at a time and keeps each window's state between frames.
 * Secondary windows are registered anew through show_viewport in every root frame. At the end of
 * that root frame, sync_windows compares the registrations with the windows already open and
 * reports which to create, update or close. run_frame folds the window's events into its pointer,
 * modifier and focus state, runs the pass through a Ui sized to the window, settles keyboard focus
 * and drag repaints, and sorts the shapes by layer. Commands sent outside a frame are held for the
 * next frame's output.
 */
#include "bkl_gui/context.hpp"

#include <algorithm>

#include "bkl_gui/ui.hpp"

namespace bkl_gui {
namespace {

// A window whose size the window system has not told yet is laid out at this size.
constexpr Vec2 DEFAULT_INNER_SIZE{800, 600};

}  // namespace

GuiContext::GuiContext(GuiClock clock, Fonts fonts)
    : clock_(std::move(clock)),
      start_(clock_()),
      fonts_(std::move(fonts)),
      scheduler_(std::make_shared<RepaintScheduler>(clock_)) {
  // now() before the first frame gives the creation time.
  frame_instant_ = start_;
  // Creates the root window's state up front, with its title.
  state(root()).options.title = std::string(ROOT_TITLE);
}

GuiContext::~GuiContext() = default;

// Creates the state on first use; the id is stored only then.
GuiContext::ViewportState& GuiContext::state(ViewportId vp) {
  auto [it, fresh] = viewports_.try_emplace(vp);
  if (fresh) it->second.id = vp;
  return it->second;
}

// [SECTION] Registration and window changes

void GuiContext::show_viewport(ViewportOptions options, PaintFn paint) {
  ViewportId id = viewport_id_for_title(options.title);
  // The id comes from the title, so a registration titled like the root window is ignored.
  if (id == root()) return;  // the root window is the toolkit's own
  // A second registration of the same title in one frame replaces the first in place, keeping the
  // first one's position in the order.
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& r) { return r.id == id; });
  if (it != pending_.end()) {
    it->options = std::move(options);
    it->paint = std::move(paint);
    return;
  }
  pending_.push_back({id, std::move(options), std::move(paint)});
}

WindowChanges GuiContext::sync_windows() {
  WindowChanges ch;
  std::vector<ViewportId> next_order;
  next_order.reserve(pending_.size());
  // The pending list becomes the next order, so any open window missing from this root frame's
  // registrations is closed below.
  for (auto& reg : pending_) {
    next_order.push_back(reg.id);
    bool open = std::find(order_.begin(), order_.end(), reg.id) != order_.end();
    ViewportState& st = state(reg.id);
    // A new window stores its options whole and reports the full registration as created.
    if (!open) {
      st.options = reg.options;
      st.paint = reg.paint;
      ch.created.push_back(reg);
      continue;
    }
    // Commands come from the differences between what the window last had and the new options.
    auto cmds = diff(st.options, reg.options);
    if (!cmds.empty()) ch.updated.emplace_back(reg.id, std::move(cmds));
    // Unset options keep what the window last had.
    ViewportOptions merged = st.options;
    auto keep = [](auto& dst, const auto& src) {
      if (src) dst = src;
    };
    merged.title = reg.options.title;
    keep(merged.position, reg.options.position);
    keep(merged.inner_size, reg.options.inner_size);
    keep(merged.min_inner_size, reg.options.min_inner_size);
    keep(merged.transparent, reg.options.transparent);
    keep(merged.decorations, reg.options.decorations);
    keep(merged.taskbar, reg.options.taskbar);
    keep(merged.window_level, reg.options.window_level);
    keep(merged.active, reg.options.active);
    keep(merged.visible, reg.options.visible);
    keep(merged.resizable, reg.options.resizable);
    keep(merged.user_placeable, reg.options.user_placeable);
    st.options = std::move(merged);
    st.paint = std::move(reg.paint);
  }
  // Closing erases the window's state and drops its focus and scheduled repaint through
  // forget_viewport.
  for (ViewportId vp : order_) {
    if (std::find(next_order.begin(), next_order.end(), vp) == next_order.end()) {
      ch.closed.push_back(vp);
      forget_viewport(vp);
    }
  }
  order_ = std::move(next_order);
  pending_.clear();
  return ch;
}

std::vector<ViewportId> GuiContext::known_viewports() const {
  // The root window is listed first although order_ holds only secondary windows.
  std::vector<ViewportId> out{root()};
  out.insert(out.end(), order_.begin(), order_.end());
  return out;
}

std::optional<ViewportId> GuiContext::window_by_title(std::string_view title) const {
  ViewportId id = viewport_id_for_title(title);
  // The root id is always found; other ids are found only while open.
  if (id == root() || std::find(order_.begin(), order_.end(), id) != order_.end()) return id;
  return std::nullopt;
}

std::optional<std::string> GuiContext::title_of(ViewportId vp) const {
  auto it = viewports_.find(vp);
  if (it == viewports_.end()) return std::nullopt;
  return it->second.options.title;
}

const ViewportOptions* GuiContext::options_of(ViewportId vp) const {
  auto it = viewports_.find(vp);
  return it == viewports_.end() ? nullptr : &it->second.options;
}

const PaintFn* GuiContext::paint_of(ViewportId vp) const {
  auto it = viewports_.find(vp);
  // The root window never has a paint function stored, so it gets null here like an unknown id.
  return it == viewports_.end() || !it->second.paint ? nullptr : &it->second.paint;
}

void GuiContext::forget_viewport(ViewportId vp) {
  // The root window's state is never erased.
  if (vp == root()) return;
  viewports_.erase(vp);
  memory_.clear_focus(vp);
  scheduler_->forget(vp);
}

// [SECTION] Frame driving

void GuiContext::set_viewport_info(ViewportId vp, ViewportInfo info) { state(vp).info = std::move(info); }

bool GuiContext::is_dragging(ViewportId vp) const {
  auto it = viewports_.find(vp);
  return it != viewports_.end() && it->second.interaction.is_dragging();
}

FrameOutput GuiContext::run_frame(ViewportId vp, std::vector<InputEvent> events, const PaintFn& pass) {
  ViewportState& st = state(vp);
  frame_instant_ = clock_();
  frame_time_ = to_secs(frame_instant_ - start_);
  current_ = vp;

  // Events are read in order, so the last key or button event's modifiers and the last focus event
  // win.
  for (const auto& ev : events) {
    if (const auto* k = std::get_if<KeyEvent>(&ev)) st.modifiers = k->modifiers;
    if (const auto* b = std::get_if<PointerButtonEvent>(&ev)) st.modifiers = b->modifiers;
    if (const auto* f = std::get_if<WindowFocusedEvent>(&ev)) st.focused = f->focused;
  }
  // Focus reported by the window system overrides focus events.
  if (st.info.focused) st.focused = *st.info.focused;
  st.pointer.begin_frame(events, frame_time_);
  // interact compares against this to set gained_focus.
  st.interaction.focus_at_start = memory_.focused(vp);

  // A press that lands on no widget takes the keyboard focus away from the focused one.
  std::optional<Id> focused_before = memory_.focused(vp);

  input_ = FrameInput{};
  input_.time = frame_time_;
  input_.instant = frame_instant_;
  // On a window's first frame last_time is 0, so dt is the time since the context was made. The
  // max keeps dt at 0 if the time goes backwards.
  input_.dt = float(std::max(0.0, frame_time_ - st.last_time));
  input_.events = std::move(events);
  input_.modifiers = st.modifiers;
  input_.focused = st.focused;
  st.last_time = frame_time_;

  st.interaction.begin_frame(st.pointer, frame_time_);
  // Before the pass: a claimed press on a widget other than the focused one drops the old focus.
  if (st.pointer.primary_pressed && focused_before && !st.interaction.press_unclaimed &&
      st.interaction.press_id != focused_before) {
    memory_.surrender_focus(vp, *focused_before);
  }
  input_.pointer = st.pointer;

  output_ = FrameOutput{};
  output_.viewport = vp;
  // Commands sent between frames come first, before the frame's own, whichever window runs next.
  output_.commands = std::move(queued_outside_);
  queued_outside_.clear();
  in_frame_ = true;

  Vec2 size = st.info.inner_rect ? st.info.inner_rect->size() : DEFAULT_INNER_SIZE;
  Rect full = Rect::from_min_size({0, 0}, size);
  Painter painter{&output_.shapes, &fonts_, full, 1.0f, true, Layer::Middle};
  // The Ui id is seeded with the window's id value, so widget ids differ between windows.
  Ui ui(*this, full, painter, Layout::top_down(), style_, Id::make("viewport-ui", uint64_t(vp.value)));
  if (pass) pass(ui);

  // After the pass: if a press left focus unchanged and did not land on the focused widget, focus
  // is dropped. This covers presses on no widget.
  if (st.pointer.primary_pressed && focused_before && memory_.focused(vp) == focused_before &&
      st.interaction.press_id != focused_before) {
    memory_.surrender_focus(vp, *focused_before);
  }
  if (auto left = st.interaction.pending_drag_decision(st.pointer, frame_time_)) {
    // Wakes 1 ms after the drag decision falls due, so the frame that decides it runs after that
    // time.
    scheduler_->request_after(vp, from_secs(*left + 0.001));
  }
  st.interaction.end_frame(st.pointer);
  // A stable sort keeps paint order within each layer.
  std::stable_sort(output_.shapes.begin(), output_.shapes.end(),
                   [](const ClippedShape& a, const ClippedShape& b) { return a.layer < b.layer; });
  in_frame_ = false;
  if (vp == root()) output_.windows = sync_windows();
  FrameOutput out = std::move(output_);
  // Resets output_ so that setters called between frames write into an empty output.
  output_ = FrameOutput{};
  return out;
}

// [SECTION] Services for window passes

Response GuiContext::interact(const Rect& rect, const Rect& clip, Id id, Sense sense) {
  ViewportState& st = state(current_);
  Response r = st.interaction.interact(st.pointer, rect, clip, id, sense);
  // Pointer clicks and a held button both request focus; clicks made by keyboard do not move it.
  if (sense.focusable && r.clicked && !r.clicked_by_keyboard) memory_.request_focus(current_, id);
  if (sense.focusable && r.is_pointer_button_down_on) memory_.request_focus(current_, id);
  r.has_focus = memory_.has_focus(current_, id);
  r.gained_focus = r.has_focus && st.interaction.focus_at_start != id;
  // A focused clickable widget counts Enter or Space as a click, marked as a keyboard click.
  if (r.has_focus && sense.click && !r.clicked &&
      (input_.key_pressed(Key::Enter) || input_.key_pressed(Key::Space))) {
    r.clicked = true;
    r.clicked_by_keyboard = true;
  }
  return r;
}

float GuiContext::animate_value(Id id, float target, double secs) {
  bool running = false;
  float v = animations_.animate(id, target, secs, frame_time_, running);
  // While running, each frame asks for another so that the animation keeps moving.
  if (running) request_repaint();
  return v;
}

// The context is the loop's own: the loop reads the next deadline after each pass, so these
// requests need not wake it (a wake would cost another pass at once).
void GuiContext::request_repaint() { scheduler_->request_at(current_, clock_(), Wake::No); }

void GuiContext::request_repaint_after(Duration d) { scheduler_->request_at(current_, clock_() + d, Wake::No); }

void GuiContext::request_repaint_of(ViewportId vp) { scheduler_->request_at(vp, clock_(), Wake::No); }

void GuiContext::send_viewport_cmd(ViewportId vp, ViewportCommand c) {
  // Outside a frame the command waits in queued_outside_ and goes out with the next run_frame of
  // any window.
  if (in_frame_) {
    output_.commands.emplace_back(vp, std::move(c));
  } else {
    queued_outside_.emplace_back(vp, std::move(c));
  }
}

ViewportInfo GuiContext::viewport_info(ViewportId vp) const {
  auto it = viewports_.find(vp);
  return it == viewports_.end() ? ViewportInfo{} : it->second.info;
}

void GuiContext::key_zone(const Rect& r) {
  // The list becomes set on the first call even when r is not positive. An empty rectangle
  // therefore turns on the zone rule with no zone listed.
  if (!output_.key_zones) output_.key_zones.emplace();
  if (r.is_positive()) output_.key_zones->push_back(r);
}

}  // namespace bkl_gui
