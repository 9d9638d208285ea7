// Editing operations outside plain typing: the repairs the pump runs after each change, plain and
// image insertions, arrows, backspace, undo and the task flip. Copy and paste of the editor's own
// pieces are in editor_clipboard.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/model/geom.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"
#include "bkl_platform_mac/ntv/objc_catch.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"
#include "bkl_sys/pasteboard.hpp"

namespace bkl_platform_mac::ntv::session {

namespace {

using model::NtvBlock;
using model::NtvPara;

bool flick_on() {
  const char* v = std::getenv("BKL_NTV_FLICK");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

bool is_list(const NtvPara& p) { return p.is<NtvPara::Bullet>() || p.is<NtvPara::Ordered>(); }

bool has_marker(const NtvBlock& b) {
  for (const auto& s : b.spans) {
    if (s.marker) return true;
  }
  return false;
}

// Whether some character of a whole line carries another line kind than the line shows. A line's
// kind is that of its first characters, so text that came onto a line from another (a line joined
// to it, a block pasted before it) keeps its old kind unseen until what is before it goes: then
// the line turns into that kind, a marker and all.
bool mixed_kinds(const bkl_sys::TextStorage& st, const model::NtvSite& site) {
  const NtvPara& p = site.block.para;
  if (p.is<NtvPara::Code>() || p.is<NtvPara::Rule>() || p.is<NtvPara::Image>() || site.start >= site.end) return false;
  const bool whole = (site.start == 0 || st.character_at(site.start - 1) == u'\n') &&
                     (site.end >= st.length() || st.character_at(site.end) == u'\n');
  if (!whole) return false;
  const std::string token = model::tokens::para_token(p);
  for (size_t i = site.start; i < site.end;) {
    bkl_sys::Range run{};
    const std::optional<bkl_sys::AttrValue> v =
        st.attributed().attribute(model::tokens::ATTR_PARA, i, &run, bkl_sys::Range{site.start, site.end - site.start});
    const std::string* s = v ? std::get_if<std::string>(&*v) : nullptr;
    if (s == nullptr || *s != token) return true;
    i = std::max(i + 1, run.end());
  }
  return false;
}

}  // namespace

void EditorSession::commit_marked() {
  if (!text_view->has_marked_text()) return;
  text_view->unmark_text();
  tsm_diag_mark("commit-marked-fired");
  bkl_core::trace::print("[ntv] commit marked\n");
}

void EditorSession::insert_plain(std::u16string_view text) {
  const bkl_sys::Attributes& typing = text_view->typing_attributes();
  bkl_sys::Attributes attrs;
  for (std::string_view key :
       {bkl_sys::ATTR_FONT, bkl_sys::ATTR_COLOR, bkl_sys::ATTR_PARAGRAPH_STYLE, render::ATTR_PARA}) {
    if (const bkl_sys::AttrValue* v = typing.get(key)) attrs = attrs.with(key, *v);
  }
  text_view->insert_text(bkl_sys::AttributedString(std::u16string(text), attrs));
  text_view->did_change_text();
}

bool EditorSession::caret_at_line_start() const {
  const size_t t = text_view->selected_range().location;
  return t == 0 || text_view->storage().character_at(t - 1) == u'\n';
}

void EditorSession::insert_image_fragment(const std::string& reference) {
  bkl_sys::UndoManager* um = text_view->undo_manager();
  if (um) um->begin_group();
  if (!caret_at_line_start()) insert_plain(u"\n");
  const attr::Rendered r = attr::render_blocks(id, model::blocks::blocks(fmt::format("![]({})", reference)), theme, kit.env);
  text_view->insert_text(r.text);
  text_view->set_typing_attributes(attr::body_typing_attrs(theme, kit.env));
  insert_plain(u"\n");
  if (um) um->end_group();
}

void EditorSession::ensure_marks() {
  const bkl_sys::TextStorage& st = text_view->storage();
  const bkl_sys::Range sel = text_view->selected_range();
  if (sel.length == 0 && sel.location > 0 && !undo_restored && clip_caret != sel.location) {
    const size_t t = sel.location;
    const char16_t prev = st.character_at(t - 1);
    const bool has_next = t < st.length();
    const char16_t next = has_next ? st.character_at(t) : u'\0';
    const std::optional<std::string> at = render::para_token_at(st, t - 1);
    const std::optional<std::string> typing = render::typing_token(text_view->typing_attributes(), render::ATTR_PARA);
    const auto opt = [](const std::optional<std::string>& v) -> std::optional<std::string_view> {
      if (v) return std::string_view(*v);
      return std::nullopt;
    };
    if (model::geom::enter_continue_marker_needed(prev, opt(at), opt(typing), has_next, next)) {
      const NtvPara kind = model::geom::continued_para(opt(at), opt(typing));
      const NtvBlock marker{model::blocks::project_segs(kind, {}), kind};
      const size_t n = splice_marker_piece(marker, t, 0);
      // The new item ends with the feed of the item Return was pressed on: it takes the new
      // item's kind, so that Return at its end goes on from its number, not from the one above.
      feed_of_kind_above(t);
      text_view->set_selected_range(bkl_sys::Range{t + n, 0});
      if (flick_on()) bkl_core::trace::print("[ntv] ensure_marks continue {} @{}\n", id, t);
    }
  }

  // Only lines edited since the last repair can have lost their markers; a replaced text is looked
  // at whole.
  const std::optional<bkl_sys::Range> edited = site_cache::take_unrepaired(*site_memo, text_view->storage());
  if (!edited) return;
  site_cache::SiteCache& kept = *site_memo;
  site_cache::refresh(kept, text_view->storage());
  // The sites that meet the edited lines, found by halving: sites lie in order and do not overlap.
  std::vector<model::NtvSite> touched;
  for (size_t k = site_cache::first_ending_from(kept, edited->location); k < site_cache::count(kept); ++k) {
    const bkl_sys::Range at = site_cache::place(kept, k);
    if (at.location > edited->end()) break;
    touched.push_back(model::NtvSite{site_cache::block(kept, k), at.location, at.end(), site_cache::source(kept, k)});
  }
  for (auto it = touched.rbegin(); it != touched.rend(); ++it) {
    const NtvBlock& b = it->block;
    std::optional<NtvBlock> repl;
    if (is_list(b.para)) {
      repl = model::blocks::typed_markers_as_text(b);
      if (!repl) repl = model::blocks::restore_marker_literal(b);
    }
    // A list item joined to the line before it (BackSpace at its start, Delete at the end of
    // that line) brings its marker into that line's text: shown there, it would stand for
    // nothing the file holds. Text typed between the two markers before this repair ran is
    // looked at after the first repair made it text.
    if (auto inner = model::blocks::without_inner_markers(repl ? *repl : b)) repl = std::move(inner);
    // A list item without its marker gets it back. Keys typed over a selection that took the
    // marker (a triple click on the item) go on after it: the caret in the line stays after the
    // letters already typed, not before them.
    const NtvBlock& now = repl ? *repl : b;
    bool marker_back = false;
    if (is_list(now.para) && !has_marker(now)) {
      repl = NtvBlock{model::blocks::project_segs(now.para, model::content_spans(now)), now.para};
      marker_back = true;
    }
    if (!repl && mixed_kinds(text_view->storage(), *it)) {
      // The whole line takes the kind it shows; its characters stay as they are.
      retag_line(*it);
      feed_of_kind_above(it->start);
      continue;
    }
    if (!repl) continue;
    const bkl_sys::Range caret = text_view->selected_range();
    const size_t n = splice_marker_piece(*repl, it->start, it->end - it->start);
    if (marker_back && caret.length == 0 && caret.location >= it->start && caret.location <= it->end) {
      // The caret keeps its place in the line's text: after the letters before it.
      size_t at = it->start, text_before = 0;
      for (const model::NtvSeg& seg : b.spans) {
        if (caret.location <= at) break;
        const size_t take = std::min(seg.text.size(), caret.location - at);
        if (!seg.marker) text_before += take;
        at += seg.text.size();
      }
      // A caret before any text (a cut that took the marker) stays where it was.
      if (text_before > 0) {
        text_view->set_selected_range(bkl_sys::Range{it->start + model::leading_marker_len(*repl) + text_before, 0});
      }
    }
    // The repaired line is still the file's line it was read from: its text reads the same.
    if (it->src && n > 0) {
      bkl_sys::TextStorage& st = text_view->storage();
      st.begin_editing();
      st.add_attribute(bkl_sys::Range{it->start, n}, model::tokens::ATTR_SRC, *it->src);
      st.end_editing();
    }
    feed_of_kind_above(it->start);
    if (flick_on()) bkl_core::trace::print("[ntv] ensure_marks {} @{}\n", id, it->start);
  }

  split_object_lines();

  // The text view types with the attributes of the character before the caret, so keys typed
  // after a list marker carry the marker's value: read back, an ordinal or a lone "." typed
  // there would count as the marker or what is left of it, shown but never written. Typed text
  // is never a marker: it takes the look of the line's text.
  const bkl_sys::Attributes& typing = text_view->typing_attributes();
  if (typing.get(model::tokens::ATTR_MARKER) != nullptr) {
    const std::optional<std::string> token = render::typing_token(typing, render::ATTR_PARA);
    const NtvPara kind = model::tokens::para_from_token(token ? std::optional<std::string_view>(*token) : std::nullopt);
    text_view->set_typing_attributes(attr::sem_typing_attrs(theme, kit.env, kind, model::MdStyle{}));
  }
}

void EditorSession::split_object_lines() {
  bkl_sys::TextStorage& st = text_view->storage();
  if (site_cache::tiles_lines(*site_memo, st)) return;
  const std::vector<model::NtvSite> sites = site_cache::sites(*site_memo, st);
  const bkl_sys::Range sel = text_view->selected_range();
  size_t caret = sel.location;
  bool moved = false;
  // From the end, so the places of the lines before stay as they were read.
  for (size_t k = sites.size(); k-- > 0;) {
    size_t first = k;
    while (first > 0 && sites[first - 1].end == sites[first].start) --first;
    if (first == k) continue;
    std::vector<NtvBlock> group;
    for (size_t i = first; i <= k; ++i) {
      const NtvBlock& b = sites[i].block;
      const bool object = b.para.is<NtvPara::Rule>() || b.para.is<NtvPara::Image>();
      // The text's own marker, which the reader leaves out beside an object, comes back with it.
      group.push_back(object ? b : NtvBlock{model::blocks::project_segs(b.para, model::content_spans(b)), b.para});
    }
    const attr::Rendered r = attr::render_blocks(id, group, theme, kit.env);
    const size_t from = sites[first].start;
    const size_t to = sites[k].end;
    // A caret inside the line keeps its place in its own block, now on a line of its own.
    if (caret > from && caret <= to) {
      size_t at = from;
      for (size_t i = first; i <= k; ++i) {
        if (caret <= sites[i].end || i == k) {
          caret = at + std::min(caret - sites[i].start, model::block_len(group[i - first]));
          break;
        }
        at += model::block_len(group[i - first]) + 1;
      }
      moved = true;
    } else if (caret > to) {
      caret = caret + r.text.length() - (to - from);
      moved = true;
    }
    st.begin_editing();
    st.replace(bkl_sys::Range{from, to - from}, r.text);
    st.end_editing();
    if (flick_on()) bkl_core::trace::print("[ntv] split object line {} @{}\n", id, from);
    k = first;
  }
  if (moved) text_view->set_selected_range(bkl_sys::Range{caret, 0});
}

void EditorSession::retag_line(const model::NtvSite& site) {
  const attr::Rendered r = attr::render_block(id, site.block, theme, kit.env);
  bkl_sys::TextStorage& st = text_view->storage();
  if (r.text.string() != st.string().substr(site.start, site.end - site.start)) return;
  // Each piece keeps the file's line it was read from: split off again, it is written as it was.
  const bkl_sys::Range line{site.start, site.end - site.start};
  std::vector<std::pair<bkl_sys::Range, bkl_sys::AttrValue>> srcs;
  for (size_t i = site.start; i < site.end;) {
    bkl_sys::Range run{};
    if (auto v = st.attributed().attribute(model::tokens::ATTR_SRC, i, &run, line)) srcs.emplace_back(run, std::move(*v));
    i = std::max(i + 1, run.end());
  }
  st.begin_editing();
  r.text.for_each_run([&](bkl_sys::Range run, const bkl_sys::Attributes& a) {
    st.set_attributes(bkl_sys::Range{site.start + run.location, run.length}, a);
  });
  for (const auto& [run, v] : srcs) st.add_attribute(run, model::tokens::ATTR_SRC, v);
  st.end_editing();
  if (flick_on()) bkl_core::trace::print("[ntv] retag line {} @{}\n", id, site.start);
}

size_t EditorSession::splice_marker_piece(const NtvBlock& block, size_t position, size_t length) {
  const attr::Rendered r = attr::render_block(id, block, theme, kit.env);
  bkl_sys::TextStorage& st = text_view->storage();
  st.begin_editing();
  st.replace(bkl_sys::Range{position, length}, r.text);
  st.end_editing();
  return r.text.length();
}

bool EditorSession::rule_inherit_fix() {
  const size_t t = text_view->selected_range().location;
  const bkl_sys::TextStorage& st = text_view->storage();
  if (t == 0 || t > st.length() || st.character_at(t - 1) != u'\n') return true;
  const bool storage_rule = render::para_token_at(st, t - 1) == std::optional<std::string>("rule");
  const bool typing_rule =
      render::typing_token(text_view->typing_attributes(), render::ATTR_PARA) == std::optional<std::string>("rule");
  if (!storage_rule && !typing_rule) return true;

  const bkl_sys::Attributes attrs = attr::body_typing_attrs(theme, kit.env);
  bkl_sys::UndoManager* um = text_view->undo_manager();
  if (um) um->disable_registration();
  std::optional<bkl_sys::KitException> caught;
  try {
    if (storage_rule) {
      bkl_sys::TextStorage& ms = text_view->storage();
      ms.begin_editing();
      ms.set_attributes(bkl_sys::Range{t - 1, 1}, attrs);
      ms.end_editing();
    }
    if (typing_rule) text_view->set_typing_attributes(attrs);
  } catch (const bkl_sys::KitException& e) {
    caught = e;
  }
  if (um) um->enable_registration();
  if (caught) {
    poison("rule_inherit_fix", &*caught);
    return false;
  }
  bkl_core::trace::print("[ntv] rule-inherit-fix APPLIED @{} storage={} ta={}\n", t - 1, storage_rule, typing_rule);
  return true;
}

void EditorSession::recompute_check_ranges() {
  site_cache::SiteCache& kept = *site_memo;
  site_cache::refresh(kept, text_view->storage());
  std::vector<bkl_sys::Range> out;
  for (size_t k = 0; k < site_cache::count(kept); ++k) {
    const NtvBlock& b = site_cache::block(kept, k);
    const auto* bullet = b.para.as<NtvPara::Bullet>();
    if (bullet == nullptr || !bullet->check || b.spans.empty()) continue;
    out.push_back(bkl_sys::Range{site_cache::place(kept, k).location, b.spans.front().text.size()});
  }
  check_ranges = std::move(out);
  check_ranges_stale = false;
}

const std::vector<bkl_sys::Range>& EditorSession::task_box_ranges() {
  if (check_ranges_stale && text_view && !torn_down) recompute_check_ranges();
  return check_ranges;
}

bool EditorSession::arrow_skip_arm(bool towards_end) {
  const bkl_sys::Range sel = text_view->selected_range();
  if (sel.length != 0) return false;
  const std::u16string& text = text_view->storage().string();
  size_t i = sel.location;
  if (!towards_end && i > 0 && i <= text.size()) {
    // From the start of a list item's text the caret leaves the line: before the marker it
    // could not rest (typed text would go there), so it goes to the end of the line above.
    size_t line = i;
    while (line > 0 && text[line - 1] != u'\n') --line;
    if (line < i && site_cache::past_item_marker(*site_memo, text_view->storage(), line) == i) {
      text_view->set_selected_range(bkl_sys::Range{line > 0 ? line - 1 : i, 0});
      return true;
    }
  }
  if (towards_end) {
    if (i >= text.size() || text[i] != model::OBJECT_CHAR) return false;
    while (i < text.size() && text[i] == model::OBJECT_CHAR) ++i;
  } else {
    if (i == 0 || i > text.size() || text[i - 1] != model::OBJECT_CHAR) return false;
    while (i > 0 && text[i - 1] == model::OBJECT_CHAR) --i;
  }
  text_view->set_selected_range(bkl_sys::Range{i, 0});
  return true;
}

bool EditorSession::rerender_split_lines() {
  // Every BackSpace asks: the kept count answers without a copy of the sites.
  if (site_cache::tiles_lines(*site_memo, text_view->storage())) return false;
  const std::vector<model::NtvSite> sites = site_cache::sites(*site_memo, text_view->storage());
  if (!model::sites::needs_rerender(sites)) return false;
  const std::vector<NtvBlock> doc = model::sites::site_blocks(sites);
  const std::vector<size_t> starts = model::transform::block_starts(doc);
  // A view position inside a site keeps its offset in that block; one between sites (a line
  // feed, a dropped object) goes to the end of the block before it.
  const auto to_model = [&](size_t p) -> size_t {
    size_t out = 0;
    for (size_t i = 0; i < sites.size() && sites[i].start <= p; ++i) {
      out = starts[i] + std::min(p - sites[i].start, model::block_len(doc[i]));
    }
    return out;
  };
  const bkl_sys::Range sel = text_view->selected_range();
  const size_t a = to_model(sel.location);
  const size_t b = std::max(a, to_model(sel.end()));
  const attr::Rendered r = attr::render_blocks(id, doc, theme, kit.env);
  bkl_sys::TextStorage& st = text_view->storage();
  if (!text_view->should_change_text(bkl_sys::Range{0, st.length()}, nullptr)) return false;
  st.begin_editing();
  st.replace(bkl_sys::Range{0, st.length()}, r.text);
  st.end_editing();
  text_view->did_change_text();
  check_ranges = r.task_ranges;
  text_view->set_selected_range(bkl_sys::Range{a, b - a});
  bkl_core::trace::err("[ntv] rerender split lines {}\n", id);
  return true;
}

bool EditorSession::backspace_outdent_arm() {
  ensure_marks();
  rerender_split_lines();
  const bkl_sys::Range sel = text_view->selected_range();
  if (sel.length != 0) return false;
  // The outdent applies only at the end of a list item's marker: the block under the caret says
  // whether, without reading the whole text into blocks at every BackSpace. A caret at the
  // item's very start (put there by the program) counts as at its text: joining the lines there
  // would carry the marker into the line above, where the file cannot hold it.
  site_cache::SiteCache& kept = *site_memo;
  const size_t caret = site_cache::past_item_marker(kept, text_view->storage(), sel.location);
  const size_t under = site_cache::first_ending_from(kept, caret);
  if (under < site_cache::count(kept)) {
    const bkl_sys::Range at = site_cache::place(kept, under);
    const NtvBlock& b = site_cache::block(kept, under);
    if (at.location <= caret && model::block_len(b) == at.length &&
        !model::transform::backspace_outdent({b}, caret - at.location)) {
      return false;
    }
  }
  auto o = model::transform::backspace_outdent(attr::storage_blocks(text_view->storage()), caret);
  if (!o) return false;
  const attr::Rendered r = attr::render_blocks(id, o->blocks, theme, kit.env);
  bkl_sys::TextStorage& st = text_view->storage();
  // The line is body text from its line feed on: that line feed, rendered with the item above,
  // would give text typed on the empty line the item's kind, and the list would go on.
  const bkl_sys::Attributes body = attr::body_typing_attrs(theme, kit.env);
  (void)text_view->should_change_text(bkl_sys::Range{0, st.length()}, nullptr);
  st.begin_editing();
  st.replace(bkl_sys::Range{0, st.length()}, r.text);
  if (o->caret > 0 && o->caret <= st.length()) st.set_attributes(bkl_sys::Range{o->caret - 1, 1}, body);
  st.end_editing();
  text_view->did_change_text();
  text_view->set_selected_range(bkl_sys::Range{o->caret, 0});
  if (o->caret == st.length() || st.character_at(o->caret) == u'\n') text_view->set_typing_attributes(body);
  bkl_core::trace::print("[ntv] bs outdent caret={}\n", o->caret);
  return true;
}

void EditorSession::feed_of_kind_above(size_t line) {
  bkl_sys::TextStorage& st = text_view->storage();
  if (line >= st.length() || (line > 0 && st.character_at(line - 1) != u'\n')) return;
  size_t feed = line;
  while (feed < st.length() && st.character_at(feed) != u'\n') ++feed;
  // An empty line's feed is all it has: its kind is the line's own.
  if (feed >= st.length() || feed == line) return;
  // The line feed that ends a line belongs to it, as the reader writes it, and Return there goes
  // on in its kind. A line joined to the one above (Delete at the end of that line, typing over
  // a selection that held its line break) ends with the feed of the joined line: a task after a
  // numbered item, body text after a bullet, the joined item's number. It takes the kind the
  // line shows, that of its first characters.
  const std::optional<std::string> token = render::para_token_at(st, line);
  const NtvPara kind = model::tokens::para_from_token(render::view_of(token));
  if (!token || kind.is<NtvPara::Code>() || kind.is<NtvPara::Rule>() || kind.is<NtvPara::Image>()) return;
  if (render::para_token_at(st, feed) == token) return;
  std::optional<bkl_sys::AttrValue> style;
  if (const bkl_sys::AttrValue* v = st.attributed().attributes_at(line).get(bkl_sys::ATTR_PARAGRAPH_STYLE)) style = *v;
  const bkl_sys::Range at{feed, 1};
  st.begin_editing();
  st.add_attribute(at, model::tokens::ATTR_PARA, *token);
  if (style) st.add_attribute(at, bkl_sys::ATTR_PARAGRAPH_STYLE, *style);
  st.end_editing();
  if (flick_on()) bkl_core::trace::print("[ntv] feed of kind above {} @{}\n", id, feed);
}

bool EditorSession::delete_join_arm() {
  ensure_marks();
  rerender_split_lines();
  const bkl_sys::Range sel = text_view->selected_range();
  const bkl_sys::TextStorage& st = text_view->storage();
  const size_t t = sel.location;
  if (sel.length != 0 || t >= st.length() || st.character_at(t) != u'\n') return false;
  size_t line = t;
  while (line > 0 && st.character_at(line - 1) != u'\n') --line;
  site_cache::SiteCache& kept = *site_memo;
  bkl_sys::Range gone{};
  const std::optional<std::string> below = render::para_token_at(st, t + 1);
  const bool object_below = below == std::optional<std::string>("rule") || below == std::optional<std::string>("img");
  if (line < t && !object_below && site_cache::past_item_marker(kept, st, line) == t) {
    // An empty item goes with its line break: the line below keeps its kind, its number and its
    // done state (joined to the empty item, it took the item's kind and marker). A rule or an
    // image below goes back to a line of its own after the join, the caret staying in the item.
    gone = bkl_sys::Range{line, t + 1 - line};
  } else if (const size_t text_at = site_cache::past_item_marker(kept, st, t + 1); text_at > t + 1) {
    // The next item's text joins this line, its marker goes: shown in this line's text, the
    // marker would be characters of text ("1. a2. c").
    gone = bkl_sys::Range{t, text_at - t};
  } else {
    return false;
  }
  const bool joined = gone.location == t && line < t;
  text_view->set_selected_range(gone);
  text_view->delete_forward();
  if (joined) feed_of_kind_above(line);
  const size_t caret = site_cache::past_item_marker(kept, text_view->storage(), gone.location);
  text_view->set_selected_range(bkl_sys::Range{caret, 0});
  bkl_core::trace::print("[ntv] delete join {} @{}\n", id, gone.location);
  return true;
}

void EditorSession::undo_dispatch_arm(bool redo, std::string_view site) {
  if (core.state.poisoned()) return;
  bkl_sys::UndoManager* um = text_view->undo_manager();
  if (um == nullptr) return;
  // The text view's own guard, for every path that reaches the undo manager here (keys, toolbar,
  // Edit menu): a composition's text is in the storage but in no undo record, so undoing now
  // would put old text over the wrong places.
  if (text_view->has_marked_text()) return;
  auto r = objc_catch::undo_dispatch_catch(*um, redo);
  if (r) {
    if (live::dirty_has(id)) undo_restored = true;
    return;
  }
  const std::string line =
      fmt::format("[ntv] GUARD-EXC {} undo-dispatch (objc unit catch → poison) {}: {}", site, id, r.error());
  bkl_core::diag_log::say("error", line);
  poison("undo_dispatch", nullptr);
}

EditorStatus EditorSession::flip_local(uint64_t k) {
  if (!core.state.is_editing()) return std::unexpected(EditorError::not_editing());
  ensure_marks();
  bool flipped = false;
  try {
    uint64_t seen = 0;
    for (const auto& site : render::storage_sites(text_view->storage())) {
      if (!site.block.para.is_task()) continue;
      if (seen++ != k) continue;
      if (auto fb = model::blocks::reflip_block(site.block)) {
        const attr::Rendered r = attr::render_block(id, *fb, theme, kit.env);
        const bkl_sys::Range range{site.start, site.end - site.start};
        (void)text_view->should_change_text(range, nullptr);
        bkl_sys::TextStorage& st = text_view->storage();
        st.begin_editing();
        st.replace(range, r.text);
        // The flipped task is still the line of the file it was read from, written in its form.
        if (site.src) st.add_attribute(bkl_sys::Range{site.start, r.text.length()}, model::tokens::ATTR_SRC, *site.src);
        // The line feed that ends the task is of its kind too: Return there goes on with a task
        // in the state the box now shows, not the one it had.
        const size_t feed = site.start + r.text.length();
        if (feed < st.length() && st.character_at(feed) == u'\n') {
          st.add_attribute(bkl_sys::Range{feed, 1}, model::tokens::ATTR_PARA, model::tokens::para_token(fb->para));
        }
        st.end_editing();
        text_view->did_change_text();
        bkl_core::trace::print("[ntv] flip local {} k={} @{}\n", id, k, site.start);
        flipped = true;
      }
      break;
    }
  } catch (const bkl_sys::KitException& e) {
    poison("flip_local", &e);
    return std::unexpected(EditorError::poisoned(state::PoisonReason{state::PoisonReason::ObjcException{"flip_local"}}));
  }
  recompute_check_ranges();
  // A flip is a change of its own: marked pending, the flush below delivers it at once instead of
  // adopting the flipped text as already sent.
  if (flipped && !core.closed) core.mark_dirty(now());
  flush();
  return {};
}

}  // namespace bkl_platform_mac::ntv::session
