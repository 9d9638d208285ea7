/*
 * Each diagnostic printer reads its environment variable on every call and returns early when it
 * is unset. Input-method tracing shares two process-wide records: the last marked action with its
 * clock time, and the text last seen in each view. tsm_diag_mark feeds the "last=" field, and
 * tsm_diag_observe diffs each view against its previous call. Attribute dumps walk the storage run
 * by run, formatting every attribute's shortened description and class.
 */
#include "bkl_platform_mac/ntv/session/diag.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_sys/text/text_view.hpp"

namespace bkl_platform_mac::ntv::session {

namespace {

bool tsm_on() { return std::getenv("BKL_NTV_TSM_DIAG") != nullptr; }

struct LastAction {
  std::mutex mu{};
  std::optional<std::pair<std::string, int64_t>> value{};
};
LastAction& last_action() {
  static LastAction TSM_LAST_ACTION;
  return TSM_LAST_ACTION;
}

// The text last seen in each view; entries stay for the life of the process.
struct Prev {
  std::mutex mu{};
  std::map<const void*, std::u16string> text{};
};
Prev& prev() {
  static Prev PREV;
  return PREV;
}

constexpr size_t DESCRIPTION_LIMIT = 72;

std::string cut_description(const std::string& d) {
  const std::u16string u = bkl_core::utf8::to_utf16(d);
  // Counted in characters, never splitting one.
  size_t chars = 0;
  size_t i = 0;
  // Walks whole UTF-8 characters with next() until 72 are counted. An 80-character ASCII
  // description keeps its first 72 bytes plus an ellipsis, while one of 72 or fewer characters
  // reaches the end and is returned unchanged.
  while (i < d.size() && chars < DESCRIPTION_LIMIT) {
    (void)bkl_core::utf8::next(d, i);
    ++chars;
  }
  if (i >= d.size()) return d;
  return d.substr(0, i) + "…";
}

}  // namespace

int64_t tsm_diag_ms() {
  // START is set on the first call, so the first reading is near 0 and later readings count from
  // that moment.
  static const auto START = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - START).count();
}

void tsm_diag_mark(std::string_view tag) {
  if (!tsm_on()) return;
  const int64_t ms = tsm_diag_ms();
  LastAction& l = last_action();
  std::lock_guard lock(l.mu);
  l.value = std::pair(std::string(tag), ms);
}

std::optional<std::pair<std::string, int64_t>> tsm_diag_last() {
  LastAction& l = last_action();
  std::lock_guard lock(l.mu);
  return l.value;
}

std::string tsm_diag_loc(uint64_t location) {
  if (location == bkl_sys::NOT_FOUND) return "NF";
  return std::to_string(location);
}

std::string diag_shown(std::u16string_view text) {
  const std::string utf8 = bkl_core::utf8::from_utf16(text);
  std::string s = bkl_core::utf8::replace_all(utf8, "\n", "\\n");
  return bkl_core::utf8::replace_all(s, "\xEF\xBF\xBC", "<OBJ>");
}

void tsm_diag_observe(bkl_sys::TextView& tv, std::string_view id) {
  if (!tsm_on()) return;
  const bkl_sys::Range sel = tv.selected_range();
  const bkl_sys::Range marked = tv.marked_range();
  const std::u16string& text = tv.storage().string();
  const auto last = tsm_diag_last();
  bkl_core::trace::asked("[ntv][tsm-diag] {} didChange t={} len={} sel=({},{}) marked=({},{}) hasM={} last={}@{}\n", id,
             tsm_diag_ms(), text.size(), tsm_diag_loc(sel.location), sel.length, tsm_diag_loc(marked.location),
             marked.length, tv.has_marked_text(), last ? last->first : std::string("-"), last ? last->second : 0);
  Prev& p = prev();
  // Takes the map's lock only if it is free. When another call holds it, this call prints neither
  // the diff nor the current text and leaves the stored text unchanged.
  std::unique_lock lock(p.mu, std::try_to_lock);
  if (!lock.owns_lock()) return;
  std::optional<std::u16string> before;
  if (auto it = p.text.find(&tv); it != p.text.end()) before = std::move(it->second);
  // The new text is stored before the diff, so the lock can be released while the comparison runs
  // on the moved-out earlier copy.
  p.text[&tv] = text;
  lock.unlock();
  if (before) {
    const std::u16string& a = *before;
    size_t cp = 0;
    while (cp < a.size() && cp < text.size() && a[cp] == text[cp]) ++cp;
    size_t cs = 0;
    while (cs < a.size() - cp && cs < text.size() - cp && a[a.size() - 1 - cs] == text[text.size() - 1 - cs]) ++cs;
    const std::u16string_view removed = std::u16string_view(a).substr(cp, a.size() - cp - cs);
    const std::u16string_view inserted = std::u16string_view(text).substr(cp, text.size() - cp - cs);
    bkl_core::trace::asked("[ntv][tsm-diag] {}   diff @cp={} -「{}」+「{}」\n", id, cp, diag_shown(removed), diag_shown(inserted));
  }
  bkl_core::trace::asked("[ntv][tsm-diag] {}   cur 「{}」\n", id, diag_shown(text));
}

bool strike_dump_on() { return std::getenv("BKL_NTV_STRIKE_DUMP") != nullptr; }
bool height_debug_on() { return std::getenv("BKL_NTV_HDEBUG") != nullptr; }
bool toolbar_diag_on() { return std::getenv("BKL_NTV_TB_DIAG") != nullptr; }

void strike_dump_attrs(const bkl_sys::TextStorage& storage, std::string_view id, std::string_view phase) {
  if (!strike_dump_on()) return;
  const size_t len = storage.length();
  bkl_core::trace::asked("[ntv][strike-dump] {} {} len={}\n", id, phase, len);
  size_t index = 0;
  for (size_t run = 0; index < len; ++run) {
    bkl_sys::Range eff{};
    const bkl_sys::Attributes& attrs = storage.attributes_at(index, &eff);
    // Stops when a run makes no progress or starts past the index; a zero-length run would
    // otherwise leave index unchanged and loop forever.
    if (eff.length == 0 || eff.location > index) break;
    std::string entries;
    for (const auto& [key, value] : attrs.entries()) {
      if (!entries.empty()) entries += ", ";
      entries += fmt::format("{}={}({})", key, cut_description(bkl_sys::describe(value)), bkl_sys::class_name(value));
    }
    const std::string text = bkl_core::utf8::from_utf16(std::u16string_view(storage.string()).substr(eff.location, eff.length));
    bkl_core::trace::asked("[ntv][strike-dump] {} {} run{} @{}+{} {} {}\n", id, phase, run, eff.location, eff.length,
               ffi_guards::debug_quoted(text), entries);
    // Continues at the end of the effective range, so each run is printed once.
    index = eff.location + eff.length;
  }
}

}  // namespace bkl_platform_mac::ntv::session
