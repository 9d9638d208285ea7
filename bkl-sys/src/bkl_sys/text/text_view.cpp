#include "bkl_sys/text/text_view.hpp"

#include <algorithm>

#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/text/utf16.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_sys {

// One replacement an undo record reverts: the range of the text that replaced old_content.
struct UndoHunk {
  Range new_range{};
  AttributedString old_content{};
};

// One undoable change: its replacements in the order they were made (each range in the text as
// it was right after that replacement), and the selection before the change. Each replacement
// holds only the range it changed, never the whole note.
struct TextView::ChangeRecord {
  std::vector<UndoHunk> hunks{};
  Range old_selection{};
};

// A change between should_change_text and did_change_text.
struct TextView::Change {
  Range range{};  // the range announced to should_change_text
  std::shared_ptr<ChangeRecord> rec{};
  bool coalesce{false};
};

namespace {

// Marks edits the view makes itself; it places the selection after them.
struct Programmatic {
  bool& flag;
  bool saved;
  explicit Programmatic(bool& f) : flag(f), saved(f) { flag = true; }
  ~Programmatic() { flag = saved; }
};

size_t map_position(size_t p, Range old_range, size_t new_length, std::ptrdiff_t delta) {
  if (p >= old_range.end()) return static_cast<size_t>(static_cast<std::ptrdiff_t>(p) + delta);
  if (p <= old_range.location) return p;
  return old_range.location + std::min(p - old_range.location, new_length);
}

// Grows a snapshot (the range `current` of the text that replaced `old`) by an edit about to
// replace `r` with `new_length` units: the range comes to cover both, and the snapshot gains the
// text between them as it is now.
void fold_edit(Range& current, AttributedString& old, const AttributedString& text, Range r, size_t new_length) {
  const size_t lo = std::min(current.location, r.location);
  const size_t hi = std::max(current.end(), r.end());
  AttributedString grown = text.substring(Range{lo, current.location - lo});
  grown.append(old);
  grown.append(text.substring(Range{current.end(), hi - current.end()}));
  old = std::move(grown);
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(new_length) - static_cast<std::ptrdiff_t>(r.length);
  current = Range{lo, static_cast<size_t>(static_cast<std::ptrdiff_t>(hi - lo) + delta)};
}

// Adds an edit about to replace `r` of `text` with `new_length` units to a record: into its last
// replacement when the two meet, else as a replacement of its own.
void fold_into(std::vector<UndoHunk>& hunks, const AttributedString& text, Range r, size_t new_length) {
  if (!hunks.empty()) {
    UndoHunk& last = hunks.back();
    if (r.location <= last.new_range.end() && r.end() >= last.new_range.location) {
      fold_edit(last.new_range, last.old_content, text, r, new_length);
      return;
    }
  }
  hunks.push_back(UndoHunk{Range{r.location, new_length}, text.substring(r)});
}

bool fits(const std::vector<UndoHunk>& hunks, size_t length) { return hunks.empty() || hunks.back().new_range.end() <= length; }

}  // namespace

TextView::TextView(FontProvider fonts, Rect frame)
    : fonts_(std::move(fonts)), view_(make_view(frame, true)), min_height_(frame.height) {
  view_->kind = ViewKind::Text;
  view_->accepts_first_responder = true;
  view_->text_view = this;
  view_->on_event = [this](const Event& e) { handle_event(e); };
  storage_.add_edit_observer([this](const EditInfo& e) { on_storage_edit(e); });
  storage_.set_will_edit_hook([this](Range r, size_t n) { absorb_direct_edit(r, n); });
}

