// TextView: events, key bindings, caret movement and mouse selection.
#include <algorithm>

#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/text/utf16.hpp"
#include "bkl_sys/view/event.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_sys {

namespace {

size_t paragraph_start(const std::u16string& t, size_t i) {
  while (i > 0 && t[i - 1] != u'\n') --i;
  return i;
}

size_t paragraph_end(const std::u16string& t, size_t i) {
  while (i < t.size() && t[i] != u'\n') ++i;
  return i;
}

}  // namespace

void TextView::handle_event(const Event& e) {
  switch (e.type) {
    case EventType::LeftMouseDown: mouse_down(e); break;
    case EventType::LeftMouseDragged: mouse_dragged(e); break;
    case EventType::LeftMouseUp: mouse_up(e); break;
    case EventType::KeyDown: key_down(e); break;
    case EventType::TextInput:
      if (!e.characters.empty()) insert_text(utf16::from_utf8(e.characters));
      break;
    case EventType::TextEditing:
      set_marked_text(utf16::from_utf8(e.characters),
                      Range{static_cast<size_t>(std::max(e.marked_cursor, 0)), static_cast<size_t>(std::max(e.marked_selection_length, 0))});
      break;
    default: break;
  }
}

void TextView::key_down(const Event& e) {
  const uint64_t f = e.modifier_flags;
  const bool shift = f & MOD_SHIFT;
  const bool cmd = f & MOD_COMMAND;
  const bool opt = f & MOD_OPTION;
  Pasteboard& pb = pasteboard_ ? *pasteboard_ : Pasteboard::general();
  // The keys follow Linux text conventions, where the command modifier is Ctrl: Ctrl or Alt with
  // an arrow moves by word, Home and End go to the line's ends (with Ctrl to the text's), and
  // Ctrl or Alt with Backspace or Delete removes a word.
  switch (e.key_code) {
    case keycode::LEFT: move(MoveDirection::Left, cmd || opt ? MoveUnit::Word : MoveUnit::Character, shift); return;
    case keycode::RIGHT: move(MoveDirection::Right, cmd || opt ? MoveUnit::Word : MoveUnit::Character, shift); return;
    case keycode::UP: move(MoveDirection::Up, cmd ? MoveUnit::Document : opt ? MoveUnit::Paragraph : MoveUnit::Character, shift); return;
    case keycode::DOWN: move(MoveDirection::Down, cmd ? MoveUnit::Document : opt ? MoveUnit::Paragraph : MoveUnit::Character, shift); return;
    case keycode::HOME:
      cmd ? move(MoveDirection::Up, MoveUnit::Document, shift) : move(MoveDirection::Left, MoveUnit::Line, shift);
      return;
    case keycode::END:
      cmd ? move(MoveDirection::Down, MoveUnit::Document, shift) : move(MoveDirection::Right, MoveUnit::Line, shift);
      return;
    case keycode::DELETE:
      if ((cmd || opt) && editable_ && !has_marked_text() && selected_range().length == 0) {
        const size_t c = head_;
        const size_t from = utf16::prev_word_start(storage_.string(), c);
        if (from < c) replace_through_typing(Range{from, c - from}, AttributedString(), false);
        return;
      }
      delete_backward();
      return;
    case keycode::FORWARD_DELETE:
      if ((cmd || opt) && editable_ && !has_marked_text() && selected_range().length == 0) {
        const size_t c = head_;
        const size_t to = utf16::next_word_end(storage_.string(), c);
        if (to > c) replace_through_typing(Range{c, to - c}, AttributedString(), false);
        return;
      }
      delete_forward();
      return;
    case keycode::PAGE_UP:
    case keycode::PAGE_DOWN:
      if (View* sv = view_->superview; sv && sv->kind == ViewKind::Scroll) {
        const double page = std::max(sv->frame.height - 10, 10.0);
        scroll_by(*sv, Point{0, e.key_code == keycode::PAGE_UP ? page : -page});
      }
      return;
    case keycode::RETURN:
    case keycode::KEYPAD_ENTER: insert_newline(); return;
    case keycode::TAB: insert_tab(); return;
    default: break;
  }
  if (!cmd) return;
  switch (e.key_code) {
    case keycode::A: select_all(); return;
    case keycode::C: copy(pb); return;
    case keycode::X: cut(pb); return;
    case keycode::V: paste(pb); return;
    case keycode::Z: shift ? redo() : undo(); return;
    default: return;
  }
}

