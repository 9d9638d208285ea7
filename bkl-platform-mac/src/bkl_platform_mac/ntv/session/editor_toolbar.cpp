// Toolbar commands: undo and redo, the typing style at a caret, and block transforms written back
// into the text view as one undoable replacement of the whole text.
#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"

namespace bkl_platform_mac::ntv::session {

namespace {

bool is_style_cmd(std::string_view cmd) {
  return cmd == "bold" || cmd == "italic" || cmd == "strikeThrough" || cmd == "code";
}

void invert(bkl_core::minimd::MdStyle& style, std::string_view cmd) {
  if (cmd == "bold") style.bold = !style.bold;
  if (cmd == "italic") style.italic = !style.italic;
  if (cmd == "strikeThrough") style.strike = !style.strike;
  if (cmd == "code") style.code = !style.code;
}

// Inline styles have no Markdown inside a code block: toggling one there would write its markers
// into the code itself.
bool touches_code(const std::vector<model::NtvBlock>& doc, size_t s, size_t e) {
  const auto starts = model::transform::block_starts(doc);
  for (size_t i = 0; i < doc.size(); ++i) {
    const size_t bs = starts[i];
    const size_t be = bs + model::block_len(doc[i]);
    const bool inside = s == e ? (bs <= s && s <= be) : (bs < e && s < be) || (bs == be && s <= bs && bs < e);
    if (inside && doc[i].para.is<model::NtvPara::Code>()) return true;
  }
  return false;
}

// One flag of every segment: "[1,0]".
template <class F>
std::string segment_flags(const std::vector<model::NtvSeg>& segs, F on) {
  std::string out = "[";
  for (size_t i = 0; i < segs.size(); ++i) out += fmt::format("{}{}", i ? "," : "", on(segs[i]) ? 1 : 0);
  return out + "]";
}

// The toolbar command's reading of the text: each block where the view has it and where the
// blocks' own lengths put it, and what the transform made of the selection. A command that hit
// the wrong block shows here as a site and a computed start that differ.
void toolbar_diag(std::string_view id, std::string_view cmd, size_t s, size_t n, const bkl_sys::TextStorage& st,
                  const std::optional<model::transform::ToolbarResult>& result) {
  const std::vector<model::NtvSite> sites = model::sites::runs_to_sites(attr::read_runs(st.attributed()));
  const std::vector<model::NtvBlock> blocks = model::sites::site_blocks(sites);
  const std::vector<size_t> starts = model::transform::block_starts(blocks);
  std::string records, hits;
  for (size_t i = 0; i < sites.size() && i < starts.size(); ++i) {
    const model::NtvBlock& b = sites[i].block;
    const std::string kind = model::debug_text(b.para);
    const std::u16string_view first = b.spans.empty() ? std::u16string_view() : std::u16string_view(b.spans[0].text);
    records += fmt::format("{}{{i:{},site:{},calc:{},end:{},p:{},spans:{},head:{},semS:{},visS:{}}}", i ? "," : "", i,
                           sites[i].start, starts[i], sites[i].end, kind.substr(0, kind.find_first_of("( ")),
                           b.spans.size(), diag_shown(first.substr(0, 6)),
                           segment_flags(b.spans, [](const model::NtvSeg& g) { return g.style.strike; }),
                           segment_flags(b.spans, [](const model::NtvSeg& g) { return g.strike_shown; }));
    hits += fmt::format("{}{}", i ? "," : "", starts[i]);
  }
  const size_t at = blocks.empty() ? 0 : model::transform::locate(blocks, s).first;
  const bool strike = !blocks.empty() && model::transform::dominant_sem(blocks, s).strike;
  bkl_core::trace::asked("[ntv][tb-diag] {} {} sel=({},{}) dom=(b{},strike:{}) blocks=[{}]\n", id, cmd, s, n, at, strike,
                         records);
  const std::string transform =
      result ? fmt::format("Some(sel={},{})", result->sel_start, result->sel_len) : std::string("None");
  bkl_core::trace::asked("[ntv][tb-diag] {} {} transform={} hits=[{}] sel2=({},{})\n", id, cmd, transform, hits, s,
                         s + n);
}

}  // namespace

EditorStatus EditorSession::toolbar_cmd(std::string_view cmd) {
  tsm_diag_mark("tb-enter");
  if (!core.state.is_editing()) return std::unexpected(EditorError::not_editing());
  commit_marked();

  if (cmd == "undo" || cmd == "redo") {
    undo_dispatch_arm(cmd == "redo", "ntv-toolbar");
    bkl_core::trace::print("[ntv] tb {} {}\n", cmd, id);
    return {};
  }

  ensure_marks();
  rerender_split_lines();
  const bkl_sys::Range sel = text_view->selected_range();
  const size_t s = sel.location;
  const size_t n = sel.length;

  if (is_style_cmd(cmd) && n == 0) {
    const bkl_sys::Attributes& typing = text_view->typing_attributes();
    const std::optional<std::string> para_tok = render::typing_token(typing, render::ATTR_PARA);
    const std::optional<std::string> style_tok = render::typing_token(typing, render::ATTR_STYLE);
    const model::NtvPara kind = model::tokens::para_from_token(para_tok ? std::optional<std::string_view>(*para_tok) : std::nullopt);
    if (kind.is<model::NtvPara::Code>()) return {};
    auto style = model::tokens::md_from_token(style_tok ? std::optional<std::string_view>(*style_tok) : std::nullopt);
    invert(style, cmd);
    text_view->set_typing_attributes(attr::sem_typing_attrs(theme, kit.env, kind, style));
    bkl_core::trace::print("[ntv] tb {} {} typing\n", cmd, id);
    return {};
  }

  const std::vector<model::NtvBlock> doc = attr::storage_blocks(text_view->storage());
  if (is_style_cmd(cmd) && touches_code(doc, s, s + n)) return {};
  auto result = model::transform::toolbar_transform(doc, s, s + n, cmd);
  if (toolbar_diag_on()) toolbar_diag(id, cmd, s, n, text_view->storage(), result);
  if (!result) return {};

  const attr::Rendered r = attr::render_blocks(id, result->blocks, theme, kit.env);
  bkl_sys::TextStorage& st = text_view->storage();
  if (!text_view->should_change_text(bkl_sys::Range{0, st.length()}, nullptr)) return {};
  st.begin_editing();
  st.replace(bkl_sys::Range{0, st.length()}, r.text);
  st.end_editing();
  text_view->did_change_text();
  check_ranges = r.task_ranges;
  text_view->set_selected_range(bkl_sys::Range{result->sel_start, result->sel_len});
  // An empty line has no character to carry its kind: what is typed on it takes the kind the
  // command gave the line (a heading on the empty last line), not that of the line above.
  if (result->sel_len == 0 && !result->blocks.empty()) {
    const size_t at = model::transform::locate(result->blocks, result->sel_start).first;
    const model::NtvBlock& block = result->blocks[at];
    if (model::block_len(block) == 0) {
      text_view->set_typing_attributes(attr::sem_typing_attrs(
          theme, kit.env, block.para, model::transform::dominant_sem(result->blocks, result->sel_start)));
    }
  }
  if (strike_dump_on()) {
    strike_dump_attrs(st, id, "post-replace");
    strike_dump_at = now() + std::chrono::milliseconds(200);
  }
  bkl_core::trace::print("[ntv] tb {} {}\n", cmd, id);
  return {};
}

}  // namespace bkl_platform_mac::ntv::session