// Every edit inside an open change joins it, wherever it falls. A repair made on the storage
// directly, outside the change protocol, is folded into the newest undo record, so undoing
// restores the text from before both instead of leaving stray repairs behind or failing on
// ranges that moved.
void TextView::absorb_direct_edit(Range r, size_t new_length) {
  const AttributedString& text = storage_.attributed();
  if (change_) {
    if (fits(change_->rec->hunks, text.length())) fold_into(change_->rec->hunks, text, r, new_length);
    return;
  }
  if (programmatic_) return;
  if (absorb_ && fits(absorb_->hunks, text.length())) {
    fold_into(absorb_->hunks, text, r, new_length);
    return;
  }
  absorb_.reset();
  // No record to join (the newest step was an undo or a redo, or a record no longer fits): the
  // edit becomes a record of its own at the head of the newest undo and redo groups, so both
  // histories still describe the text as it now is and undoing to the start gives the start.
  UndoManager* um = undo_manager();
  if (!allows_undo_ || !um || um->is_undoing() || um->is_redoing()) return;
  auto rec = std::make_shared<ChangeRecord>();
  rec->hunks.push_back(UndoHunk{Range{r.location, new_length}, text.substring(r)});
  rec->old_selection = selected_range();
  std::weak_ptr<bool> alive = alive_;
  const bool added = um->append_to_newest([this, alive, rec](UndoManager& m) {
    if (auto a = alive.lock(); a && *a) revert(rec, m);
  });
  // Further edits of the same repair join it.
  if (added) absorb_ = rec;
}

size_t TextView::newest_undo_record_units() const {
  size_t n = 0;
  if (absorb_) {
    for (const UndoHunk& h : absorb_->hunks) n += h.old_content.length();
  }
  return n;
}

TextView::~TextView() {
  *alive_ = false;
  view_->on_event = nullptr;
  view_->text_view = nullptr;
  if (view_->window && view_->window->first_responder == view_.get()) view_->window->first_responder = nullptr;
  if (view_->window && view_->window->mouse_capture == view_.get()) view_->window->mouse_capture = nullptr;
  remove_from_superview(*view_);
}

void TextView::set_editable(bool on) { editable_ = on; }

void TextView::set_selectable(bool on) {
  selectable_ = on;
  view_->accepts_first_responder = on;
}

void TextView::set_allows_undo(bool on) {
  allows_undo_ = on;
  if (!on) {
    if (UndoManager* um = undo_manager()) um->remove_all_actions();
    typing_record_.reset();
    absorb_.reset();
  }
}

void TextView::set_text_container_inset(Size s) {
  inset_ = s;
  layout_dirty_ = true;
}

void TextView::set_line_fragment_padding(double p) {
  padding_ = p;
  layout_dirty_ = true;
}

Size TextView::container_size() const {
  if (container_size_) return *container_size_;
  return Size{std::max(view_->frame.width - 2 * inset_.width, 0.0), 1e7};
}

void TextView::set_container_size(Size s) {
  container_size_ = s;
  layout_dirty_ = true;
}

UndoManager* TextView::undo_manager() { return view_->window ? &view_->window->undo_manager : &own_undo_; }

void TextView::set_attributed_string(const AttributedString& s) {
  {
    Programmatic p(programmatic_);
    storage_.set_attributed_string(s);
  }
  marked_ = {};
  marked_record_.reset();
  change_.reset();
  typing_record_.reset();
  absorb_.reset();
  if (UndoManager* um = undo_manager()) um->remove_all_actions();
  apply_selection(std::min(anchor_, s.length()), std::min(head_, s.length()), false);
}

void TextView::on_storage_edit(const EditInfo& e) {
  layout_edit_ = layout_edit_ ? merge_edits(*layout_edit_, e) : e;
  if (programmatic_) return;
  const size_t new_len = e.edited_range.length;
  const Range old_range{e.edited_range.location,
                        static_cast<size_t>(static_cast<std::ptrdiff_t>(new_len) - e.change_in_length)};
  const size_t len = storage_.length();
  // A new text set behind the view's back: the undo history no longer applies to it. An edit that
  // only happens to cover the whole text (a repair of a one-line note) was folded into the
  // history before it was made and keeps it.
  if (!change_ && (e.mask & EDITED_DOCUMENT)) {
    if (UndoManager* um = undo_manager()) um->remove_all_actions();
    typing_record_.reset();
    absorb_.reset();
  }
  anchor_ = std::min(map_position(anchor_, old_range, new_len, e.change_in_length), len);
  head_ = std::min(map_position(head_, old_range, new_len, e.change_in_length), len);
  if (has_marked_text()) {
    if (old_range.location < marked_.end() && marked_.location < old_range.end() && (e.mask & EDITED_CHARACTERS)) {
      marked_ = {};
      marked_record_.reset();
    } else {
      marked_.location = map_position(marked_.location, old_range, new_len, e.change_in_length);
    }
  }
}