bool TextView::perform_action(std::string_view selector) {
  Pasteboard& pb = pasteboard_ ? *pasteboard_ : Pasteboard::general();
  if (selector == "cut:") {
    cut(pb);
  } else if (selector == "copy:") {
    copy(pb);
  } else if (selector == "paste:") {
    paste(pb);
  } else if (selector == "selectAll:") {
    select_all();
  } else {
    return false;
  }
  return true;
}

void TextView::move(MoveDirection d, MoveUnit unit, bool extend) {
  if (!selectable_) return;
  const std::u16string& t = storage_.string();
  const size_t len = t.size();
  const Range sel = selected_range();
  const bool back = d == MoveDirection::Left || d == MoveDirection::Up;
  // Without Shift, a horizontal character move over a selection collapses it to that side.
  if (!extend && sel.length > 0 && unit == MoveUnit::Character && (d == MoveDirection::Left || d == MoveDirection::Right)) {
    const size_t p = back ? sel.location : sel.end();
    set_selected_range(Range{p, 0});
    return;
  }
  const size_t pos = head_;
  size_t to = pos;
  std::optional<double> goal;
  const bool vertical = d == MoveDirection::Up || d == MoveDirection::Down;
  if (unit == MoveUnit::Document) {
    to = back ? 0 : len;
  } else if (vertical && unit == MoveUnit::Paragraph) {
    if (back) {
      to = paragraph_start(t, pos);
      if (to == pos && pos > 0) to = paragraph_start(t, pos - 1);
    } else {
      to = paragraph_end(t, pos);
      if (to == pos && pos < len) to = paragraph_end(t, pos + 1);
    }
  } else if (vertical) {
    const TextLayout& l = layout();
    goal = goal_x_ ? *goal_x_ : l.x_for_index(pos);
    to = back ? l.index_above(pos, *goal) : l.index_below(pos, *goal);
  } else if (unit == MoveUnit::Word) {
    to = back ? utf16::prev_word_start(t, pos) : utf16::next_word_end(t, pos);
  } else if (unit == MoveUnit::Line) {
    to = back ? layout().line_start(pos) : layout().line_end(pos);
  } else {
    to = back ? utf16::prev_grapheme(t, pos) : utf16::next_grapheme(t, pos);
  }
  // Shift+Home stops at the start of a list item's text, as Home does.
  to = extend && unit != MoveUnit::Line ? filtered_head(to, back) : filtered_caret(to);
  typing_record_.reset();
  apply_selection(extend ? anchor_ : to, to, false);
  goal_x_ = goal;
  scroll_to_caret();
}

size_t TextView::filtered_caret(size_t pos) const {
  if (!caret_filter_) return pos;
  return std::min(caret_filter_(storage_, pos), storage_.length());
}

size_t TextView::filtered_head(size_t pos, bool back) const {
  const size_t rest = filtered_caret(pos);
  if (rest == pos || !back) return rest;
  // Moving back, a selection that reached text standing for markup at a line's start takes the
  // line feed before it, as the caret moving back leaves for the line above.
  const size_t line = paragraph_start(storage_.string(), std::min(pos, storage_.length()));
  return line > 0 ? line - 1 : rest;
}

