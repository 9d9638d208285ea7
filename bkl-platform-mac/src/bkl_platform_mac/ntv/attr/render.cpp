/*
 * Turns a list of blocks into one attributed string for the editor's text view, and records where
 * each task box's character sits. attributed walks the blocks in order and gives each one a
 * paragraph style from paragraph_style. It appends each non-empty segment as a piece carrying the
 * standard attributes (font, colour, background, strikethrough) plus the custom tokens for
 * paragraph kind, inline style, marker and image. The first segment of an image, task or rule line
 * also carries an attachment. render_blocks and render_block set the thread-local asset note
 * through AssetNoteScope before calling attributed, and the typing-attribute helpers build the
 * same attribute sets for text the user types.
 */
#include "bkl_platform_mac/ntv/attr/render.hpp"

#include <algorithm>

#include "bkl_platform_mac/ntv/model/tokens.hpp"

namespace bkl_platform_mac::ntv::attr {

using bkl_sys::Attributes;
using bkl_sys::AttributedString;
using bkl_sys::FontSpec;
using bkl_sys::ParagraphStyle;
using bkl_sys::ParagraphStylePtr;
using bkl_sys::Rgba;
using model::NtvSeg;
namespace tokens = model::tokens;

namespace {

// Only AssetNoteScope writes this slot. Because it is thread_local, renders on different threads
// each see their own note.
thread_local std::optional<std::string> ASSET_NOTE;

// Sets the thread's asset note for one render and restores the value it found.
struct AssetNoteScope {
  // The note found on entry is moved out here, so that the destructor can put it back. With nested
  // scopes each one holds its outer scope's value, and unwinding restores them in reverse order.
  std::optional<std::string> saved;
  explicit AssetNoteScope(std::string_view id) : saved(std::move(ASSET_NOTE)) { ASSET_NOTE = std::string(id); }
  ~AssetNoteScope() { ASSET_NOTE = std::move(saved); }
  // Copying is deleted because two copies would each restore the same saved note when destroyed.
  AssetNoteScope(const AssetNoteScope&) = delete;
  AssetNoteScope& operator=(const AssetNoteScope&) = delete;
};

// Gives the natural line height of the regular body font (weight 0, not oblique) or the mono font
// at that size. paragraph_style subtracts it from a target height to get the extra line spacing.
double line_height(const Env& env, double size, bool mono) {
  if (!env.fonts.line_metrics) return 0;  // no metrics: the target height is all spacing
  return env.fonts.line_metrics(ns_font(FontRequest{size, 0, mono, false}, env)).line_height();
}

// Only the inline-code and code-block background values get a colour; every other value draws no
// background.
std::optional<Rgba> background_color(const NtvTheme& theme, uint8_t background) {
  if (background == model::BG_INLINE_CODE) return theme[4];
  if (background == model::BG_CODE_BLOCK) return theme[8];
  return std::nullopt;
}

FontSpec seg_font(const NtvSeg& s, const Env& env) {
  return ns_font(FontRequest{s.size, s.weight, s.monospace, s.oblique}, env);
}

// Builds the attribute set every rendered piece starts from: paragraph style, font and colour. The
// background and strikethrough keys are added only when asked for, so a plain piece has exactly
// three attributes. When strike is set, both strikethrough keys take strike_style_value.
Attributes standard_attrs(const FontSpec& font, Rgba color, std::optional<Rgba> background, bool strike,
                          const ParagraphStylePtr& style) {
  Attributes a{{std::string(bkl_sys::ATTR_PARAGRAPH_STYLE), style},
               {std::string(bkl_sys::ATTR_FONT), font},
               {std::string(bkl_sys::ATTR_COLOR), ns_color(color)}};
  if (background) a = a.with(bkl_sys::ATTR_BACKGROUND_COLOR, ns_color(*background));
  if (strike) {
    a = a.with(bkl_sys::ATTR_STRIKETHROUGH, int64_t{strike_style_value()})
            .with(bkl_sys::ATTR_STRIKETHROUGH_STYLE, int64_t{strike_style_value()});
  }
  return a;
}

}  // namespace

// Returns a reference to the calling thread's own slot, which image loading reads while a render
// wrapper is active.
const std::optional<std::string>& asset_note() { return ASSET_NOTE; }

Rendered render_blocks(std::string_view note_id, const std::vector<NtvBlock>& blocks, const NtvTheme& theme,
                       const Env& env) {
  // The scope lives until attributed returns, so every image attachment built in this render sees
  // note_id.
  AssetNoteScope scope(note_id);
  return attributed(blocks, theme, env);
}

Rendered render_block(std::string_view note_id, const NtvBlock& block, const NtvTheme& theme, const Env& env) {
  AssetNoteScope scope(note_id);
  // A single block is rendered as a one-element list, so it gets no leading line feed.
  return attributed(std::vector<NtvBlock>{block}, theme, env);
}

// Roles never map to theme index 4; background_color uses that index for inline code.
Rgba role_color(const NtvTheme& theme, uint8_t role) {
  if (role <= 3) return theme[role];
  if (role == 4) return theme[5];
  return theme[7];
}

AttributedString styled_seg(std::u16string_view text, const FontSpec& font, Rgba color, std::optional<Rgba> background,
                            bool strike, const ParagraphStylePtr& style) {
  return AttributedString(std::u16string(text), standard_attrs(font, color, background, strike, style));
}

// Each branch computes line spacing as the target line height minus the font's natural height,
// clamped at zero. For example, a level-2 heading targets 1.3 x 16 = 20.8; a natural height of 19
// gives 1.8, while 22 gives 0. Without line metrics the natural height is 0, so the whole target
// becomes spacing. Body and any kind not listed fall into the last branch.
ParagraphStylePtr paragraph_style(const NtvPara& para, const Env& env) {
  ParagraphStyle ps;
  auto spacing = [](double target, double natural) { return std::max(target - natural, 0.0); };
  const double body_spacing = 23.52;  // 1.68 x 14
  if (const auto* h = para.as<NtvPara::Heading>()) {
    // Level 1 gets 18 points and level 2 gets 16; every other level, including 0, gets 14.
    const double s = h->level == 1 ? 18 : h->level == 2 ? 16 : 14;
    ps.line_spacing = spacing(1.3 * s, line_height(env, s, false));
    ps.paragraph_spacing_before = 2;
    ps.paragraph_spacing = h->level <= 2 ? 8 : 6;
  } else if (para.is<NtvPara::Quote>()) {
    ps.line_spacing = spacing(body_spacing, line_height(env, 14, false));
    ps.paragraph_spacing_before = 6;
    ps.paragraph_spacing = 6;
    ps.head_indent = 10;
    ps.first_line_head_indent = 10;
  } else if (para.is<NtvPara::Code>()) {
    // Code lines set only line spacing; their paragraph spacing stays at the ParagraphStyle
    // default.
    ps.line_spacing = spacing(21.168, line_height(env, 12.6, true));  // 1.68 x 12.6
  } else if (para.is<NtvPara::Bullet>() || para.is<NtvPara::Ordered>()) {
    ps.line_spacing = spacing(body_spacing, line_height(env, 14, false));
    ps.paragraph_spacing = 3;
  } else if (para.is<NtvPara::Rule>()) {
    ps.paragraph_spacing_before = 8.4;
    ps.paragraph_spacing = 8.4;
    ps.alignment = bkl_sys::TextAlignment::Center;
  } else if (para.is<NtvPara::Image>()) {
    ps.paragraph_spacing_before = 6;
    ps.paragraph_spacing = 6;
  } else {
    ps.line_spacing = spacing(body_spacing, line_height(env, 14, false));
    ps.paragraph_spacing = 6;
  }
  // One style object is shared by pointer among all pieces of the block and the line feed that
  // follows it.
  return std::make_shared<const ParagraphStyle>(ps);
}

// For each block this appends a line feed (except before the first block), then the block's
// segments. p counts the UTF-16 units written so far and stays equal to the text's length. For
// example, blocks "ab" and a task line give a line feed at 2, so the task segment starts at p = 3.
Rendered attributed(const std::vector<NtvBlock>& blocks, const NtvTheme& theme, const Env& env) {
  Rendered out;
  AttributedString& text = out.text;
  size_t p = 0;
  ParagraphStylePtr prev_style;
  std::string prev_token;
  // Every line feed uses this one font, 14-point regular, whatever the fonts of the blocks around
  // it.
  const FontSpec lf_font = ns_font(FontRequest{14, 0, false, false}, env);
  for (size_t bi = 0; bi < blocks.size(); ++bi) {
    const NtvBlock& block = blocks[bi];
    ParagraphStylePtr style = paragraph_style(block.para, env);
    std::string token = tokens::para_token(block.para);
    // The line feed between two blocks belongs to the block above it.
    if (bi > 0) {
      // The line feed takes the previous block's paragraph style and para token, in theme colour 0
      // with no background or strike. Reading the text back therefore sees the newline as the end
      // of the block above.
      Attributes lf = standard_attrs(lf_font, theme[0], std::nullopt, false, prev_style).with(tokens::ATTR_PARA, prev_token);
      text.append(AttributedString(u"\n", lf));
      p += 1;
    }
    const auto* image = block.para.as<NtvPara::Image>();
    const auto* bullet = block.para.as<NtvPara::Bullet>();
    const bool task = bullet && bullet->check.has_value();
    const bool rule = block.para.is<NtvPara::Rule>();
    // The block's marker token is put only on segments flagged as markers.
    const std::optional<std::string> marker_value = tokens::marker_token(block.para);
    for (size_t si = 0; si < block.spans.size(); ++si) {
      const NtvSeg& seg = block.spans[si];
      const size_t n = seg.text.size();  // UTF-16 units
      // The segment's own marks on top of the standard attributes of its style.
      Attributes a = Attributes{}.with(tokens::ATTR_PARA, token);
      if (auto md = tokens::sem_token(seg.style)) a = a.with(tokens::ATTR_MD, *md);
      if (seg.marker && marker_value) a = a.with(tokens::ATTR_MARKER, *marker_value);
      if (image) {
        // Every character of an image line carries the image value; an empty segment has none
        // to carry it, so nothing is written past the text.
        a = a.with(tokens::ATTR_IMG, tokens::img_value(image->alt, image->path));
        // Only the first segment gets the attachment, so an image line split into several segments
        // still has a single attachment character.
        if (si == 0) a = a.with(bkl_sys::ATTR_ATTACHMENT, image_attachment(image->path, ASSET_NOTE, env));
      } else if (task && si == 0) {
        // The range is recorded before the n > 0 check, so an empty first segment gives a
        // zero-length range at p.
        out.task_ranges.push_back(bkl_sys::Range{p, n});
        a = a.with(bkl_sys::ATTR_ATTACHMENT, task_box_attachment(*bullet->check, theme));
      } else if (rule && si == 0) {
        a = a.with(bkl_sys::ATTR_ATTACHMENT, rule_attachment(theme));
      }
      if (n > 0) {
        AttributedString piece = styled_seg(seg.text, seg_font(seg, env), role_color(theme, seg.colour_role),
                                            background_color(theme, seg.background), seg.strike_shown, style);
        piece.add_attributes(bkl_sys::Range{0, n}, a);
        text.append(piece);
      }
      // p advances by n even when nothing was appended; n is then 0, so p still equals the text's
      // length.
      p += n;
    }
    // The style and token are kept for the next block's line feed.
    prev_style = std::move(style);
    prev_token = std::move(token);
  }
  return out;
}

// Builds the attributes attributed would give a body segment with default values: 14-point regular
// font, theme colour 0, the body paragraph style and the body para token, with no inline-style
// token.
Attributes body_typing_attrs(const NtvTheme& theme, const Env& env) {
  NtvPara body{NtvPara::Body{}};
  return standard_attrs(ns_font(FontRequest{14, 0, false, false}, env), theme[0], std::nullopt, false,
                        paragraph_style(body, env))
      .with(tokens::ATTR_PARA, tokens::para_token(body));
}

Attributes sem_typing_attrs(const NtvTheme& theme, const Env& env, const NtvPara& para, const MdStyle& style) {
  // Projects a one-character span "x" with the requested style through the model, so typed text
  // gets the size, weight, colour and background a rendered span would. The first non-marker
  // segment is used. If every segment is a marker, or none come back, a default segment of size 14
  // stands in.
  std::vector<NtvSeg> segs = model::blocks::project_segs(para, {model::MdSpan{"x", style}});
  NtvSeg seg;
  seg.size = 14;
  auto it = std::find_if(segs.begin(), segs.end(), [](const NtvSeg& s) { return !s.marker; });
  if (it != segs.end()) seg = *it;
  Attributes a = standard_attrs(seg_font(seg, env), role_color(theme, seg.colour_role),
                                background_color(theme, seg.background), seg.strike_shown, paragraph_style(para, env))
                     .with(tokens::ATTR_PARA, tokens::para_token(para));
  // The inline-style token is added as attributed adds it, so typed text reads back with that
  // style.
  if (auto md = tokens::sem_token(style)) a = a.with(tokens::ATTR_MD, *md);
  return a;
}

}  // namespace bkl_platform_mac::ntv::attr
