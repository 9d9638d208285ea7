#include "bkl_platform_mac/ntv/session/site_cache.hpp"

#include <algorithm>
#include <iterator>

#include "bkl_platform_mac/ntv/attr/storage.hpp"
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

void read_all(SiteCache& c, const bkl_sys::TextStorage& st) {
  c.sites = model::sites::runs_to_sites(attr::read_runs(st.attributed()));
  c.md.assign(c.sites.size(), std::nullopt);
  c.valid = true;
  c.unread.reset();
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
  // line has no kind of its own (it continues code above it), so the window reaches past the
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
    first = static_cast<size_t>(
        std::lower_bound(c.sites.begin(), c.sites.end(), ws, [](const NtvSite& s, size_t p) { return s.end < p; }) -
        c.sites.begin());
    // Past the last kept site: the empty lines there made no sites, and may now stand before
    // text, so the window starts after the last site.
    if (first == c.sites.size() && ws > 0) {
      const size_t from = c.sites.empty() ? 0 : line_start(text, c.sites.back().start);
      if (from < ws) {
        ws = from;
        continue;
      }
    }
    last = first;
    while (last < c.sites.size() && c.sites[last].start <= old_we) ++last;
    size_t nws = ws;
    size_t nwe = we;
    if (first < last) {
      nws = line_start(text, std::min(ws, c.sites[first].start));
      const size_t tail = c.sites[last - 1].end;
      nwe = line_end(text, tail > old_edit_end ? std::max(we, new_of(tail)) : we);
    }
    while (nwe < len && line_start(text, nwe) == nwe) nwe = line_end(text, nwe + 1);
    // No site after the window: what follows is empty lines, which a whole reading drops.
    if (last == c.sites.size()) nwe = len;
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
  for (size_t k = last; k < c.sites.size(); ++k) {
    c.sites[k].start = new_of(c.sites[k].start);
    c.sites[k].end = new_of(c.sites[k].end);
  }
  // Most keystrokes keep the number of sites: those are assigned in place, the rest inserted or
  // erased, so the sites after the window move only when lines come or go.
  const size_t old_n = last - first;
  const size_t same = std::min(old_n, fresh.size());
  for (size_t k = 0; k < same; ++k) {
    c.sites[first + k] = std::move(fresh[k]);
    c.md[first + k].reset();
  }
  const auto at = [&](size_t k) { return static_cast<std::ptrdiff_t>(k); };
  if (fresh.size() > old_n) {
    c.sites.insert(c.sites.begin() + at(first + same), std::make_move_iterator(fresh.begin() + at(same)),
                   std::make_move_iterator(fresh.end()));
    c.md.insert(c.md.begin() + at(first + same), fresh.size() - same, std::nullopt);
  } else if (old_n > fresh.size()) {
    c.sites.erase(c.sites.begin() + at(first + same), c.sites.begin() + at(last));
    c.md.erase(c.md.begin() + at(first + same), c.md.begin() + at(last));
  }
  if (we == len) {
    model::sites::trim_trailing_empty(c.sites);
    c.md.resize(c.sites.size());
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

const std::vector<model::NtvSite>& sites(SiteCache& c, const bkl_sys::TextStorage& st) {
  // Inside an edit the storage has not reported its changes yet: only a whole reading is sure.
  if (!c.valid || st.editing_level() > 0) {
    read_all(c, st);
    if (st.editing_level() > 0) c.valid = false;
  } else if (c.unread) {
    read_edited(c, st);
  }
  return c.sites;
}

std::string markdown(SiteCache& c, const bkl_sys::TextStorage& st) {
  const std::vector<NtvSite>& all = sites(c, st);
  size_t total = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    if (!c.md[k]) c.md[k] = model::serialize::serialize_md({all[k].block});
    total += c.md[k]->size() + 1;
  }
  std::string out;
  out.reserve(total);
  for (size_t k = 0; k < all.size(); ++k) {
    if (k) out += '\n';
    out += *c.md[k];
  }
  return out;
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
