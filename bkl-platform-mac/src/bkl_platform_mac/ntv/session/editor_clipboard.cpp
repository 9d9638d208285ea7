// Copy and paste inside the editor: the part of the text a selection takes, as Markdown for every
// program and as a piece for our own pastes, and the insertion of pasted pieces and Markdown.
#include <algorithm>
#include <cstddef>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/model/geom.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"
#include "bkl_platform_mac/ntv/session/site_cache.hpp"
#include "bkl_sys/pasteboard.hpp"

namespace bkl_platform_mac::ntv::session {

namespace {

using model::NtvBlock;
using model::NtvPara;
using model::fragment::Fragment;

bool is_list_item(const NtvPara& p) { return p.is<NtvPara::Bullet>() || p.is<NtvPara::Ordered>(); }

// The part [from, to) of a block (in its own units), as a block of its own. The kind stays only
// when the part starts at the block's start; otherwise it is body text.
NtvBlock cut_block(const NtvBlock& b, size_t from, size_t to) {
  std::vector<model::NtvSeg> content;
  size_t off = 0;
  for (const auto& seg : b.spans) {
    const size_t len = seg.text.size();
    const size_t a = std::max(from, off);
    const size_t e = std::min(to, off + len);
    if (!seg.marker && a < e) {
      model::NtvSeg piece = seg;
      // Cut at whole characters: a cut inside a surrogate pair never leaves half of it.
      piece.text = model::transform::split_utf16(model::transform::split_utf16(seg.text, e - off).first, a - off).second;
      content.push_back(std::move(piece));
    }
    off += len;
  }
  if (from == 0 && to >= model::block_len(b)) return b;
  // A part holding none of an item's text, only its marker, is the line break the selection took
  // with it: copied, the marker's characters would paste as a stray item.
  const NtvPara para = from == 0 && !content.empty() ? b.para : NtvPara{};
  return NtvBlock{model::blocks::project_segs(para, model::content_spans(content)), para};
}

// Pasted Markdown as blocks, its line breaks kept: a blank line (outside a fence), a line feed
// at its start or at its end is an empty line, as copy wrote it, where a note's reader would
// drop it.
std::vector<NtvBlock> fragment_blocks(std::string_view md) {
  std::vector<NtvBlock> out;
  std::string chunk;
  bool in_fence = false;
  const auto flush = [&] {
    if (chunk.empty()) return;
    for (NtvBlock& b : model::blocks::blocks(chunk)) out.push_back(std::move(b));
    chunk.clear();
  };
  size_t start = 0;
  for (;;) {
    const size_t nl = md.find('\n', start);
    std::string_view line = md.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("```")) in_fence = !in_fence;
    if (!in_fence && line.find_first_not_of(" \t") == std::string_view::npos && !line.starts_with("```")) {
      flush();
      out.push_back(NtvBlock{{}, NtvPara{}});
    } else {
      chunk.append(line);
      chunk.push_back('\n');
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  flush();
  return out;
}

bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

// The block with the white space at the ends of its bold, italic and struck runs taken out of
// those runs: other Markdown readers take "** one**" for asterisks and text, " **one**" for bold.
// Code keeps its spaces, which are part of the code.
NtvBlock spaces_outside_styles(const NtvBlock& b) {
  std::vector<model::MdSpan> out;
  for (model::MdSpan sp : model::joined_spans(model::content_spans(b))) {
    if (sp.style.code || !(sp.style.bold || sp.style.italic || sp.style.strike)) {
      out.push_back(std::move(sp));
      continue;
    }
    std::u16string t = bkl_core::utf8::to_utf16(sp.text);
    size_t a = 0, e = t.size();
    while (a < e && is_space(t[a])) ++a;
    while (e > a && is_space(t[e - 1])) --e;
    if (a == e) {
      out.push_back(model::MdSpan{sp.text, model::MdStyle{}});
      continue;
    }
    if (a > 0) out.push_back(model::MdSpan{bkl_core::utf8::from_utf16(t.substr(0, a)), model::MdStyle{}});
    out.push_back(model::MdSpan{bkl_core::utf8::from_utf16(t.substr(a, e - a)), sp.style});
    if (e < t.size()) out.push_back(model::MdSpan{bkl_core::utf8::from_utf16(t.substr(e)), model::MdStyle{}});
  }
  return NtvBlock{model::blocks::project_segs(b.para, out), b.para};
}

// A line of text as other Markdown readers show it: its inline Markdown, and where that would
// start another kind of line (a part cut from inside a line, "* b"), its first mark of
// punctuation escaped, as those readers write a character that is text.
std::string text_line_for_others(const NtvBlock& b) {
  std::string line = model::serialize::ser_inline(spaces_outside_styles(b).spans);
  const std::vector<NtvBlock> read = model::blocks::blocks(line);
  const bool other_kind = read.size() > 1 || (read.size() == 1 && !read.front().para.is<NtvPara::Body>());
  if (!other_kind) return line;
  const size_t p = line.find_first_of("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  if (p != std::string::npos) line.insert(line.begin() + static_cast<std::ptrdiff_t>(p), '\\');
  return line;
}

// The Markdown of a piece: a part that starts where its line starts is written in the form of
// the file's line it came from (a nested item keeps its indentation). For other programs, lines
// of text are written as other Markdown readers show them, and every style ends at its text.
std::string piece_md(const Fragment& f, bool for_others = false) {
  std::string out;
  for (size_t i = 0; i < f.blocks.size(); ++i) {
    if (i) out += '\n';
    if (for_others && f.blocks[i].para.is<NtvPara::Body>()) {
      out += text_line_for_others(f.blocks[i]);
      continue;
    }
    const NtvBlock spaced = for_others ? spaces_outside_styles(f.blocks[i]) : f.blocks[i];
    const bool respaced = model::content_spans(spaced) != model::content_spans(f.blocks[i]);
    std::string line = model::serialize::serialize_md({respaced ? spaced : f.blocks[i]});
    if (!respaced && i < f.src.size() && f.src[i]) {
      if (model::blocks::reads_as(*f.src[i], f.blocks[i])) {
        line = *f.src[i];
      } else if (auto in_form = model::blocks::in_line_form(*f.src[i], f.blocks[i], line)) {
        line = std::move(*in_form);
      }
    }
    out += line;
  }
  return out;
}

}  // namespace

std::optional<Fragment> EditorSession::selection_fragment() const {
  const bkl_sys::Range sel = text_view->selected_range();
  // A caret selects nothing, so copy and cut must not put a paragraph on the pasteboard.
  if (sel.length == 0) return std::nullopt;
  const size_t s = sel.location;
  const size_t e = sel.end();
  Fragment f;
  std::optional<NtvPara> last_kind;
  const bkl_sys::TextStorage& st = text_view->storage();
  for (const auto& site : render::storage_sites(st)) {
    // A line the selection starts at the end of, or ends at the start of, gives an empty part:
    // the line break the selection took, copied as one. Text beside a rule or an image is a
    // block of its own in the same line, with no line break between them.
    const bool break_before = site.end == s && s < e && s < st.length() && st.character_at(s) == u'\n';
    const bool break_after = site.start == e && s < e && e > 0 && st.character_at(e - 1) == u'\n';
    if (!(site.start < e && s < site.end) && !(site.start == site.end && s <= site.start && site.start < e) &&
        !break_before && !break_after) {
      continue;
    }
    const size_t from = s > site.start ? s - site.start : 0;
    const size_t to = std::min(e, site.end) - site.start;
    NtvBlock part = cut_block(site.block, from, to);
    // A part that starts where its line starts keeps the file's line that line was read from:
    // pasted back, the line is written as the file had it.
    const bool at_start = from == 0 && part.para == site.block.para;
    f.src.push_back(at_start ? site.src : std::nullopt);
    // The selection ends before any of this line's text: the line break before it leads to a
    // line of this kind, which the part (empty, its marker left out) cannot say. An empty line of
    // text is said too: pasted at a list item, the break would otherwise go on as the next item.
    const bool only_break = from == 0 && model::content_spans(part).empty() && (part != site.block || site.start == site.end);
    last_kind = only_break ? std::optional<NtvPara>(site.block.para) : std::nullopt;
    f.blocks.push_back(std::move(part));
  }
  if (f.blocks.size() > 1 && last_kind && !last_kind->is<NtvPara::Code>() && !last_kind->is<NtvPara::Rule>() &&
      !last_kind->is<NtvPara::Image>()) {
    f.next = last_kind;
  }
  return f;
}

std::optional<std::string> EditorSession::selection_md() const {
  const std::optional<Fragment> f = selection_fragment();
  if (!f) return std::nullopt;
  return piece_md(*f);
}

void EditorSession::clipboard_md_output(const std::string& markdown, const std::optional<Fragment>& piece) {
  bkl_sys::Pasteboard* pb = kit.pasteboard;
  if (pb == nullptr) return;
  // Types another owner left behind must not travel with our Markdown; the rich copy the text
  // view has just written stays beside it.
  const std::shared_ptr<const bkl_sys::AttributedString> rich = pb->rich_text();
  pb->clear_contents();
  if (rich) pb->set_rich_text(*rich);
  pb->set_string(piece ? piece_md(*piece, true) : markdown, bkl_sys::PASTEBOARD_TYPE_STRING);
  pb->set_string(markdown, "com.corvalt.bkl.md");
  pb->set_string(id, "com.corvalt.bkl.md.src");
  if (piece) pb->set_string(model::fragment::encode(*piece), model::fragment::CLIPBOARD_TYPE);
}

void EditorSession::insert_md_fragment(const std::string& markdown) { insert_fragment(Fragment{fragment_blocks(markdown), {}, {}}); }

void EditorSession::insert_fragment(const Fragment& piece) {
  const std::vector<NtvBlock>& bl = piece.blocks;
  // A caret inside an item's marker pastes where the item's text starts: the marker is no text,
  // and a piece put inside it would split it into characters the sticker shows and the file
  // cannot hold.
  if (const bkl_sys::Range sel = text_view->selected_range(); sel.length == 0 && !caret_at_line_start()) {
    const size_t past = site_cache::past_item_marker(*site_memo, text_view->storage(), sel.location);
    if (past != sel.location) text_view->set_selected_range(bkl_sys::Range{past, 0});
  }
  const bool kind_first = !bl.empty() && !bl.front().para.is<NtvPara::Body>();
  // An empty item the caret is in (what a cut of a whole item leaves) takes a pasted line of
  // a kind in its place, as a line typed there would be.
  const std::optional<bkl_sys::Range> empty_item = kind_first ? empty_item_at_caret() : std::nullopt;
  if (empty_item) text_view->set_selected_range(*empty_item);
  // A line's kind is that of its first characters: a list item, task or heading pasted after
  // text would show its marker while the note lost it. Such a block starts a line of its own,
  // in the same undo step as the paste.
  const bool own_line = kind_first && !empty_item && !caret_at_line_start();
  // Markdown that ends in a line break splits a list item the way Return does: the rest of the
  // line goes on as the next item. A piece that says what line followed its break gives the rest
  // that line's kind, its number included.
  const bool splits = bl.size() > 1 && bl.back().para.is<NtvPara::Body>() && bl.back().spans.empty();
  std::optional<std::string> item = splits ? list_token_at_caret() : std::nullopt;
  // The line after the break is of the piece's next kind only where the piece was taken: pasted
  // back there, it gives the line back; anywhere else the target line's rest keeps its own kind.
  const bool in_place = piece_origin && piece_origin->piece == piece &&
                        piece_origin->selection == text_view->selected_range() &&
                        piece_origin->length == text_view->storage().length();
  const std::optional<NtvPara> next = splits && in_place ? piece.next : std::nullopt;
  if (next) item.reset();
  // Away from its place, the line after a piece's break is of the target line's kind: a list
  // item's goes on as its next item, as after Return there, even when nothing follows the caret.
  std::optional<NtvPara> next_item;
  if (splits && piece.next && !next && item) {
    next_item = model::geom::continued_para(std::optional<std::string_view>(*item), std::nullopt);
  }
  const bool rest_of_target = splits && piece.next && !next && !item;
  const NtvPara target_kind = rest_of_target ? kind_at_caret_line() : NtvPara{};
  bkl_sys::UndoManager* um = own_line || item || next ? text_view->undo_manager() : nullptr;
  if (um) um->begin_group();
  if (own_line) insert_plain(u"\n");
  const attr::Rendered r = attr::render_blocks(id, bl, theme, kit.env);
  text_view->insert_text(r.text);
  text_view->did_change_text();
  // Each whole line keeps the file's line it was taken from, as it had where it was.
  const size_t end = text_view->selected_range().location;
  if (end >= r.text.length()) {
    bkl_sys::TextStorage& st = text_view->storage();
    size_t at = end - r.text.length();
    for (size_t i = 0; i < bl.size() && at <= end; ++i) {
      const size_t len = model::block_len(bl[i]);
      if (i < piece.src.size() && piece.src[i] && len > 0 && at + len <= end) {
        st.begin_editing();
        st.add_attribute(bkl_sys::Range{at, len}, model::tokens::ATTR_SRC, *piece.src[i]);
        st.end_editing();
      }
      at += len + 1;
    }
  }
  if (item) continue_item_after_break(*item);
  if (next) line_after_break_as(*next);
  if (next_item) line_after_break_as(*next_item);
  // The piece's line break was pasted, not typed: the line after it is not continued as an item.
  if (splits && piece.next) clip_caret = text_view->selected_range().location;
  // Empty, the rest of the target line has no characters to hold its kind: text typed there
  // takes it (it took the kind of the piece's line before the break).
  if (rest_of_target && caret_at_line_start()) {
    const size_t t = text_view->selected_range().location;
    const bkl_sys::TextStorage& st = text_view->storage();
    if (t >= st.length() || st.character_at(t) == u'\n') {
      text_view->set_typing_attributes(attr::sem_typing_attrs(theme, kit.env, target_kind, model::MdStyle{}));
    }
  }
  if (um) um->end_group();
}

NtvPara EditorSession::kind_at_caret_line() const {
  const bkl_sys::TextStorage& st = text_view->storage();
  size_t ls = std::min(text_view->selected_range().location, st.length());
  while (ls > 0 && st.character_at(ls - 1) != u'\n') --ls;
  if (ls >= st.length() || st.character_at(ls) == u'\n') return NtvPara{};
  const std::optional<std::string> token = render::para_token_at(st, ls);
  return model::tokens::para_from_token(token ? std::optional<std::string_view>(*token) : std::nullopt);
}

std::optional<bkl_sys::Range> EditorSession::empty_item_at_caret() const {
  const bkl_sys::Range sel = text_view->selected_range();
  if (sel.length != 0) return std::nullopt;
  for (const auto& site : render::storage_sites(text_view->storage())) {
    if (site.start > sel.location) break;
    const bool at_item = site.end == sel.location || site.start == sel.location;
    if (!at_item || !is_list_item(site.block.para) || !model::content_spans(site.block).empty()) continue;
    return bkl_sys::Range{site.start, site.end - site.start};
  }
  return std::nullopt;
}

std::optional<std::string> EditorSession::list_token_at_caret() const {
  const bkl_sys::TextStorage& st = text_view->storage();
  size_t ls = std::min(text_view->selected_range().location, st.length());
  while (ls > 0 && st.character_at(ls - 1) != u'\n') --ls;
  if (ls >= st.length() || st.character_at(ls) == u'\n') return std::nullopt;
  std::optional<std::string> token = render::para_token_at(st, ls);
  if (!token || !is_list_item(model::tokens::para_from_token(std::optional<std::string_view>(*token)))) return std::nullopt;
  return token;
}

void EditorSession::continue_item_after_break(const std::string& token) {
  const size_t t = text_view->selected_range().location;
  const bkl_sys::TextStorage& st = text_view->storage();
  if (t == 0 || t >= st.length() || st.character_at(t - 1) != u'\n' || st.character_at(t) == u'\n') return;
  if (st.attributed().attribute(model::tokens::ATTR_MARKER, t)) return;
  const NtvPara kind = model::geom::continued_para(std::optional<std::string_view>(token), std::nullopt);
  const size_t n = splice_marker_piece(NtvBlock{model::blocks::project_segs(kind, {}), kind}, t, 0);
  text_view->set_selected_range(bkl_sys::Range{t + n, 0});
}

void EditorSession::line_after_break_as(const NtvPara& kind) {
  const size_t t = text_view->selected_range().location;
  const bkl_sys::TextStorage& st = text_view->storage();
  if (t == 0 || t > st.length() || st.character_at(t - 1) != u'\n') return;
  size_t le = t;
  while (le < st.length() && st.character_at(le) != u'\n') ++le;
  std::optional<model::NtvSite> rest;
  for (auto& site : render::storage_sites(st)) {
    if (site.start == t) rest = std::move(site);
  }
  const std::vector<model::MdSpan> content = rest ? model::content_spans(rest->block) : std::vector<model::MdSpan>{};
  // An empty line of text has no kind to show; an empty item shows its marker.
  if (content.empty() && !is_list_item(kind)) return;
  const NtvBlock line{model::blocks::project_segs(kind, content), kind};
  if (rest && rest->block == line) return;
  const size_t n = splice_marker_piece(line, t, le - t);
  // The line keeps the file's line it was read from: pasted back, it is written as it was.
  if (rest && rest->src && n > 0) {
    bkl_sys::TextStorage& ms = text_view->storage();
    ms.begin_editing();
    ms.add_attribute(bkl_sys::Range{t, n}, model::tokens::ATTR_SRC, *rest->src);
    ms.end_editing();
  }
  text_view->set_selected_range(bkl_sys::Range{t + model::leading_marker_len(line), 0});
}

std::optional<NtvPara> EditorSession::kind_kept_by_cut() const {
  const bkl_sys::Range sel = text_view->selected_range();
  if (sel.length == 0) return std::nullopt;
  const std::vector<model::NtvSite> sites = render::storage_sites(text_view->storage());
  for (size_t k = 0; k + 1 < sites.size(); ++k) {
    const model::NtvSite& a = sites[k];
    if (a.start != sel.location) continue;
    if (model::leading_marker_len(a.block) > 0) return std::nullopt;
    // The later line the selection ends in, past its line's start.
    for (size_t j = k + 1; j < sites.size() && sites[j].start < sel.end(); ++j) {
      const model::NtvSite& b = sites[j];
      if (sel.end() < b.end || (sel.end() == b.end && j + 1 == sites.size())) {
        if (model::leading_marker_len(b.block) == 0 || b.block.para == a.block.para) return std::nullopt;
        return a.block.para;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void EditorSession::line_at_caret_as(const NtvPara& kind) {
  const size_t t = text_view->selected_range().location;
  for (auto& site : render::storage_sites(text_view->storage())) {
    if (site.start != t) continue;
    // Only the text is left there: the marker went with the cut.
    if (site.block.para == kind || model::leading_marker_len(site.block) > 0) return;
    const std::vector<model::MdSpan> content = model::content_spans(site.block);
    if (content.empty()) return;
    site.block = NtvBlock{model::blocks::project_segs(kind, content), kind};
    retag_line(site);
    text_view->set_selected_range(bkl_sys::Range{t, 0});
    return;
  }
}

}  // namespace bkl_platform_mac::ntv::session
