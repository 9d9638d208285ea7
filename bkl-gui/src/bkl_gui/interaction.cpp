/*
 * Decides hover, press, click and drag for each widget from the pointer state. begin_frame runs
 * first and hit-tests against the widgets recorded in the previous frame. interact is then called
 * once per widget and records it, and may claim a press that no earlier widget took. end_frame
 * makes this frame's list the list for the next frame. The ids press_id, drag_id, click_id and
 * drag_stopped_id carry the decisions between these calls.
 */
#include "bkl_gui/interaction.hpp"

namespace bkl_gui {

// drag_started_now makes interact report drag_started only in the frame the drag began;
// begin_frame clears it each frame.
void InteractionState::start_drag(Id id) {
  drag_id = id;
  drag_started_now = true;
}

void InteractionState::begin_frame(const PointerState& p, double now) {
  drag_started_now = false;
  drag_stopped_id.reset();
  click_id.reset();
  press_unclaimed = false;

  hover_top.reset();
  if (p.pos) {
    // Scanned in reverse because widgets recorded later are painted over earlier ones, so the
    // first match is the topmost.
    for (auto it = prev_widgets.rbegin(); it != prev_widgets.rend(); ++it) {
      if (it->sense.interactive() && it->rect.contains(*p.pos)) {
        hover_top = it->id;
        break;
      }
    }
  }

  if (p.primary_pressed && p.press_origin) {
    press_id.reset();
    drag_id.reset();
    // Stays true unless a widget from last frame's layout claims the press here; otherwise a
    // widget that is new this frame can claim it in interact.
    press_unclaimed = true;
    for (auto it = prev_widgets.rbegin(); it != prev_widgets.rend(); ++it) {
      if (it->sense.interactive() && it->rect.contains(*p.press_origin)) {
        press_id = it->id;
        press_sense_ = it->sense;
        press_unclaimed = false;
        // A widget that only drags starts dragging at once.
        if (!it->sense.click) start_drag(it->id);
        break;
      }
    }
  }

  // A held press on a click-and-drag widget becomes a drag once it moved or lasted too long.
  if (press_id && !drag_id && press_sense_.drag && p.primary_down() && !p.could_be_click(now)) start_drag(*press_id);

  if (p.primary_released) {
    if (drag_id) {
      // Released before anyone saw the move: the drag both starts and stops now.
      drag_stopped_id = drag_id;
      drag_id.reset();
    } else if (press_id && press_sense_.click && p.release_was_click) {
      click_id = press_id;
    } else if (press_id && press_sense_.drag && !p.release_was_click) {
      start_drag(*press_id);
      drag_stopped_id = drag_id;
      drag_id.reset();
    }
  }
}

Response InteractionState::interact(const PointerState& p, const Rect& rect, const Rect& clip, Id id, Sense sense) {
  // Hit tests use the clipped rect, so parts hidden by the clip take neither hover nor presses.
  Rect shown = rect.intersect(clip);
  widgets.push_back({id, shown, sense});

  Response r;
  r.id = id;
  r.rect = rect;
  r.sense = sense;
  // is_positive keeps a widget that is fully clipped from ever containing the pointer.
  r.contains_pointer = p.pos && shown.is_positive() && shown.contains(*p.pos);

  // Lets a widget that was absent from last frame's list take the press whose origin it covers.
  if (press_unclaimed && sense.interactive() && p.press_origin && shown.contains(*p.press_origin)) {
    press_unclaimed = false;
    press_id = id;
    press_sense_ = sense;
    if (!sense.click) start_drag(id);
    if (p.primary_released) {
      if (drag_id == id) {
        drag_stopped_id = id;
        drag_id.reset();
      } else if (sense.click && p.release_was_click) {
        click_id = id;
      }
    }
  }

  bool pressed_here = press_id == id;
  // Hover is suppressed while another widget holds the press or another widget is dragging.
  bool someone_else_active = (press_id && !pressed_here && p.primary_down()) || (drag_id && drag_id != id);
  // Non-interactive widgets ignore hover_top, so a label under a button still reports hover.
  bool on_top = !hover_top || *hover_top == id || !sense.interactive();
  r.hovered = r.contains_pointer && !someone_else_active && on_top;
  if (r.hovered) r.hover_pos = p.pos;

  if (sense.click && click_id == id) {
    // Prefers the release point, then the current pointer, then the rect centre, for checking that
    // the click landed on the visible part.
    Pos2 at = p.release_pos ? *p.release_pos : (p.pos ? *p.pos : rect.center());
    if (shown.contains(at)) {
      r.clicked = true;
      r.double_clicked = p.press_count == 2;
      r.triple_clicked = p.press_count == 3;
    }
  }
  r.drag_started = drag_id == id && drag_started_now;
  r.dragged = drag_id == id;
  r.drag_stopped = drag_stopped_id == id;
  // A drag that starts and stops in the same frame reports both.
  if (r.drag_stopped && drag_started_now) r.drag_started = true;
  r.is_pointer_button_down_on = pressed_here && p.primary_down();
  if (r.is_pointer_button_down_on || r.dragged || r.drag_stopped || r.clicked) {
    r.interact_pointer_pos = p.release_pos ? p.release_pos : p.pos;
  }
  return r;
}

void InteractionState::end_frame(const PointerState& p) {
  prev_widgets.swap(widgets);
  widgets.clear();
  // press_id survives while the button is held, so the next begin_frame can still promote the
  // press to a drag.
  if (!p.primary_down()) press_id.reset();
  press_unclaimed = false;
}

std::optional<double> InteractionState::pending_drag_decision(const PointerState& p, double now) const {
  // Seconds left until a held press on a click-and-drag widget can no longer be a click, e.g.
  // pressed 0.5 s ago gives 0.3 s; none once the decision is made or for widgets that only click
  // or only drag.
  if (!press_id || drag_id || !press_sense_.drag || !press_sense_.click || !p.primary_down()) return std::nullopt;
  double left = MAX_CLICK_DURATION - (now - p.press_time);
  return left > 0 ? std::optional<double>(left) : std::nullopt;
}

}  // namespace bkl_gui
