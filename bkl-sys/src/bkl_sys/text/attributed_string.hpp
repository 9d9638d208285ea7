#pragma once
// UTF-16 text with attribute runs. Adjacent runs with equal attributes are always merged, so the
// effective range of a query is the maximal run. A range outside the text throws KitException
// ("NSRangeException"), the text system's only exception type; callers that pass outside input
// catch it at their own boundary.
#include <exception>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_sys/text/attributes.hpp"
#include "bkl_sys/text/gap_steps.hpp"
#include "bkl_sys/text/geometry.hpp"

namespace bkl_sys {

struct KitException : std::exception {
  std::string name;
  std::string reason;
  std::string text;

  KitException(std::string n, std::string r) : name(std::move(n)), reason(std::move(r)), text(name + ": " + reason) {}
  const char* what() const noexcept override { return text.c_str(); }
};

inline constexpr std::string_view RANGE_EXCEPTION = "NSRangeException";
inline constexpr std::string_view INCONSISTENCY_EXCEPTION = "NSInternalInconsistencyException";

[[noreturn]] void throw_range(std::string_view op, Range r, size_t length);

class AttributedString {
 public:
  struct Run {
    size_t start{0};
    size_t length{0};
    Attributes attrs{};
  };

  AttributedString() = default;
  explicit AttributedString(std::u16string text, Attributes attrs = {});
  static AttributedString from_utf8(std::string_view text, Attributes attrs = {});

  size_t length() const { return text_.size(); }
  const std::u16string& string() const { return text_; }
  std::string utf8() const;
  char16_t character_at(size_t i) const;

  // Attributes at index i (< length) and the maximal range over which they hold.
  const Attributes& attributes_at(size_t i, Range* effective = nullptr) const;
  // The value of one attribute at i, and the maximal range over which it is the same (or absent).
  // Logarithmic in the number of runs once the text stops changing: a long search builds an
  // index of where the attribute changes, kept until the next mutation.
  std::optional<AttrValue> attribute(std::string_view key, size_t i, Range* effective = nullptr) const;
  // The same with the range searched bounded by `limit` (which must hold i): the cost is that of
  // the runs inside it.
  std::optional<AttrValue> attribute(std::string_view key, size_t i, Range* effective, Range limit) const;
  AttributedString substring(Range r) const;

  void append(const AttributedString& s);
  void replace(Range r, const AttributedString& s);
  // New characters take `attrs`, or when none are given those of the first replaced character
  // (of the character before an insertion point; of the one after it at the start).
  void replace_chars(Range r, std::u16string_view chars, const Attributes* attrs = nullptr);
  void remove(Range r) { replace_chars(r, u"", nullptr); }
  void set_attributes(Range r, const Attributes& attrs);
  void add_attribute(Range r, std::string_view key, const AttrValue& value);
  void add_attributes(Range r, const Attributes& attrs);
  void remove_attribute(Range r, std::string_view key);

  void for_each_run(const std::function<void(Range, const Attributes&)>& fn) const;
  size_t run_count() const { return runs_.size(); }
  // Run k (< run_count()), with its start in the text as it is now.
  Run run(size_t k) const { return Run{runs_.start(k), runs_.length(k), runs_.attrs(k)}; }
  Range run_range(size_t k) const { return Range{runs_.start(k), runs_.length(k)}; }
  const Attributes& run_attributes(size_t k) const { return runs_.attrs(k); }
  // The run containing i (< length).
  size_t run_index(size_t i) const;

  bool operator==(const AttributedString& o) const;

 private:
  // The runs' starts move with the step; their lengths and attributes stay.
  struct RunSteps {
    using Step = size_t;  // added modulo 2^64, so a shrinking text steps back
    static Step add(Step a, Step b) { return a + b; }
    static bool is_zero(Step s) { return s == 0; }
    static void apply(Run& r, Step s) { r.start += s; }
    static void unapply(Run& r, Step s) { r.start -= s; }
  };
  // The runs, with the gap and the pending step where the text was last edited.
  class RunStore {
   public:
    size_t size() const { return runs_.size(); }
    bool empty() const { return runs_.empty(); }
    size_t start(size_t k) const { return runs_.stored(k).start + (runs_.stepped(k) ? runs_.step() : 0); }
    size_t length(size_t k) const { return runs_.stored(k).length; }
    const Attributes& attrs(size_t k) const { return runs_.stored(k).attrs; }
    void set_length(size_t k, size_t n) { runs_.stored(k).length = n; }
    void set_attrs(size_t k, Attributes a) { runs_.stored(k).attrs = std::move(a); }
    void put(size_t k, Run r) { runs_.put(k, std::move(r)); }
    void shift(size_t k, std::ptrdiff_t delta) { runs_.shift(k, static_cast<size_t>(delta)); }
    void insert(size_t k, const Run* first, size_t n) { runs_.insert(k, first, n); }
    void erase(size_t k, size_t n) { runs_.erase(k, n); }

   private:
    GapSteps<Run, RunSteps> runs_{};
  };

  void check(std::string_view op, Range r) const;
  size_t split_at(size_t pos);        // index of the run starting at pos, splitting one if needed
  void merge_around(size_t first, size_t last);  // merges equal neighbours among runs [first-1, last+1]
  template <class F>
  void modify(Range r, F&& f);

  // Run indices where one attribute's value differs from the run before, for this version.
  struct KeyIndex {
    std::string key{};
    uint64_t version{0};
    std::vector<size_t> changes{};
  };
  // Shared by readers on any thread; a copy starts empty.
  struct LookupCache {
    LookupCache() = default;
    LookupCache(const LookupCache&) {}
    LookupCache& operator=(const LookupCache&) {
      std::lock_guard lock(mu);
      keys.clear();
      return *this;
    }
    std::mutex mu{};
    std::vector<KeyIndex> keys{};
  };
  bool same_value(std::string_view key, const AttrValue* v, size_t run) const;
  // The runs [first, last] around `run` over which the key keeps its value, from the index.
  std::pair<size_t, size_t> indexed_span(std::string_view key, size_t run) const;

  std::u16string text_{};
  RunStore runs_{};
  uint64_t version_{0};  // changes with every mutation
  mutable LookupCache lookups_{};
};

}  // namespace bkl_sys
