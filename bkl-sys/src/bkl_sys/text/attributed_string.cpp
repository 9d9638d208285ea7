/*
 * Stores UTF-16 text beside a run list whose runs cover the text end to end, with no two equal
 * neighbours; empty text has no runs. Runs live in a gap store where the starts after an edit move
 * by a pending step, so shifting them is cheap. Mutations go through replace (a fast path resizing
 * one run, else split, erase, insert and merge_around) or modify (split, rewrite, merge). Each
 * mutation bumps version_, which voids the per-key change indexes that attribute() builds for long
 * lookups.
 */
#include "bkl_sys/text/attributed_string.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bkl_sys/text/utf16.hpp"

namespace bkl_sys {

void throw_range(std::string_view op, Range r, size_t length) {
  throw KitException(std::string(RANGE_EXCEPTION),
                     fmt::format("{}: Range {{{}, {}}} out of bounds; string length {}", op, r.location, r.length, length));
}

// [SECTION] The string

AttributedString::AttributedString(std::u16string text, Attributes attrs) : text_(std::move(text)) {
  if (!text_.empty()) {
    const Run run{0, text_.size(), std::move(attrs)};
    runs_.insert(0, &run, 1);
  }
}

AttributedString AttributedString::from_utf8(std::string_view text, Attributes attrs) {
  return AttributedString(utf16::from_utf8(text), std::move(attrs));
}

std::string AttributedString::utf8() const { return utf16::to_utf8(text_); }

void AttributedString::check(std::string_view op, Range r) const {
  if (r.location > text_.size() || r.length > text_.size() - r.location) throw_range(op, r, text_.size());
}

char16_t AttributedString::character_at(size_t i) const {
  if (i >= text_.size()) throw_range("characterAtIndex", Range{i, 1}, text_.size());
  return text_[i];
}

// Binary search for the first run starting after i. Example: starts 0, 5, 9 and i = 7 stop at run
// 2 and return 1. Needs at least one run and i within the text.
size_t AttributedString::run_index(size_t i) const {
  // The first run starting after i, less one.
  size_t lo = 0;
  size_t n = runs_.size();
  while (n > 0) {
    const size_t half = n / 2;
    if (runs_.start(lo + half) <= i) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo - 1;
}

size_t AttributedString::split_at(size_t pos) {
  // A position at or past the end needs no split; the run count stands for the end.
  if (pos >= text_.size()) return runs_.size();
  size_t idx = run_index(pos);
  const size_t start = runs_.start(idx);
  if (start == pos) return idx;
  // Example: run [3, 10) split at 7 keeps [3, 7) and adds [7, 10), with the same attributes, just
  // after it.
  const Run tail{pos, start + runs_.length(idx) - pos, runs_.attrs(idx)};
  runs_.set_length(idx, pos - start);
  runs_.insert(idx + 1, &tail, 1);
  return idx + 1;
}

void AttributedString::merge_around(size_t first, size_t last) {
  if (runs_.empty()) return;
  size_t lo = first > 0 ? first - 1 : 0;
  size_t hi = std::min(last + 1, runs_.size() - 1);
  if (lo >= hi) return;
  // w is the last kept run: equal neighbours fold into it, others are moved down behind it, and
  // the leftovers after w are erased.
  size_t w = lo;
  for (size_t k = lo + 1; k <= hi; ++k) {
    if (runs_.attrs(w) == runs_.attrs(k)) {
      runs_.set_length(w, runs_.length(w) + runs_.length(k));
    } else {
      ++w;
      if (w != k) runs_.put(w, run(k));
    }
  }
  runs_.erase(w + 1, hi - w);
}

const Attributes& AttributedString::attributes_at(size_t i, Range* effective) const {
  if (i >= text_.size()) throw_range("attributesAtIndex", Range{i, 0}, text_.size());
  const size_t k = run_index(i);
  if (effective) *effective = run_range(k);
  return runs_.attrs(k);
}

bool AttributedString::same_value(std::string_view key, const AttrValue* v, size_t run) const {
  const AttrValue* o = runs_.attrs(run).get(key);
  if (!v || !o) return !v && !o;
  return attr_value_equal(*v, *o);
}

std::pair<size_t, size_t> AttributedString::indexed_span(std::string_view key, size_t run) const {
  std::lock_guard lock(lookups_.mu);
  auto it = std::find_if(lookups_.keys.begin(), lookups_.keys.end(), [&](const KeyIndex& k) { return k.key == key; });
  // An entry built for an older version is rebuilt in place.
  if (it == lookups_.keys.end() || it->version != version_) {
    if (it == lookups_.keys.end()) {
      // A few keys are looked up at a time; the oldest index goes.
      if (lookups_.keys.size() >= 4) lookups_.keys.erase(lookups_.keys.begin());
      lookups_.keys.push_back(KeyIndex{std::string(key), 0, {}});
      it = lookups_.keys.end() - 1;
    }
    it->version = version_;
    it->changes.clear();
    const AttrValue* prev = nullptr;
    for (size_t r = 0; r < runs_.size(); ++r) {
      // Records run 0 and each run whose value, or absence, differs from the run before.
      if (r == 0 || !same_value(key, prev, r)) it->changes.push_back(r);
      prev = runs_.attrs(r).get(key);
    }
  }
  const std::vector<size_t>& c = it->changes;
  // Example: changes {0, 3, 7} and run 5 give the span [3, 6]; run 8 gives [7, last run].
  auto next = std::upper_bound(c.begin(), c.end(), run);
  const size_t first = *(next - 1);
  const size_t last = next == c.end() ? runs_.size() - 1 : *next - 1;
  return {first, last};
}

std::optional<AttrValue> AttributedString::attribute(std::string_view key, size_t i, Range* effective) const {
  if (i >= text_.size()) throw_range("attribute:atIndex", Range{i, 0}, text_.size());
  return attribute(key, i, effective, Range{0, text_.size()});
}

std::optional<AttrValue> AttributedString::attribute(std::string_view key, size_t i, Range* effective, Range limit) const {
  if (i >= text_.size() || !limit.contains(i) || limit.end() > text_.size()) {
    throw_range("attribute:atIndex:longestEffectiveRange:inRange", limit, text_.size());
  }
  const size_t idx = run_index(i);
  const AttrValue* v = runs_.attrs(idx).get(key);
  if (effective) {
    // The runs holding the ends of limit bound both walks.
    const size_t lo = run_index(limit.location);
    const size_t hi = run_index(limit.end() - 1);
    // Nearby changes are found by walking; a long walk asks the index instead.
    constexpr size_t WALK = 32;
    size_t a = idx;
    while (a > lo && idx - a < WALK && same_value(key, v, a - 1)) --a;
    size_t b = idx;
    while (b < hi && b - idx < WALK && same_value(key, v, b + 1)) ++b;
    // A walk that stopped after WALK runs with a still-equal neighbour has more to go, so the
    // index finds the span instead.
    if ((a > lo && idx - a == WALK && same_value(key, v, a - 1)) || (b < hi && b - idx == WALK && same_value(key, v, b + 1))) {
      const auto [first, last] = indexed_span(key, idx);
      a = std::max(first, lo);
      b = std::min(last, hi);
    }
    // The span's ends are clipped to limit.
    const size_t start = std::max(runs_.start(a), limit.location);
    const size_t end = std::min(runs_.start(b) + runs_.length(b), limit.end());
    *effective = Range{start, end - start};
  }
  if (!v) return std::nullopt;
  return *v;
}

AttributedString AttributedString::substring(Range r) const {
  check("attributedSubstringFromRange", r);
  AttributedString out;
  out.text_ = text_.substr(r.location, r.length);
  if (r.length == 0) return out;
  // Each run meeting r is copied with its start made relative to r and its ends clipped, so the
  // pieces keep the source's boundaries.
  for (size_t k = run_index(r.location); k < runs_.size() && runs_.start(k) < r.end(); ++k) {
    const size_t s = std::max(runs_.start(k), r.location);
    const size_t e = std::min(runs_.start(k) + runs_.length(k), r.end());
    const Run piece{s - r.location, e - s, runs_.attrs(k)};
    out.runs_.insert(out.runs_.size(), &piece, 1);
  }
  return out;
}

void AttributedString::append(const AttributedString& s) { replace(Range{text_.size(), 0}, s); }

void AttributedString::replace(Range r, const AttributedString& s) {
  check("replaceCharactersInRange", r);
  ++version_;
  const std::ptrdiff_t change = static_cast<std::ptrdiff_t>(s.length()) - static_cast<std::ptrdiff_t>(r.length);
  // Typing inside a run with its own attributes, or deleting inside a run without emptying it,
  // only changes that run's length: the runs after it shift without being moved, which in a long
  // text is most of a keystroke's cost. The result is the one the general path below gives.
  if (!runs_.empty() && s.runs_.size() <= 1) {
    // An insertion at the end extends the last run.
    const size_t idx = r.location < text_.size() ? run_index(r.location) : runs_.size() - 1;
    const size_t start = runs_.start(idx);
    const size_t length = runs_.length(idx);
    const bool inside = r.location >= start && r.end() <= start + length;
    const bool same = s.runs_.empty() || s.runs_.attrs(0) == runs_.attrs(idx);
    // The run must keep at least one character, so deleting a whole run takes the general path.
    if (inside && same && static_cast<std::ptrdiff_t>(length) + change > 0) {
      runs_.set_length(idx, static_cast<size_t>(static_cast<std::ptrdiff_t>(length) + change));
      // Runs after it move by change, which is negative when shrinking and added modulo 2^64 by
      // RunSteps.
      runs_.shift(idx + 1, change);
      text_.replace(r.location, r.length, s.text_);
      return;
    }
  }
  // Splitting at both ends makes [a, b) exactly the runs under r; a stays valid because the second
  // split only inserts at or after it.
  size_t a = split_at(r.location);
  size_t b = split_at(r.end());
  runs_.erase(a, b - a);
  std::vector<Run> added;
  added.reserve(s.runs_.size());
  for (size_t k = 0; k < s.runs_.size(); ++k) {
    Run run = s.run(k);
    // The new runs are moved from s's positions to r.location, and the runs after them move by the
    // length change.
    run.start += r.location;
    added.push_back(std::move(run));
  }
  runs_.insert(a, added.data(), added.size());
  runs_.shift(a + added.size(), change);
  text_.replace(r.location, r.length, s.text_);
  size_t last = added.empty() ? a : a + added.size() - 1;
  // Merging the new runs with each other and with their neighbours restores the
  // no-equal-neighbours rule.
  merge_around(a, std::min(last, runs_.empty() ? 0 : runs_.size() - 1));
}

void AttributedString::replace_chars(Range r, std::u16string_view chars, const Attributes* attrs) {
  check("replaceCharactersInRange", r);
  // With no attributes given and empty text, the inserted text takes empty attributes.
  Attributes use;
  if (attrs) {
    use = *attrs;
  } else if (r.length > 0) {
    use = attributes_at(r.location);
  } else if (r.location > 0) {
    use = attributes_at(r.location - 1);
  } else if (!text_.empty()) {
    use = attributes_at(0);
  }
  replace(r, AttributedString(std::u16string(chars), std::move(use)));
}

template <class F>
void AttributedString::modify(Range r, F&& f) {
  // An empty range changes nothing, not even the version.
  if (r.length == 0) return;
  ++version_;
  size_t a = split_at(r.location);
  size_t b = split_at(r.end());
  for (size_t k = a; k < b; ++k) runs_.set_attrs(k, f(runs_.attrs(k)));
  // Splitting first confines f to the runs inside r; merging afterwards restores the invariant.
  merge_around(a, b - 1);
}

void AttributedString::set_attributes(Range r, const Attributes& attrs) {
  check("setAttributes:range", r);
  modify(r, [&](const Attributes&) { return attrs; });
}

void AttributedString::add_attribute(Range r, std::string_view key, const AttrValue& value) {
  check("addAttribute:value:range", r);
  modify(r, [&](const Attributes& a) { return a.with(key, value); });
}

void AttributedString::add_attributes(Range r, const Attributes& attrs) {
  check("addAttributes:range", r);
  modify(r, [&](const Attributes& a) { return a.merged(attrs); });
}

void AttributedString::remove_attribute(Range r, std::string_view key) {
  check("removeAttribute:range", r);
  modify(r, [&](const Attributes& a) { return a.without(key); });
}

void AttributedString::for_each_run(const std::function<void(Range, const Attributes&)>& fn) const {
  for (size_t k = 0; k < runs_.size(); ++k) fn(run_range(k), runs_.attrs(k));
}

bool AttributedString::operator==(const AttributedString& o) const {
  // Because equal neighbours are always merged, equal strings have identical run lists, so the
  // runs are compared one by one.
  if (text_ != o.text_ || runs_.size() != o.runs_.size()) return false;
  for (size_t k = 0; k < runs_.size(); ++k) {
    if (run_range(k) != o.run_range(k) || !(runs_.attrs(k) == o.runs_.attrs(k))) return false;
  }
  return true;
}

}  // namespace bkl_sys