Range TextView::selected_range() const {
  const size_t a = std::min(anchor_, head_);
  const size_t b = std::max(anchor_, head_);
  return Range{a, b - a};
}

void TextView::apply_selection(size_t anchor, size_t head, bool keep_typing) {
  const size_t len = storage_.length();
  anchor_ = std::min(anchor, len);
  head_ = std::min(head, len);
  goal_x_.reset();
  if (!keep_typing) update_typing_attributes();
  if (view_->window) request_repaint(*view_->window);
}

void TextView::set_selected_range(Range r) {
  const size_t len = storage_.length();
  const size_t loc = std::min(r.location, len);
  const size_t end = loc + std::min(r.length, len - loc);
  typing_record_.reset();
  apply_selection(loc, end, false);
}

void TextView::select_all() { set_selected_range(Range{0, storage_.length()}); }

void TextView::set_typing_attributes(const Attributes& a) { typing_ = a; }

void TextView::update_typing_attributes() {
  const size_t len = storage_.length();
  const std::u16string& t = storage_.string();
  const Range sel = selected_range();
  const size_t s = sel.location;
  Attributes a = typing_;
  if (len == 0) {
    // Nothing to take them from: keep the current ones.
  } else if (sel.length > 0) {
    a = storage_.attributes_at(s);
  } else if ((s == 0 || t[s - 1] == u'\n') && s < len) {
    a = storage_.attributes_at(s);
  } else if (s > 0) {
    a = storage_.attributes_at(s - 1);
  }
  typing_ = a.without(ATTR_ATTACHMENT);
  if (typing_filter_) typing_ = typing_filter_(typing_);
}

bool TextView::should_change_text(Range r, const std::u16string* /*replacement*/) {
  if (!editable_) return false;
  // A change left open is closed first, so each keeps its own record.
  close_change();
  auto rec = std::make_shared<ChangeRecord>();
  rec->hunks.push_back(UndoHunk{r, storage_.substring(r)});
  rec->old_selection = selected_range();
  change_ = std::make_unique<Change>(Change{r, std::move(rec), false});
  return true;
}

void TextView::did_change_text() {
  close_change();
  post_did_change();
}

void TextView::close_change() {
  if (!change_) return;
  std::unique_ptr<Change> c = std::move(change_);
  // A change that ended up changing nothing needs no undo.
  auto& own = c->rec->hunks;
  if (own.size() == 1 && own[0].new_range.end() <= storage_.length() &&
      own[0].new_range.length == own[0].old_content.length() && storage_.substring(own[0].new_range) == own[0].old_content) {
    return;
  }
  UndoManager* um = undo_manager();
  // Typing goes on in the record of the typing before it, whatever repairs the editor made on
  // the storage in between: one undo step until the caret is moved.
  const bool extends = c->coalesce && typing_record_ && c->range.length == 0 && um && !um->can_redo() &&
                       absorb_ == typing_record_;
  if (extends) {
    auto& hunks = typing_record_->hunks;
    for (UndoHunk& h : c->rec->hunks) {
      // An insertion inside the last replacement's range only makes that range longer.
      const Range last = hunks.empty() ? Range{NOT_FOUND, 0} : hunks.back().new_range;
      if (!hunks.empty() && h.old_content.length() == 0 && h.new_range.location >= last.location &&
          h.new_range.location <= last.end()) {
        hunks.back().new_range.length += h.new_range.length;
      } else {
        hunks.push_back(std::move(h));
      }
    }
  } else {
    register_undo(c->rec);
    typing_record_ = c->coalesce ? c->rec : nullptr;
  }
}

