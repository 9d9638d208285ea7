#pragma once
// The text a text view shows: an attributed string whose edits are collected between nested
// begin_editing / end_editing calls and reported once, at the outermost end, to edit observers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bkl_sys/text/attributed_string.hpp"

namespace bkl_sys {

// EDITED_DOCUMENT: the edit set a new text as a whole (set_attributed_string), so what was said of
// the old text (undo records) no longer applies.
enum EditMask : uint8_t { EDITED_ATTRIBUTES = 1, EDITED_CHARACTERS = 2, EDITED_DOCUMENT = 4 };

struct EditInfo {
  Range edited_range{};            // in the text after the edits
  std::ptrdiff_t change_in_length{0};
  uint8_t mask{0};                 // EditMask bits
  bool operator==(const EditInfo&) const = default;
};

// One edit that stands for `earlier` followed by `later`: the union of their edited ranges in the
// text after both, and the sum of their changes in length.
EditInfo merge_edits(const EditInfo& earlier, const EditInfo& later);

class TextStorage {
 public:
  using EditObserver = std::function<void(const EditInfo&)>;

  TextStorage() = default;
  explicit TextStorage(AttributedString s) : text_(std::move(s)) {}
  TextStorage(const TextStorage&) = delete;
  TextStorage& operator=(const TextStorage&) = delete;

  const AttributedString& attributed() const { return text_; }
  size_t length() const { return text_.length(); }
  const std::u16string& string() const { return text_.string(); }
  char16_t character_at(size_t i) const { return text_.character_at(i); }
  const Attributes& attributes_at(size_t i, Range* effective = nullptr) const { return text_.attributes_at(i, effective); }
  std::optional<AttrValue> attribute(std::string_view key, size_t i, Range* effective = nullptr) const {
    return text_.attribute(key, i, effective);
  }
  AttributedString substring(Range r) const { return text_.substring(r); }

  void begin_editing();
  void end_editing();
  int editing_level() const { return level_; }

  // Mutations; each one outside begin/end is its own edit. A failed range check changes nothing.
  // Only what really changes is edited: a mutation that changes nothing is no edit at all, and
  // the edit of one that changes part of its range covers that part (set_attributed_string
  // excepted: it always replaces the whole text).
  void set_attributed_string(const AttributedString& s);
  void replace(Range r, const AttributedString& s);
  void replace_chars(Range r, std::u16string_view chars, const Attributes* attrs = nullptr);
  void append(const AttributedString& s) { replace(Range{length(), 0}, s); }
  void remove(Range r) { replace_chars(r, u"", nullptr); }
  void set_attributes(Range r, const Attributes& attrs);
  void add_attribute(Range r, std::string_view key, const AttrValue& value);
  void add_attributes(Range r, const Attributes& attrs);
  void remove_attribute(Range r, std::string_view key);

  // Observers run in registration order after the outermost end_editing.
  size_t add_edit_observer(EditObserver fn);
  void remove_edit_observer(size_t token);
  // Called before each single mutation with the range about to change (in the text as it is)
  // and the length it will have; the text view uses it to keep its undo snapshot whole.
  void set_will_edit_hook(std::function<void(Range, size_t)> fn) { will_edit_ = std::move(fn); }

 private:
  struct Scope;
  void edit_text(Range r, const AttributedString& s, uint8_t mask);
  template <class F, class Apply>
  void change_attributes(std::string_view op, Range r, F&& f, Apply&& apply);
  void record(Range old_range, std::ptrdiff_t delta, uint8_t mask);
  void will_edit(Range r, size_t new_length) {
    if (will_edit_ && r.location <= length() && r.length <= length() - r.location) will_edit_(r, new_length);
  }

  AttributedString text_{};
  int level_{0};
  bool pending_{false};
  EditInfo edit_{};
  std::vector<std::pair<size_t, EditObserver>> observers_{};
  size_t next_token_{1};
  std::function<void(Range, size_t)> will_edit_{};
};

}  // namespace bkl_sys
