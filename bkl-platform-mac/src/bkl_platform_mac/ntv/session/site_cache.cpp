#include "bkl_platform_mac/ntv/session/site_cache.hpp"

#include <algorithm>
#include <iterator>

#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"

namespace bkl_platform_mac::ntv::session::site_cache {

namespace {

using model::NtvSite;

size_t line_start(const std::u16string& text, size_t p) {
  p = std::min(p, text.size());
  while (p > 0 && text[p - 1] != u'\n') --p;
  return p;
}

size_t line_end(const std::u16string& text, size_t p) {
  const size_t nl = text.find(u'\n', std::min(p, text.size()));
  return nl == std::u16string::npos ? text.size() : nl;
}

size_t start_of(const SiteCache& c, size_t k) { return place(c, k).location; }

// Whether site k does not start on the line after the site before it (the first: at the text's
// start), as when a line holding text beside an object read back as several blocks.
bool seam(const SiteCache& c, size_t k) {
  const size_t line = k == 0 ? 0 : place(c, k - 1).end() + 1;
  return place(c, k).location != line;
}

// The seams of sites [first, last], those past the end left out.
size_t seams(const SiteCache& c, size_t first, size_t last) {
  size_t n = 0;
  for (size_t k = first; k <= last && k < count(c); ++k) n += seam(c, k) ? 1 : 0;
  return n;
}

// Where site k's piece starts in the joined Markdown (its end for the count); only for sites whose
// piece is in it.
size_t md_start(const SiteCache& c, size_t k) {
  if (k >= c.kept.size()) return c.joined_len;
  return c.kept.stored(k).md_at + (c.kept.stepped(k) ? c.kept.step().md : 0);
}

const std::string& piece(SiteCache& c, size_t k) {
  Kept& kept = c.kept.stored(k);
  if (!kept.md) {
    const std::optional<std::string>& src = kept.site.src;
    if (src && model::blocks::reads_as(*src, kept.site.block)) {
      kept.md = *src;
    } else {
      // An edited list item keeps the form of the file's line it was read from.
      kept.md = model::serialize::serialize_md({kept.site.block});
      if (src) {
        if (auto in_form = model::blocks::in_line_form(*src, kept.site.block, *kept.md)) kept.md = std::move(*in_form);
      }
    }
  }
  return *kept.md;
}

// Site k's piece starts at `at` in the joined Markdown.
void set_md_start(SiteCache& c, size_t k, size_t at) {
  c.kept.stored(k).md_at = at - (c.kept.stepped(k) ? c.kept.step().md : 0);
}
size_t end_of(const SiteCache& c, size_t k) { return place(c, k).end(); }

void read_all(SiteCache& c, const bkl_sys::TextStorage& st) {
  const std::vector<NtvSite> all = model::sites::runs_to_sites(attr::read_runs(st.attributed()));
  std::vector<Kept> kept;
  kept.reserve(all.size());
  for (const NtvSite& site : all) kept.push_back(Kept{site, std::nullopt, 0});
  c.kept.clear();
  c.kept.insert(0, kept.begin(), kept.size());
  c.seams = seams(c, 0, count(c));
  c.valid = true;
  c.unread.reset();
  c.joined_ok = false;
  c.unjoined.reset();
}

std::ptrdiff_t signed_of(size_t v) { return static_cast<std::ptrdiff_t>(v); }

// Reads again the lines the unread edits touched and puts their sites in place of the old ones.
void read_edited(SiteCache& c, const bkl_sys::TextStorage& st) {
  const bkl_sys::EditInfo e = *c.unread;
  c.unread.reset();
  const std::u16string& text = st.string();
  const size_t len = text.size();
  const std::ptrdiff_t delta = e.change_in_length;
  const size_t edit_end = std::min(e.edited_range.end(), len);
  // A position after the edit, in the text as the kept sites knew it.
  const auto old_of = [&](size_t p) { return static_cast<size_t>(signed_of(p) - delta); };
  const auto new_of = [&](size_t p) { return static_cast<size_t>(signed_of(p) + delta); };
  const size_t old_edit_end = old_of(edit_end);

  // The edited lines and one line on each side: whether two lines of code join into one block is
  // decided by neighbours, and the lines just outside the window are unchanged, so a block
  // reaching over the window's edge is among the sites it replaces and is read whole. An empty
  // line may have no kind of its own (it continues code above it), so the window reaches past the
  // empty lines after the edit to the first line with text.
  size_t ws = line_start(text, e.edited_range.location);
  size_t we = line_end(text, edit_end);
  if (ws > 0) ws = line_start(text, ws - 1);
  if (we < len) we = line_end(text, we + 1);
  while (we < len && line_start(text, we) == we) we = line_end(text, we + 1);

  size_t first = 0;
  size_t last = 0;
  while (true) {
    const size_t old_we = old_of(we);
    first = first_ending_from(c, ws);
    // Past the last kept site: the empty lines there made no sites, and may now stand before
    // text, so the window starts after the last site.
    if (first == count(c) && ws > 0) {
      const size_t from = count(c) == 0 ? 0 : line_start(text, start_of(c, count(c) - 1));
      if (from < ws) {
        ws = from;
        continue;
      }
    }
    last = first;
    while (last < count(c) && start_of(c, last) <= old_we) ++last;
    size_t nws = ws;
    size_t nwe = we;
    if (first < last) {
      nws = line_start(text, std::min(ws, start_of(c, first)));
      const size_t tail = end_of(c, last - 1);
      nwe = line_end(text, tail > old_edit_end ? std::max(we, new_of(tail)) : we);
    }
    while (nwe < len && line_start(text, nwe) == nwe) nwe = line_end(text, nwe + 1);
    // No site after the window: what follows is empty lines, which a whole reading drops.
    if (last == count(c)) nwe = len;
    if (nws == ws && nwe == we) break;
    ws = nws;
    we = nwe;
  }

  const std::vector<model::NtvRun> runs = attr::read_runs(st.attributed().substring(bkl_sys::Range{ws, we - ws}));
  std::vector<NtvSite> fresh = we == len ? model::sites::runs_to_sites(runs) : model::sites::runs_to_sites_inside(runs);
  for (NtvSite& s : fresh) {
    s.start += ws;
    s.end += ws;
  }
  // The joined Markdown's bytes the replaced sites stood for, together with those of sites read
  // earlier and not joined yet.
  if (c.joined_ok) {
    SiteCache::Unjoined u{first, last, md_start(c, first), md_start(c, last)};
    if (c.unjoined) {
      if (c.unjoined->first <= u.first) {
        u.first = c.unjoined->first;
        u.from = c.unjoined->from;
      }
      if (c.unjoined->last >= u.last) {
        u.last = c.unjoined->last;
        u.to = c.unjoined->to;
      }
    }
    u.last = u.last + fresh.size() - (last - first);
    c.unjoined = u;
  }
  // The sites after the window move by a pending step; most keystrokes keep the number of sites,
  // and those are assigned in place, the rest inserted or erased.
  // The seams between the replaced sites and at their two ends are counted again after.
  c.seams -= seams(c, first, last);
  c.kept.shift(last, KeptSteps::Step{static_cast<size_t>(delta), 0});
  const size_t old_n = last - first;
  const size_t same = std::min(old_n, fresh.size());
  for (size_t k = 0; k < same; ++k) c.kept.put(first + k, Kept{std::move(fresh[k]), std::nullopt, 0});
  if (fresh.size() > old_n) {
    std::vector<Kept> added;
    added.reserve(fresh.size() - same);
    for (size_t k = same; k < fresh.size(); ++k) added.push_back(Kept{std::move(fresh[k]), std::nullopt, 0});
    c.kept.insert(first + same, added.begin(), added.size());
  } else {
    c.kept.erase(first + same, old_n - same);
  }
  c.seams += seams(c, first, first + fresh.size());
  // A whole reading drops the empty sites a text ends with.
  if (we == len) {
    size_t n = count(c);
    while (n > 0 && !model::sites::kept_at_end(c.kept.stored(n - 1).site)) --n;
    if (n < count(c)) {
      // Rare (empty lines at the text's end): the next join writes everything.
      c.seams -= seams(c, n, count(c));
      c.kept.erase(n, count(c) - n);
      c.joined_ok = false;
      c.unjoined.reset();
    }
  }
}

}  // namespace

void note_edit(SiteCache& c, const bkl_sys::EditInfo& e) {
  if (e.mask & bkl_sys::EDITED_DOCUMENT) {
    c.valid = false;
    c.unread.reset();
  } else {
    c.unread = c.unread ? bkl_sys::merge_edits(*c.unread, e) : e;
  }
  c.unrepaired = c.unrepaired ? bkl_sys::merge_edits(*c.unrepaired, e) : e;
}

void refresh(SiteCache& c, const bkl_sys::TextStorage& st) {
  // Inside an edit the storage has not reported its changes yet: only a whole reading is sure.
  if (!c.valid || st.editing_level() > 0) {
    read_all(c, st);
    if (st.editing_level() > 0) c.valid = false;
  } else if (c.unread) {
    read_edited(c, st);
  }
}

size_t count(const SiteCache& c) { return c.kept.size(); }

bool tiles_lines(SiteCache& c, const bkl_sys::TextStorage& st) {
  refresh(c, st);
  return c.seams == 0;
}

const model::NtvBlock& block(const SiteCache& c, size_t k) { return c.kept.stored(k).site.block; }
const std::optional<std::string>& source(const SiteCache& c, size_t k) { return c.kept.stored(k).site.src; }

bkl_sys::Range place(const SiteCache& c, size_t k) {
  const NtvSite& s = c.kept.stored(k).site;
  const size_t step = c.kept.stepped(k) ? c.kept.step().text : 0;
  return bkl_sys::Range{s.start + step, s.end - s.start};
}

size_t first_ending_from(const SiteCache& c, size_t p) {
  size_t lo = 0;
  for (size_t n = count(c); n > 0;) {
    const size_t half = n / 2;
    if (end_of(c, lo + half) < p) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

std::vector<model::NtvSite> sites(SiteCache& c, const bkl_sys::TextStorage& st) {
  refresh(c, st);
  std::vector<NtvSite> out;
  out.reserve(count(c));
  for (size_t k = 0; k < count(c); ++k) out.push_back(c.kept[k].site);
  return out;
}

size_t past_item_marker(SiteCache& c, const bkl_sys::TextStorage& st, size_t p) {
  refresh(c, st);
  const size_t k = first_ending_from(c, p);
  if (k >= count(c)) return p;
  const bkl_sys::Range at = place(c, k);
  const model::NtvBlock& b = block(c, k);
  if (p < at.location || (!b.para.is<model::NtvPara::Bullet>() && !b.para.is<model::NtvPara::Ordered>())) return p;
  return std::max(p, at.location + model::leading_marker_len(b));
}

bkl_core::SharedText markdown(SiteCache& c, const bkl_sys::TextStorage& st) {
  refresh(c, st);
  if (!c.joined_ok) {
    std::string all;
    for (size_t k = 0; k < count(c); ++k) {
      set_md_start(c, k, all.size());
      all += piece(c, k);
      all += '\n';
    }
    c.joined_len = all.size();
    // The pieces joined by line feeds: the last one's line feed is not the note's.
    if (!all.empty()) all.pop_back();
    c.joined = bkl_core::SharedText(std::move(all));
    c.joined_ok = true;
    c.unjoined.reset();
  } else if (c.unjoined) {
    // Only the pieces of the sites read since the last join are written: in place of the bytes
    // the sites they replaced stood for, the sites after them moving by the difference. The text
    // handed out before stays as it was, so the new one is built beside it in one pass.
    const SiteCache::Unjoined u = *c.unjoined;
    c.unjoined.reset();
    std::string fresh;
    for (size_t k = u.first; k < u.last; ++k) {
      set_md_start(c, k, u.from + fresh.size());
      fresh += piece(c, k);
      fresh += '\n';
    }
    const std::string& old = c.joined.str();
    std::string all;
    all.reserve(u.from + fresh.size() + (c.joined_len - u.to));
    all.append(old, 0, u.from);
    all += fresh;
    // The old text lacks its last line feed: the bytes after `to` are its own and that one.
    if (u.to < c.joined_len) {
      all.append(old, u.to);
      all += '\n';
    }
    c.kept.shift(u.last, KeptSteps::Step{0, fresh.size() - (u.to - u.from)});
    c.joined_len = all.size();
    if (!all.empty()) all.pop_back();
    c.joined = bkl_core::SharedText(std::move(all));
  }
  return c.joined;
}

std::optional<bkl_sys::Range> take_unrepaired(SiteCache& c, const bkl_sys::TextStorage& st) {
  if (!c.unrepaired) return std::nullopt;
  const bkl_sys::EditInfo e = *c.unrepaired;
  c.unrepaired.reset();
  const std::u16string& text = st.string();
  if (e.mask & bkl_sys::EDITED_DOCUMENT) return bkl_sys::Range{0, text.size()};
  const size_t a = line_start(text, e.edited_range.location);
  const size_t b = line_end(text, std::min(e.edited_range.end(), text.size()));
  return bkl_sys::Range{a, b - a};
}

}  // namespace bkl_platform_mac::ntv::session::site_cache
