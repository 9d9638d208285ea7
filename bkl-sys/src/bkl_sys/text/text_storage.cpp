#include "bkl_sys/text/text_storage.hpp"

#include <algorithm>

namespace bkl_sys {

// Brackets a single mutation so that one outside begin/end still notifies once.
struct TextStorage::Scope {
  TextStorage& s;
  explicit Scope(TextStorage& st) : s(st) { s.begin_editing(); }
  ~Scope() noexcept(false) { s.end_editing(); }
};

void TextStorage::begin_editing() { ++level_; }

void TextStorage::end_editing() {
  if (level_ == 0) return;
  if (--level_ > 0 || !pending_) return;
  EditInfo info = edit_;
  pending_ = false;
  edit_ = {};
  // Observers may edit again; they see a storage that is not inside an edit.
  auto observers = observers_;
  for (auto& [token, fn] : observers) fn(info);
}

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
  const size_t new_end = static_cast<size_t>(static_cast<std::ptrdiff_t>(r.end()) + delta);
  const EditInfo now{Range{r.location, new_end - r.location}, delta, mask};
  edit_ = pending_ ? merge_edits(edit_, now) : now;
  pending_ = true;
}

namespace {

void check_range(std::string_view op, Range r, size_t length) {
  if (r.location > length || r.length > length - r.location) throw_range(op, r, length);
}

// How many units from a[at] on and from b[0] on are the same, characters and attributes, up to max.
size_t common_prefix(const AttributedString& a, size_t at, const AttributedString& b, size_t max) {
  size_t k = 0;
  while (k < max) {
    Range ra;
    Range rb;
    if (!(a.attributes_at(at + k, &ra) == b.attributes_at(k, &rb))) break;
    const size_t chunk = std::min({ra.end() - (at + k), rb.end() - k, max - k});
    size_t j = 0;
    while (j < chunk && a.string()[at + k + j] == b.string()[k + j]) ++j;
    k += j;
    if (j < chunk) break;
  }
  return k;
}

// The same from the ends backwards: a before a_end, b before its end.
size_t common_suffix(const AttributedString& a, size_t a_end, const AttributedString& b, size_t max) {
  const size_t b_end = b.length();
  size_t k = 0;
  while (k < max) {
    Range ra;
    Range rb;
    if (!(a.attributes_at(a_end - 1 - k, &ra) == b.attributes_at(b_end - 1 - k, &rb))) break;
    const size_t chunk = std::min({a_end - k - ra.location, b_end - k - rb.location, max - k});
    size_t j = 0;
    while (j < chunk && a.string()[a_end - 1 - k - j] == b.string()[b_end - 1 - k - j]) ++j;
    k += j;
    if (j < chunk) break;
  }
  return k;
}

}  // namespace

void TextStorage::set_attributed_string(const AttributedString& s) {
  // The whole text is replaced as one edit, even where the new one matches: observers treat it
  // as a new document.
  Scope scope(*this);
  const Range all{0, length()};
  will_edit(all, s.length());
  text_.replace(all, s);
  record(all, static_cast<std::ptrdiff_t>(s.length()) - static_cast<std::ptrdiff_t>(all.length),
         EDITED_CHARACTERS | EDITED_ATTRIBUTES | EDITED_DOCUMENT);
}

void TextStorage::replace(Range r, const AttributedString& s) { edit_text(r, s, EDITED_CHARACTERS | EDITED_ATTRIBUTES); }

void TextStorage::edit_text(Range r, const AttributedString& s, uint8_t mask) {
  check_range("replaceCharactersInRange", r, length());
  // Only the part that differs is edited: a rewrite that changes nothing records nothing, and
  // observers (undo, layout) see the changed range, not the range asked for.
  const size_t head = common_prefix(text_, r.location, s, std::min(r.length, s.length()));
  const size_t tail = common_suffix(text_, r.end(), s, std::min(r.length, s.length()) - head);
  const Range changed{r.location + head, r.length - head - tail};
  const size_t new_length = s.length() - head - tail;
  if (changed.length == 0 && new_length == 0) return;
  const bool whole = head == 0 && tail == 0;
  const AttributedString part = whole ? AttributedString() : s.substring(Range{head, new_length});
  Scope scope(*this);
  will_edit(changed, new_length);
  text_.replace(changed, whole ? s : part);
  record(changed, static_cast<std::ptrdiff_t>(new_length) - static_cast<std::ptrdiff_t>(changed.length), mask);
}

void TextStorage::replace_chars(Range r, std::u16string_view chars, const Attributes* attrs) {
  check_range("replaceCharactersInRange", r, length());
  // The attributes the new characters take, as AttributedString::replace_chars picks them.
  Attributes use;
  if (attrs) {
    use = *attrs;
  } else if (r.length > 0) {
    use = text_.attributes_at(r.location);
  } else if (r.location > 0) {
    use = text_.attributes_at(r.location - 1);
  } else if (length() > 0) {
    use = text_.attributes_at(0);
  }
  edit_text(r, AttributedString(std::u16string(chars), std::move(use)), EDITED_CHARACTERS);
}

template <class F, class Apply>
void TextStorage::change_attributes(std::string_view op, Range r, F&& f, Apply&& apply) {
  check_range(op, r, length());
  // Narrowed to the runs whose attributes really change; none: nothing happens.
  size_t lo = NOT_FOUND;
  size_t hi = 0;
  for (size_t i = r.location; i < r.end();) {
    Range run;
    const Attributes& a = text_.attributes_at(i, &run);
    const size_t e = std::min(run.end(), r.end());
    if (!(f(a) == a)) {
      if (lo == NOT_FOUND) lo = i;
      hi = e;
    }
    i = e;
  }
  if (lo == NOT_FOUND) return;
  const Range changed{lo, hi - lo};
  Scope scope(*this);
  will_edit(changed, changed.length);
  apply(changed);
  record(changed, 0, EDITED_ATTRIBUTES);
}

void TextStorage::set_attributes(Range r, const Attributes& attrs) {
  change_attributes(
      "setAttributes:range", r, [&](const Attributes&) { return attrs; },
      [&](Range c) { text_.set_attributes(c, attrs); });
}

void TextStorage::add_attribute(Range r, std::string_view key, const AttrValue& value) {
  change_attributes(
      "addAttribute:value:range", r, [&](const Attributes& a) { return a.with(key, value); },
      [&](Range c) { text_.add_attribute(c, key, value); });
}

void TextStorage::add_attributes(Range r, const Attributes& attrs) {
  change_attributes(
      "addAttributes:range", r, [&](const Attributes& a) { return a.merged(attrs); },
      [&](Range c) { text_.add_attributes(c, attrs); });
}

void TextStorage::remove_attribute(Range r, std::string_view key) {
  change_attributes(
      "removeAttribute:range", r, [&](const Attributes& a) { return a.without(key); },
      [&](Range c) { text_.remove_attribute(c, key); });
}

size_t TextStorage::add_edit_observer(EditObserver fn) {
  observers_.emplace_back(next_token_, std::move(fn));
  return next_token_++;
}

void TextStorage::remove_edit_observer(size_t token) {
  std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

}  // namespace bkl_sys
