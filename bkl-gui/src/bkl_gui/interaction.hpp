#pragma once
// Pointer interaction with widgets: which widget a press belongs to, click versus drag, hover.
// A press goes to the top-most widget under it in the previous frame (the one painted last), or
// to the first widget of this frame that covers it when the previous frame had none there.
#include <optional>
#include <vector>

#include "bkl_gui/geometry.hpp"
#include "bkl_gui/id.hpp"
#include "bkl_gui/input.hpp"

namespace bkl_gui {

struct Sense {
  bool click{false};
  bool drag{false};
  bool focusable{false};
  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_only() { return {true, false, true}; }
  static constexpr Sense drag_only() { return {false, true, false}; }
  static constexpr Sense click_and_drag() { return {true, true, true}; }
  constexpr bool interactive() const { return click || drag; }
};

enum class CursorIcon { Default, PointingHand, Text, ResizeNwSe, ResizeHorizontal, ResizeVertical, Grab, Grabbing, Move };

struct Response {
  Id id{};
  Rect rect{};
  Sense sense{};
  bool hovered{false};
  bool contains_pointer{false};
  bool clicked{false};              // primary click, or Enter/Space while focused
  bool clicked_by_keyboard{false};
  bool double_clicked{false};
  bool triple_clicked{false};
  bool drag_started{false};
  bool dragged{false};
  bool drag_stopped{false};
  bool is_pointer_button_down_on{false};
  bool has_focus{false};
  bool gained_focus{false};
  bool changed{false};  // set by widgets whose value changed
  std::optional<Pos2> interact_pointer_pos{};
  std::optional<Pos2> hover_pos{};

  // Whether the primary button is held on the widget or it is being dragged.
  bool is_active() const { return is_pointer_button_down_on || dragged; }
};

struct WidgetRecord {
  Id id{};
  Rect rect{};  // clipped to what the widget's area shows
  Sense sense{};
};

// One window's interaction state, carried from frame to frame.
struct InteractionState {
  std::vector<WidgetRecord> prev_widgets{};
  std::vector<WidgetRecord> widgets{};
  std::optional<Id> press_id{};
  bool press_unclaimed{false};  // a press this frame that no previous-frame widget covered
  std::optional<Id> drag_id{};
  bool drag_started_now{false};
  std::optional<Id> drag_stopped_id{};
  std::optional<Id> click_id{};
  std::optional<Id> hover_top{};
  std::optional<Id> focus_at_start{};

  // Folds this frame's pointer into the press, drag and click decisions.
  void begin_frame(const PointerState& p, double now);
  // A widget of this frame; returns its response apart from focus, which the context adds.
  Response interact(const PointerState& p, const Rect& rect, const Rect& clip, Id id, Sense sense);
  void end_frame(const PointerState& p);
  // Seconds until a held press on a click-and-drag widget turns into a drag, when one is pending.
  std::optional<double> pending_drag_decision(const PointerState& p, double now) const;
  bool is_dragging() const { return drag_id.has_value(); }

 private:
  Sense press_sense_{};
  void start_drag(Id id);
};

}  // namespace bkl_gui
