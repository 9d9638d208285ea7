/*
 * Wraps an attributed string so that every mutation is reported to registered observers as one
 * EditInfo per outermost edit. Each mutating method opens a Scope, calls will_edit, applies the
 * change to text_, then calls record, which folds the change into the pending edit_ with
 * merge_edits. Nested begin_editing/end_editing calls only move level_; at the outermost end the
 * pending edit is cleared, then passed to a copy of the observer list.
 */
#include "bkl_sys/text/text_storage.hpp"

#include <algorithm>

namespace bkl_sys {

// Brackets a single mutation so that one outside begin/end still notifies once.
struct TextStorage::Scope {
  TextStorage& s;
  explicit Scope(TextStorage& st) : s(st) { s.begin_editing(); }
  // If the mutation throws before record, the destructor still runs end_editing, so level_ returns
  // to zero and nothing new is pending.
  ~Scope() noexcept(false) { s.end_editing(); }
};

void TextStorage::begin_editing() { ++level_; }

void TextStorage::end_editing() {
  // An unmatched end_editing is ignored.
  if (level_ == 0) return;
  if (--level_ > 0 || !pending_) return;
  EditInfo info = edit_;
  pending_ = false;
  edit_ = {};
  // Observers may edit again; they see a storage that is not inside an edit.
  auto observers = observers_;
  for (auto& [token, fn] : observers) fn(info);
}

// The later range is first turned back into its pre-edit span r. Example: earlier {8,2} +1, later
// removal of {0,3} (recorded as {0,0}, -3): r={0,3}, the earlier end 10 becomes 7 and its start 8
// becomes 5, so the union is {0,7} with change -2.
EditInfo merge_edits(const EditInfo& earlier, const EditInfo& later) {
  const std::ptrdiff_t delta = later.change_in_length;
  const Range r{later.edited_range.location,
                static_cast<size_t>(static_cast<std::ptrdiff_t>(later.edited_range.length) - delta)};
  const size_t new_end = later.edited_range.end();
  // Map the earlier edited range through the later edit and take the union.
  const Range e = earlier.edited_range;
  size_t e_end = e.end();
  if (e_end >= r.end()) {
    e_end = static_cast<size_t>(static_cast<std::ptrdiff_t>(e_end) + delta);
  } else if (e_end > r.location) {
    e_end = new_end;
  }
  size_t e_start = e.location;
  if (e_start >= r.end()) e_start = static_cast<size_t>(static_cast<std::ptrdiff_t>(e_start) + delta);
  else if (e_start > r.location) e_start = r.location;
  const size_t start = std::min(e_start, r.location);
  const size_t end = std::max(e_end, new_end);
  return EditInfo{Range{start, end - start}, earlier.change_in_length + delta,
                  static_cast<uint8_t>(earlier.mask | later.mask)};
}

void TextStorage::record(Range r, std::ptrdiff_t delta, uint8_t mask) {
  // Turns the old-text range into its span in the new text: replacing {2,1} with "abc" gives delta
  // +2 and range {2,3}.
  const size_t new_end = static_cast<size_t>(static_cast<std::ptrdiff_t>(r.end()) + delta);
  const EditInfo now{Range{r.location, new_end - r.location}, delta, mask};
  edit_ = pending_ ? merge_edits(edit_, now) : now;
  pending_ = true;
}

void TextStorage::set_attributed_string(const AttributedString& s) { replace(Range{0, length()}, s); }

void TextStorage::replace(Range r, const AttributedString& s) {
  Scope scope(*this);
  will_edit(r, s.length());
  text_.replace(r, s);
  record(r, static_cast<std::ptrdiff_t>(s.length()) - static_cast<std::ptrdiff_t>(r.length), EDITED_CHARACTERS | EDITED_ATTRIBUTES);
}

void TextStorage::replace_chars(Range r, std::u16string_view chars, const Attributes* attrs) {
  Scope scope(*this);
  will_edit(r, chars.size());
  text_.replace_chars(r, chars, attrs);
  record(r, static_cast<std::ptrdiff_t>(chars.size()) - static_cast<std::ptrdiff_t>(r.length), EDITED_CHARACTERS);
}

void TextStorage::set_attributes(Range r, const Attributes& attrs) {
  Scope scope(*this);
  will_edit(r, r.length);
  text_.set_attributes(r, attrs);
  record(r, 0, EDITED_ATTRIBUTES);
}

void TextStorage::add_attribute(Range r, std::string_view key, const AttrValue& value) {
  Scope scope(*this);
  will_edit(r, r.length);
  text_.add_attribute(r, key, value);
  record(r, 0, EDITED_ATTRIBUTES);
}

void TextStorage::add_attributes(Range r, const Attributes& attrs) {
  Scope scope(*this);
  will_edit(r, r.length);
  text_.add_attributes(r, attrs);
  record(r, 0, EDITED_ATTRIBUTES);
}

void TextStorage::remove_attribute(Range r, std::string_view key) {
  Scope scope(*this);
  will_edit(r, r.length);
  text_.remove_attribute(r, key);
  record(r, 0, EDITED_ATTRIBUTES);
}

size_t TextStorage::add_edit_observer(EditObserver fn) {
  observers_.emplace_back(next_token_, std::move(fn));
  // Tokens only grow, so removing one token never removes another observer.
  return next_token_++;
}

void TextStorage::remove_edit_observer(size_t token) {
  std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

}  // namespace bkl_sys