void TextView::post_did_change() {
  // A view that grows with its text has its new height before anyone hears of the change.
  if (settings_.vertically_resizable) (void)layout();
  center_->post({std::string(TEXT_DID_CHANGE), this, {}});
}

void TextView::register_undo(std::shared_ptr<ChangeRecord> rec) {
  UndoManager* um = undo_manager();
  if (!allows_undo_ || !um || !um->registration_enabled()) {
    // The newest record no longer describes the text before this change.
    absorb_.reset();
    return;
  }
  // Records made while undoing belong to the redo stack; direct edits never join those.
  absorb_ = um->is_undoing() || um->is_redoing() ? nullptr : rec;
  std::weak_ptr<bool> alive = alive_;
  um->register_action(
      [this, alive, rec](UndoManager& m) {
        if (auto a = alive.lock(); a && *a) revert(rec, m);
      },
      "Typing");
}

void TextView::revert(const std::shared_ptr<ChangeRecord>& rec, UndoManager& /*um*/) {
  // Throws KitException when the text no longer has the range (it was changed outside undo);
  // the undo manager then drops the group. Checked before anything changes.
  if (!fits(rec->hunks, storage_.length())) {
    const Range r = rec->hunks.back().new_range;
    throw_range("replaceCharactersInRange", r, storage_.length());
  }
  const Range sel = selected_range();
  auto inverse = std::make_shared<ChangeRecord>();
  inverse->old_selection = sel;
  {
    Programmatic p(programmatic_);
    storage_.begin_editing();
    try {
      // Latest first; the inverse record lists its replacements in the order they are made here.
      for (auto it = rec->hunks.rbegin(); it != rec->hunks.rend(); ++it) {
        AttributedString current = storage_.substring(it->new_range);
        storage_.replace(it->new_range, it->old_content);
        inverse->hunks.push_back(UndoHunk{Range{it->new_range.location, it->old_content.length()}, std::move(current)});
      }
    } catch (...) {
      storage_.end_editing();
      throw;
    }
    storage_.end_editing();
  }
  marked_ = {};
  marked_record_.reset();
  typing_record_.reset();
  absorb_.reset();
  register_undo(inverse);
  const size_t len = storage_.length();
  const size_t loc = std::min(rec->old_selection.location, len);
  apply_selection(loc, loc + std::min(rec->old_selection.length, len - loc), false);
  post_did_change();
}

// Both wait while a composition is open: its text is in the storage but in no undo record, so
// recorded ranges would land at the wrong places.
void TextView::undo() {
  if (UndoManager* um = undo_manager(); um && !has_marked_text()) um->undo();
}

void TextView::redo() {
  if (UndoManager* um = undo_manager(); um && !has_marked_text()) um->redo();
}

void TextView::replace_through_typing(Range r, const AttributedString& s, bool coalesce) {
  if (!should_change_text(r)) return;
  change_->coalesce = coalesce;
  {
    Programmatic p(programmatic_);
    storage_.replace(r, s);
  }
  const size_t caret = r.location + s.length();
  apply_selection(caret, caret, false);
  did_change_text();
  scroll_to_caret();
}

void TextView::insert_text(std::u16string_view text) {
  const bool coalesce = !has_marked_text() && selected_range().length == 0;
  if (has_marked_text()) {
    insert_text(AttributedString(std::u16string(text), typing_));
    return;
  }
  // Typed text goes where the caret may rest; a caret the program put elsewhere moves there
  // first, taking that place's typing attributes.
  if (coalesce && editable_) {
    if (const size_t to = filtered_caret(head_); to != head_) set_selected_range(Range{to, 0});
  }
  if (!coalesce && editable_) settle_selection();
  replace_through_typing(selected_range(), AttributedString(std::u16string(text), typing_), coalesce);
}