void TextView::settle_selection() {
  const Range sel = selected_range();
  if (sel.length == 0 || !caret_filter_ || has_marked_text()) return;
  const std::u16string& t = storage_.string();
  const auto line_start = [&](size_t p) { return p == 0 || t[p - 1] == u'\n'; };
  // A start inside such text goes past it; one at its line's start takes the line whole.
  size_t s = sel.location;
  if (!line_start(s)) s = filtered_caret(s);
  // An end inside it goes past it, so that it is taken whole; so does an end at its line's start
  // when the selection reaches it from inside a line (the line it belongs to would otherwise be
  // joined to that one with it). Whole lines taken from their starts stay as they are.
  size_t e = sel.end();
  if (!line_start(e) || !line_start(s)) e = filtered_caret(e);
  e = std::max(e, s);
  if (s != sel.location || e != sel.end()) set_selected_range(Range{s, e - s});
}

size_t TextView::point_to_index(Point window_point) {
  const Point p = convert_from_window(*view_, window_point);
  return layout().insertion_index_for_point(Point{p.x - inset_.width, p.y - inset_.height});
}

Range TextView::granular_range(size_t index, SelectionGranularity g) const {
  const std::u16string& t = storage_.string();
  if (g == SelectionGranularity::Character || t.empty()) return Range{index, 0};
  const size_t i = std::min(index, t.size() - 1);
  if (g == SelectionGranularity::Word) {
    utf16::WordSpan w = utf16::word_range_at(t, i);
    return Range{w.start, w.end - w.start};
  }
  const size_t s = paragraph_start(t, i);
  size_t e = paragraph_end(t, i);
  if (e < t.size()) ++e;  // the paragraph's line feed belongs to it
  return Range{s, e - s};
}

void TextView::mouse_down(const Event& e) {
  if (!selectable_) return;
  if (has_marked_text()) unmark_text();
  size_t idx = point_to_index(e.location_in_window);
  const int clicks = std::max(e.click_count, 1);
  const SelectionGranularity g = clicks >= 3 ? SelectionGranularity::Paragraph
                                 : clicks == 2 ? SelectionGranularity::Word
                                               : SelectionGranularity::Character;
  if (g != SelectionGranularity::Character) {
    // Words and paragraphs are chosen by the character under the pointer.
    const Point p = convert_from_window(*view_, e.location_in_window);
    const size_t c = layout().char_index_at_point(Point{p.x - inset_.width, p.y - inset_.height});
    if (c != NOT_FOUND) idx = c;
  }
  typing_record_.reset();
  if ((e.modifier_flags & MOD_SHIFT) && clicks == 1) {
    // Shift-click extends the selection from its far end.
    const Range sel = selected_range();
    const size_t anchor = idx < sel.location ? sel.end() : sel.location;
    drag_origin_ = Range{anchor, 0};
    drag_granularity_ = SelectionGranularity::Character;
    apply_selection(anchor, filtered_head(idx, idx < anchor), false);
    return;
  }
  if (g == SelectionGranularity::Character) idx = filtered_caret(idx);
  const Range r = granular_range(idx, g);
  drag_origin_ = r;
  drag_granularity_ = g;
  apply_selection(r.location, r.end(), false);
}

void TextView::mouse_dragged(const Event& e) {
  if (!selectable_) return;
  const size_t idx = point_to_index(e.location_in_window);
  const Range r = granular_range(idx, drag_granularity_);
  // Words and whole lines are taken whole; a drag by characters ends where a caret may rest.
  const auto head = [&](size_t p, bool back) {
    return drag_granularity_ == SelectionGranularity::Character ? filtered_head(p, back) : p;
  };
  if (idx < drag_origin_.location) {
    apply_selection(drag_origin_.end(), head(r.location, true), false);
  } else {
    apply_selection(drag_origin_.location, head(std::max(r.end(), drag_origin_.end()), false), false);
  }
  scroll_to_caret();
}

void TextView::mouse_up(const Event& /*e*/) { drag_granularity_ = SelectionGranularity::Character; }

}  // namespace bkl_sys
