// The two modes, the renders that switch between them and the per-frame pump.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/toolbar.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/geom.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"

namespace bkl_platform_mac::ntv::session {

namespace {

int64_t elapsed_ms(Instant from, Instant to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(state::since(from, to)).count();
}

}  // namespace

size_t line_count(std::string_view text) {
  const auto feeds = size_t(std::count(text.begin(), text.end(), '\n'));
  return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

int EditorSession::rule_alignment() const {
  int align = -1;
  bool found = false;
  text_view->storage().attributed().for_each_run([&](bkl_sys::Range, const bkl_sys::Attributes& a) {
    if (found || a.get_string(render::ATTR_PARA) != std::optional<std::string>("rule")) return;
    found = true;
    if (const bkl_sys::ParagraphStyle* ps = a.paragraph_style()) align = static_cast<int>(ps->alignment);
  });
  return align;
}

bool EditorSession::motion_off() const { return kit.motion_off ? kit.motion_off() : motion::motion_off(); }

bkl_core::SharedText EditorSession::read_md() const { return site_cache::markdown(*site_memo, text_view->storage()); }

void EditorSession::apply_md(const std::string& markdown, const NtvTheme& t) {
  tsm_diag_mark("apply-md");
  md_bytes = markdown.size();
  too_large = md_bytes + title_bytes > kit.edit_max_bytes;
  // A note that cannot be edited is only read: its start is shown, whole lines of it.
  std::string_view shown = markdown;
  if (too_large && shown.size() > SHOWN_MAX_BYTES) {
    size_t cut = shown.rfind('\n', SHOWN_MAX_BYTES);
    if (cut == std::string_view::npos) {
      // One long line: cut between characters.
      cut = SHOWN_MAX_BYTES;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    }
    shown = shown.substr(0, cut);
    // The part shown ends at a line's end, or inside the one long line it cuts.
    shown_part = ShownPart{line_count(shown), line_count(markdown), shown.size(), markdown.size()};
  } else {
    shown_part.reset();
  }
  // Each line keeps the file's line it was read from, so that a line the user does not edit is
  // written back as the file had it, whatever the writer's own form of it would be.
  const model::blocks::NoteLines lines = model::blocks::note_lines(shown);
  const std::vector<model::NtvBlock>& bl = lines.blocks;
  const std::vector<std::optional<std::string>>& src = lines.src;
  attr::Rendered r = attr::render_blocks(id, bl, t, kit.env);
  size_t at = 0;
  for (size_t i = 0; i < bl.size(); ++i) {
    const size_t len = model::block_len(bl[i]);
    if (src[i] && len > 0) r.text.add_attribute(bkl_sys::Range{at, len}, model::tokens::ATTR_SRC, *src[i]);
    // A line that shows nothing ("~~~~", an empty pair) has no text to hold its file's line: the
    // line feed that ends it holds it.
    if (src[i] && len == 0 && at < r.text.length()) r.text.add_attribute(bkl_sys::Range{at, 1}, model::tokens::ATTR_SRC, *src[i]);
    at += len + 1;
  }
  text_view->set_attributed_string(r.text);
  strike_dump_attrs(text_view->storage(), id, "fresh-attach");
  bkl_core::trace::print("[ntv] md {} blocks {}\n", id, bl.size());
  check_ranges = std::move(r.task_ranges);
  if (!core.closed && core.state.is_preview()) {
    core.flushed_md = markdown;
    core.dirty_since.reset();
  }
  if (!covered) height_report();
  settle = geometry::SETTLE_PUMPS;
}

EditorStatus EditorSession::set_md(const std::string& markdown, const NtvTheme& t) {
  theme = t;
  if (core.closed) return std::unexpected(EditorError::not_ready());
  if (auto* r = core.state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  if (core.state.is_editing()) return std::unexpected(EditorError::not_editing());
  core.flushed_md = markdown;
  core.dirty_since.reset();
  apply_md(markdown, t);
  return {};
}

bool EditorSession::has_unsent_text() const {
  if (!core.state.is_editing()) return core.dirty_since.has_value();
  return core.dirty_since.has_value() || live::dirty_has(id) || text_view->has_marked_text() ||
         read_md() != core.flushed_md;
}

OutsideText EditorSession::take_outside_md(const std::string& markdown, const NtvTheme& t) {
  if (core.closed || core.state.poisoned()) return OutsideText::Refused;
  // Compared as the editor writes them: a file read back after our own write differs from what
  // was sent only in form (a final line feed, a marker spelled another way).
  const auto normal = [](const std::string& md) { return model::serialize::serialize_md(model::blocks::note_lines(md).blocks); };
  const std::string incoming = normal(markdown);
  if (incoming == normal(core.flushed_md)) return OutsideText::Same;
  if (core.state.is_editing() && incoming == outside_kept) return OutsideText::Same;
  if (core.state.is_preview()) return set_md(markdown, t) ? OutsideText::Shown : OutsideText::Refused;
  if (has_unsent_text()) {
    outside_kept = incoming;
    return OutsideText::KeptOwn;
  }
  // Nothing of the user's is waiting: the view takes the new text in place, so neither the next
  // keystroke nor leaving editing can bring the older text back over it. The undo history
  // belongs to the old text and goes with it.
  // The caret stays in the text around it: where another program added or took lines before
  // it, it moves with its words, not into the other program's.
  theme = t;
  const bkl_sys::Range sel = text_view->selected_range();
  const std::u16string before = text_view->storage().string();
  attr::Rendered r = attr::render_blocks(id, model::blocks::note_lines(markdown).blocks, theme, kit.env);
  text_view->set_attributed_string(r.text);
  check_ranges = std::move(r.task_ranges);
  const size_t len = attr::storage_len_of(*text_view);
  const size_t caret = model::geom::map_through_change(before, text_view->storage().string(), sel.location);
  text_view->set_selected_range(bkl_sys::Range{std::min(caret, len), 0});
  core.flushed_md = read_md();
  core.dirty_since.reset();
  bkl_core::trace::print("[ntv] outside text shown while editing {}\n", id);
  if (!covered) height_report();
  settle = geometry::SETTLE_PUMPS;
  call_repaint();
  return OutsideText::Shown;
}

EditorStatus EditorSession::enter_edit(const NtvTheme& t) {
  tsm_diag_mark("enter-edit");
  theme = t;
  if (auto* r = core.state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  // A closed session takes no more text, so it is not made editable in the first place.
  if (core.closed) return std::unexpected(EditorError::not_ready());
  if (too_large && !core.state.is_editing()) return std::unexpected(EditorError::too_large());

  commit_marked();
  text_view->set_allows_undo(false);
  text_view->set_allows_undo(true);
  text_view->set_editable(true);
  text_view->set_selectable(true);
  auto& st = text_view->settings();
  st.automatic_quote_substitution = false;
  st.automatic_dash_substitution = false;
  st.automatic_text_replacement = false;
  st.automatic_spelling_correction = false;
  st.continuous_spell_checking = false;
  st.smart_insert_delete = false;
  st.automatic_link_detection = false;
  text_view->set_typing_attributes(attr::body_typing_attrs(theme, kit.env));

  if (text_view->view()->window && window) {
    if (!window_make_first_responder_obj(*window, text_view->view().get())) {
      const std::string line = fmt::format("[ntv] edit enter makeFirstResponder fail {}", id);
      bkl_core::trace::err("{}\n", line);
      bkl_core::diag_log::diag_write("warn", line);
    }
  }

  const bkl_core::SharedText md = read_md();
  if (core.state.is_preview()) {
    outside_kept.clear();
    core.flushed_md = md;
    core.dirty_since.reset();
    core.state = SessionState{SessionState::Editing{}};
  }

  if (std::abs(tb_target - 1.0) > geometry::ALPHA_EPSILON) {
    tb_anim = ToolbarFade{now(), tb_alpha, 1.0, motion_off() ? 0u : geometry::TB_FADE_MS};
    tb_target = 1.0;
  }
  send(NtvEvent{NtvEvent::FocusChanged{id, true}});
  layout();
  height_report();
  set_caret_color(theme[0]);
  call_repaint();
  bkl_core::trace::print("[ntv] edit enter {}\n", id);
  if (std::getenv("BKL_NTV_TBGEOM") != nullptr) {
    if (toolbar) toolbar::tb_geom_dump(*toolbar);
    bkl_core::trace::asked("[ntv] hrdbg hrAlign={}\n", rule_alignment());
  }
  return {};
}

EditorStatus EditorSession::exit_edit_and_flush(const NtvTheme& t) {
  tsm_diag_mark("exit-edit");
  theme = t;
  if (auto* r = core.state.poisoned()) return std::unexpected(EditorError::poisoned(*r));
  if (core.state.is_preview()) return {};

  commit_marked();
  const bkl_core::SharedText md = read_md();
  EventSender tx = sender;
  if (auto r = core.exit_edit(md, tx, id); !r) return std::unexpected(r.error());

  if (std::abs(tb_target) > geometry::ALPHA_EPSILON) {
    tb_anim = ToolbarFade{now(), tb_alpha, 0.0, motion_off() ? 0u : geometry::TB_FADE_MS};
    tb_target = 0.0;
  }
  send(NtvEvent{NtvEvent::FocusChanged{id, false}});
  apply_md(md, theme);
  text_view->set_editable(false);
  text_view->set_selectable(false);
  text_view->set_allows_undo(false);
  layout();
  call_repaint();
  bkl_core::trace::print("[ntv] edit exit {}\n", id);
  return {};
}

void EditorSession::pump() {
  if (torn_down || core.state.poisoned()) return;
  // The monitors' context takes the theme from the handle once this session's lock is released
  // (EditorHandle::pump): the monitors hold their context list while they take a session's lock.
  const Instant t = now();

  if (tb_anim) {
    const geometry::Fade f{0, tb_anim->from, tb_anim->to, tb_anim->duration_ms};
    const auto [alpha, done] = geometry::fade_step(f, elapsed_ms(tb_anim->start, t));
    if (done) tb_anim.reset();
    if (std::abs(alpha - tb_alpha) > geometry::ALPHA_EPSILON) {
      tb_alpha = alpha;
      if (toolbar) toolbar->hidden = tb_alpha <= 0 || covered;
      apply_alpha();
    }
  }

  sync_placeholder();

  // The pause ends a burst of typing, and the ceiling bounds one that never pauses; a
  // composition still in progress is not the user's text yet.
  if (core.flush_due(t) && !text_view->has_marked_text()) {
    flush();
  }

  if (settle > 0 && !covered) {
    --settle;
    height_report();
  }

  // A composition in progress is the input method's text, not the user's yet: the repairs wait
  // for its commit. Rewriting the line under the marked text would end the composition there
  // and leave its first letters behind as typed text.
  if (!text_view->has_marked_text() && live::dirty_take(id) && core.state.is_editing()) {
    const Instant edge = now();
    tsm_diag_mark("pump-drain");
    if (!core.closed) core.mark_dirty(edge);
    bkl_core::trace::print("[ntv] dirty edge {} @{}\n", id, elapsed_ms(edge, now()));
    const bool dump = strike_dump_on();
    if (dump) bkl_core::trace::asked("[ntv][strike-dump] {} on-text-changed enter len={}\n", id, text_view->storage().length());
    const bool fixed = rule_inherit_fix();
    if (dump) bkl_core::trace::asked("[ntv][strike-dump] {} after rule_inherit_fix len={}\n", id, text_view->storage().length());
    if (fixed) {
      ensure_marks();
      if (dump) bkl_core::trace::asked("[ntv][strike-dump] {} after ensure_marks len={}\n", id, text_view->storage().length());
      check_ranges_stale = true;
      settle = geometry::SETTLE_PUMPS;
      if (!covered) height_report();
      call_repaint();
    }
    undo_restored = false;
    clip_caret.reset();
  }

  if (strike_dump_at && t >= *strike_dump_at) {
    strike_dump_at.reset();
    strike_dump_attrs(text_view->storage(), id, "post-pump+200ms");
  }
}

}  // namespace bkl_platform_mac::ntv::session