void TextView::insert_text(const AttributedString& text) {
  if (!editable_) return;
  if (!has_marked_text()) {
    settle_selection();
    replace_through_typing(selected_range(), text, false);
    return;
  }
  // Committing a composition: one undo record from the text before the composition began.
  const Range mr = marked_;
  std::shared_ptr<ChangeRecord> rec = marked_record_;
  {
    Programmatic p(programmatic_);
    storage_.replace(mr, text);
  }
  marked_ = {};
  marked_record_.reset();
  typing_record_.reset();
  const size_t caret = mr.location + text.length();
  apply_selection(caret, caret, false);
  if (rec) {
    rec->hunks.front().new_range = Range{mr.location, text.length()};
    register_undo(rec);
  }
  post_did_change();
}

void TextView::set_marked_text(std::u16string_view text, Range sel) {
  // An empty composition without one in progress is only an input method clearing its state;
  // it must not delete the selection.
  if (!editable_ || (text.empty() && !has_marked_text())) return;
  if (!has_marked_text() && selected_range().length == 0) {
    if (const size_t to = filtered_caret(head_); to != head_) set_selected_range(Range{to, 0});
  }
  const Range r = has_marked_text() ? marked_ : selected_range();
  if (!has_marked_text()) {
    marked_record_ = std::make_shared<ChangeRecord>(ChangeRecord{{UndoHunk{r, storage_.substring(r)}}, selected_range()});
  }
  {
    Programmatic p(programmatic_);
    storage_.replace(r, AttributedString(std::u16string(text), typing_));
  }
  typing_record_.reset();
  if (text.empty()) {
    // The composition was cancelled; what it replaced stays replaced, undoably.
    marked_ = {};
    if (marked_record_ && marked_record_->hunks.front().old_content.length() > 0) {
      marked_record_->hunks.front().new_range = Range{r.location, 0};
      register_undo(marked_record_);
    }
    marked_record_.reset();
    apply_selection(r.location, r.location, true);
  } else {
    marked_ = Range{r.location, text.size()};
    const size_t a = r.location + std::min(sel.location, text.size());
    const size_t b = std::min(a + sel.length, marked_.end());
    apply_selection(a, b, true);
  }
  post_did_change();
}

void TextView::unmark_text() {
  if (!has_marked_text()) return;
  std::shared_ptr<ChangeRecord> rec = marked_record_;
  const Range mr = marked_;
  marked_ = {};
  marked_record_.reset();
  if (rec) {
    rec->hunks.front().new_range = mr;
    register_undo(rec);
  }
  apply_selection(mr.end(), mr.end(), false);
}

void TextView::copy(Pasteboard& pb) {
  settle_selection();
  const Range sel = selected_range();
  if (sel.length == 0) return;
  AttributedString s = storage_.substring(sel);
  pb.clear_contents();
  pb.set_rich_text(s);
  pb.set_string(s.utf8(), PASTEBOARD_TYPE_STRING);
}

void TextView::cut(Pasteboard& pb) {
  settle_selection();
  const Range sel = selected_range();
  if (sel.length == 0 || !editable_) return;
  copy(pb);
  replace_through_typing(sel, AttributedString(), false);
}

void TextView::paste(Pasteboard& pb) {
  if (!editable_) return;
  if (settings_.rich_text) {
    if (auto rich = pb.rich_text()) {
      insert_text(*rich);
      return;
    }
  }
  if (auto s = pb.string_for_type(PASTEBOARD_TYPE_STRING)) {
    insert_text(AttributedString::from_utf8(*s, typing_));
  }
}

void TextView::underline() {
  if (!editable_) return;
  const Range sel = selected_range();
  if (sel.length == 0) {
    typing_ = typing_.get_int(ATTR_UNDERLINE) ? typing_.without(ATTR_UNDERLINE) : typing_.with(ATTR_UNDERLINE, int64_t{1});
    return;
  }
  const bool on = storage_.attributes_at(sel.location).get_int(ATTR_UNDERLINE) != 0;
  if (!should_change_text(sel)) return;
  if (on) {
    storage_.remove_attribute(sel, ATTR_UNDERLINE);
  } else {
    storage_.add_attribute(sel, ATTR_UNDERLINE, int64_t{1});
  }
  did_change_text();
}

void TextView::delete_backward() {
  if (!editable_ || has_marked_text()) return;
  settle_selection();
  const Range sel = selected_range();
  if (sel.length > 0) {
    replace_through_typing(sel, AttributedString(), false);
    return;
  }
  if (sel.location == 0) return;
  const size_t p = utf16::prev_grapheme(storage_.string(), sel.location);
  replace_through_typing(Range{p, sel.location - p}, AttributedString(), false);
}

void TextView::delete_forward() {
  if (!editable_ || has_marked_text()) return;
  settle_selection();
  const Range sel = selected_range();
  if (sel.length > 0) {
    replace_through_typing(sel, AttributedString(), false);
    return;
  }
  if (sel.location >= storage_.length()) return;
  const size_t n = utf16::next_grapheme(storage_.string(), sel.location);
  replace_through_typing(Range{sel.location, n - sel.location}, AttributedString(), false);
}

void TextView::insert_newline() { insert_text(u"\n"); }

void TextView::insert_tab() { insert_text(u"\t"); }

const TextLayout& TextView::layout() {
  const double width = container_size().width;
  if (layout_dirty_ || !layout_ || width != layout_width_) {
    LayoutParams p;
    p.container_width = width;
    layout_width_ = width;
    p.line_fragment_padding = padding_;
    p.typing_attributes = &typing_;
    layout_ = TextLayout::build_over(storage_.attributed(), p, fonts_);
    layout_dirty_ = false;
  } else {
    if (layout_edit_) layout_->apply_edit(storage_.attributed(), layout_edit_->edited_range, layout_edit_->change_in_length);
    // The typing attributes only shape the empty line after a final line feed.
    layout_->set_typing_attributes(&typing_);
  }
  layout_edit_.reset();
  fit_height();
  return *layout_;
}

void TextView::fit_height() {
  if (!settings_.vertically_resizable) return;
  double h = std::max(layout_->used_rect().height + 2 * inset_.height, min_height_);
  View* sv = view_->superview;
  const bool in_scroll = sv && sv->kind == ViewKind::Scroll && sv->scroll.document == view_;
  if (in_scroll) h = std::max(layout_->used_rect().height + 2 * inset_.height, sv->frame.height);
  view_->frame.height = h;
  // A shorter text can leave the scroll position past the end.
  if (in_scroll) sv->scroll.content_offset.y = std::min(sv->scroll.content_offset.y, std::max(h - sv->frame.height, 0.0));
}

Rect TextView::used_rect() { return layout().used_rect(); }

Rect TextView::caret_rect() {
  Rect r = layout().caret_rect(head_);
  r.x += inset_.width;
  r.y += inset_.height;
  return r;
}

std::vector<Rect> TextView::selection_rects() {
  std::vector<Rect> out = layout().selection_rects(selected_range());
  for (Rect& r : out) {
    r.x += inset_.width;
    r.y += inset_.height;
  }
  return out;
}

Rect TextView::first_rect_for_character_range(Range r, Range* actual) {
  Rect c = layout().first_rect_for_range(r, actual);
  const Point tl{c.x + inset_.width, c.y + inset_.height};
  const Point br{tl.x + c.width, tl.y + c.height};
  if (!view_->window) return Rect{tl.x, tl.y, c.width, c.height};
  const Point a = convert_to_screen(*view_->window, convert_to_window(*view_, tl));
  const Point b = convert_to_screen(*view_->window, convert_to_window(*view_, br));
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

size_t TextView::character_index_for_point(Point screen) {
  Point p = screen;
  if (view_->window) p = convert_from_window(*view_, convert_from_screen(*view_->window, screen));
  return layout().char_index_at_point(Point{p.x - inset_.width, p.y - inset_.height});
}

void TextView::scroll_to_caret() {
  View* sv = view_->superview;
  if (!sv || sv->kind != ViewKind::Scroll || sv->scroll.document != view_) return;
  const Rect c = caret_rect();
  Point& o = sv->scroll.content_offset;
  if (c.y < o.y) o.y = c.y;
  if (c.max_y() > o.y + sv->frame.height) o.y = c.max_y() - sv->frame.height;
  o.y = std::max(o.y, 0.0);
}

}  // namespace bkl_sys
