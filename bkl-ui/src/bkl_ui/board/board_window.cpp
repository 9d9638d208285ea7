#include "bkl_core/unicode.hpp"
#include "bkl_ui/board/board_window.hpp"

// Sections, in drawing order: preparation; vault banner; header; search row; filter row; list
// parts (board_lists.cpp); toast; groups; footer; empty board.

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>

#include "bkl_core/search.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_text_field/caret.hpp"
#include "bkl_ui/board/board_focus.hpp"
#include "bkl_ui/board/board_groups.hpp"
#include "bkl_ui/board/board_index.hpp"
#include "bkl_ui/board/board_lists.hpp"
#include "bkl_ui/board/board_rows.hpp"
#include "bkl_ui/board/edge_board.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_ui::board_window {

using namespace bkl_gui;
using bkl_core::datetime::LocalDateTime;
using bkl_ui::i18n::I18n;
using bkl_ui::state::BoardState;
using bkl_ui::state::UiCmd;

namespace {

// Narrower than this the window is the collapsed strip.
constexpr float COLLAPSED_CONTENT_MIN_W = 40;

constexpr std::array<std::string_view, 3> CHIP_KEYS = {"today-done", "today-overdue", "today-due"};
// The short weekday names, Monday first: the same words the stickers' due labels use.
constexpr std::string_view WEEKDAY_KEYS[] = {"rel-mon", "rel-tue", "rel-wed", "rel-thu", "rel-fri", "rel-sat", "rel-sun"};

size_t cmd_count(bkl_ui::state::CmdQueue& q) {
  std::lock_guard lock(q.mu);
  return q.cmds.size();
}

double secs(uint64_t ms) { return double(ms) / 1000.0; }

// What the preparation step hands to the content.
struct Frame {
  const bkl_ui::theme::Theme* th{};
  I18n i18n{};
  LocalDateTime now{};
  bool search_focused{false};
  std::vector<BoardChip> chips{};
  std::string shown{};
  std::vector<std::string> names{};
  std::string save_error{};
  const Groups<BoardRow>* groups{};
  std::string search{};
  bkl_ui::sticker_chrome::StickerLabels labels{};
};

// What the board's rows were last built from. One board window exists, so one cache serves it;
// the board record's address tells a switched vault apart.
struct RowsKey {
  const void* board{};
  std::string root{};
  uint64_t generation{0};
  std::optional<std::string> filter{};
  std::string search{};
  std::vector<BoardChip> chips{};
  int64_t second{0};
  bool operator==(const RowsKey&) const = default;
};

struct RowsCache {
  // The list names, listed again only when the board or its generation changed.
  std::optional<std::pair<const void*, uint64_t>> names_of{};
  std::string names_root{};
  std::vector<std::string> names{};
  RowIndex index{};
  std::optional<RowsKey> key{};
  Groups<BoardRow> groups{};
  // When time alone next moves one of the collected rows (next_regroup at the rows' build).
  std::optional<LocalDateTime> next_regroup{};
};

// Touched only by the board window's pass on the main thread.
RowsCache ROWS_CACHE;

void icon_button(Ui& ui, const Frame& f, const Rect& r, Id id, void (*icon)(const Painter&, const Rect&, Color32),
                 Response& out) {
  out = ui.interact(r, id, Sense::click_only());
  if (out.hovered) {
    ui.painter().rect_filled(r, CornerRadius::same(6), slot(*f.th, 1));
    ui.set_cursor_icon(CursorIcon::PointingHand);
  }
  icon(ui.painter(), r.shrink(4.5f), slot(*f.th, 5));
}

// --- Vault banner ---------------------------------------------------------------------------

// A vault another instance holds is there: the banner says it is held, not unreachable.
void vault_banner(Ui& ui, const Frame& f, const std::string& reason, bool held) {
  const auto& th = *f.th;
  Rect r = ui.allocate_space({ui.available_rect_before_wrap().width(), 28});
  const Painter& p = ui.painter();
  p.rect_filled(r, CornerRadius{}, slot(th, 11));
  p.line_segment(r.left_bottom(), r.right_bottom(), Stroke{1, at_pct(slot(th, 26), 10)});
  const float cy = r.center().y, x0 = r.left(), x1 = r.right();
  bkl_ui::icons::alert(p, Rect::from_min_max({x0 + 12, cy - 6}, {x0 + 24, cy + 6}), slot(th, 21));
  const FontId f12 = FontId::proportional(12);
  std::string link = f.i18n.tr("vault-open-location");
  float lw = text_w(ui, link, f12);
  float xl = x1 - 8 - lw;
  text_left(ui, xl, cy, link, f12, slot(th, 21));
  std::string msg = bkl_ui::i18n::strip_bidi_isolate(f.i18n.tr(held ? "vault-held-banner" : "vault-lost-banner"));
  float room = std::max(0.0f, xl - 8 - (x0 + 32));
  msg = cut_to_width(msg, room, [&](std::string_view s) { return text_w(ui, s, f12); });
  text_left(ui, x0 + 32, cy, msg, f12, slot(th, 21));
  Response lr = ui.interact(Rect::from_min_max({xl - 6, r.top()}, {xl + lw + 8, r.bottom()}),
                            Id::of("vault-banner-open"), Sense::click_only());
  ui.on_hover_text(lr, reason);
}

// --- Header ---------------------------------------------------------------------------------

void header(Ui& ui, const Frame& f, BoardHandles& h) {
  const auto& th = *f.th;
  Rect r = ui.allocate_space({ui.available_rect_before_wrap().width(), 40});
  const float x0 = r.left(), x1 = r.right(), cy = r.center().y;
  FontId bold = bkl_ui::theme::bold_font();
  bold.size = 14;
  Rect title = text_left(ui, x0 + 14, cy, f.i18n.tr("today-head"), bold, slot(th, 5));
  const FontId mono12 = FontId::monospace(12);
  float room = std::max(0.0f, x1 - 96 - (x0 + 14) - title.width() - 8);
  std::string date = cut_to_width(head_date_text(f.now, f.i18n.lang), room,
                                  [&](std::string_view s) { return text_w(ui, s, mono12); });
  text_left(ui, title.right() + 8, cy, date, mono12, slot(th, 7));
  Rect new_btn = Rect::from_min_max({x1 - 32, r.top() + 8}, {x1 - 8, r.top() + 32});
  Rect search_btn = Rect::from_min_max({x1 - 64, r.top() + 8}, {x1 - 40, r.top() + 32});
  Response nr, sr;
  icon_button(ui, f, new_btn, Id::make("bhead", fmt::format("{},{}", new_btn.left(), new_btn.top())),
              &bkl_ui::icons::plus, nr);
  icon_button(ui, f, search_btn, Id::make("bhead", fmt::format("{},{}", search_btn.left(), search_btn.top())),
              &bkl_ui::icons::search, sr);
  if (nr.clicked) h.cmds->push(UiCmd::NewNote{});
  if (sr.clicked) ui.ctx().memory().request_focus(ui.viewport_id(), search_id());
}

// --- Search row -----------------------------------------------------------------------------

void search_row(Ui& ui, const Frame& f, BoardHandles& h) {
  const auto& th = *f.th;
  Rect row = ui.allocate_space({ui.available_rect_before_wrap().width(), 28});
  Rect box = Rect::from_min_max({row.left() + 10, row.top()}, {row.right() - 10, row.bottom()});
  const float cy = row.center().y;
  const Painter& p = ui.painter();
  p.rect_filled(box, CornerRadius::same(8), slot(th, 4));
  p.rect_stroke(box, CornerRadius::same(8), Stroke{1, at_pct(slot(th, 26), 18)});
  // The ring says where typing goes: only while the field has the keyboard, not while the board
  // merely lies open under the pointer with the keys still in another program.
  if (f.search_focused && ui.input().focused) {
    p.rect_stroke(box.shrink(1), CornerRadius::same(8), Stroke{2, slot(th, 14)});
  }
  bkl_ui::icons::search(p, Rect::from_center_size({box.left() + 14, cy}, {12, 12}), slot(th, 6));

  std::lock_guard lock(h.search->mu);
  std::string& text = h.search->value;
  float right = text.empty() ? box.right() - 8 : box.right() - 26;
  Rect area = Rect::from_min_max({box.left() + 26, row.top() + 2}, {right, row.bottom() - 2});
  ui.child(area, Layout::left_to_right(false), [&](Ui& c) {
    c.painter() = c.painter().with_clip_rect(area);
    board_text_field(c, text, search_id(), right - (box.left() + 26));
  });
  if (text.empty()) {
    text_left(ui, box.left() + 26, cy, f.i18n.tr("search-hint"), FontId::proportional(13), slot(th, 7));
  } else {
    Rect clear = Rect::from_center_size({box.right() - 14, cy}, {20, 20});
    Response cr = ui.interact(clear, Id::of("b-search-clear"), Sense::click_only());
    float t = ui.ctx().animate_bool(Id::of("b-search-clear-f"), cr.hovered, secs(bkl_ui::motion::CONTROL_FAST_MS));
    if (t > 0.001f) p.rect_filled(clear, CornerRadius::same(6), blend(slot(th, 4), slot(th, 1), t));
    bkl_ui::icons::close(p, Rect::from_center_size(clear.center(), {12, 12}), blend(slot(th, 6), slot(th, 5), t));
    if (cr.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
    if (cr.clicked) text.clear();
  }
  if (f.search_focused && ui.input().key_pressed(Key::Escape)) text.clear();
}

// --- Filter row -----------------------------------------------------------------------------

void filter_row(Ui& ui, const Frame& f, BoardHandles& h) {
  const auto& th = *f.th;
  ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing = {6, 0};
    row.add_space(12);
    const FontId mono = FontId::monospace(10.5f);
    // The label stays "FILTER" in every language, as a mark of the row rather than a word.
    float lw = text_w(row, "FILTER", mono);
    Rect lr = row.allocate_space({lw, 22});
    text_left(row, lr.left(), lr.center().y, "FILTER", mono, slot(th, 12));
    row.add_space(4);
    const FontId font = FontId::proportional(11.5f);
    for (BoardChip chip = 0; chip < 3; ++chip) {
      bool active = std::find(f.chips.begin(), f.chips.end(), chip) != f.chips.end();
      std::string text = f.i18n.tr(CHIP_KEYS[chip]);
      auto [r, resp] = row.allocate_exact_size({text_w(row, text, font) + 18, 22}, Sense::click_only());
      Color32 fill = slot(th, 4), ink = slot(th, 6);
      if (active && chip == 0) fill = slot(th, 1);
      if (active && chip == 1) fill = slot(th, 11), ink = slot(th, 21);
      if (active && chip == 2) fill = slot(th, 17), ink = slot(th, 14);
      row.painter().rect_filled(r, full_round(r), fill);
      row.painter().rect_stroke(r, full_round(r), Stroke{1, at_pct(slot(th, 26), 18)});
      row.painter().text(r.center(), Align2::center_center(), text, font, ink);
      if (resp.hovered) row.set_cursor_icon(CursorIcon::PointingHand);
      if (resp.clicked) {
        h.chips->with([&](std::vector<BoardChip>& v) {
          if (std::find(v.begin(), v.end(), chip) != v.end()) {
            std::erase(v, chip);
          } else {
            v.push_back(chip);
          }
        });
      }
    }
  });
}

// --- Toast ----------------------------------------------------------------------------------

void save_error_row(Ui& ui, const Frame& f) {
  hairline_rule(ui, *f.th);
  ui.horizontal([&](Ui& row) {
    Rect ir = row.allocate_space({12, 12});
    bkl_ui::icons::alert(row.painter(), ir, slot(*f.th, 21));
    row.label(RichText{f.save_error, std::nullopt, std::nullopt, slot(*f.th, 21)});
  });
}

// The footer's height at the board's bottom, from its rule down.
constexpr float FOOTER_H = 34;

// --- Groups ---------------------------------------------------------------------------------

void groups(Ui& ui, Frame& f, BoardHandles& h) {
  const auto& th = *f.th;
  // The footer's band (its rule and its words) and a save error's row lie below the scroll area:
  // the rows end above them, so the last visible row never lies over the footer.
  const float below = FOOTER_H + (f.save_error.empty() ? 0.0f : 20.0f);
  const float view_h = std::max(0.0f, ui.available_rect_before_wrap().height() - below);
  ui.scroll_vertical(Id::of("board-groups"), view_h, [&](Ui& s) {
    s.spacing_mut().item_spacing.y = 0;
    if (f.groups->empty()) {
      bool filtering = !bkl_core::unicode::trim_ascii(f.search).empty() || !f.chips.empty();
      s.add_space(24);
      Rect area = Rect::from_min_max(s.cursor(), {s.max_rect().right(), s.cursor().y + 24});
      s.child(area, Layout{Direction::TopDown, true, false}, [&](Ui& c) {
        if (filtering) {
          Response r = c.label(RichText{f.i18n.tr("no-match-clear"), std::nullopt, std::nullopt, slot(th, 7)},
                               LabelOptions{false, true, Sense::click_only()});
          if (r.hovered) c.set_cursor_icon(CursorIcon::PointingHand);
          if (r.clicked) {
            h.chips->with([](auto& v) { v.clear(); });
            h.search->with([](auto& v) { v.clear(); });
          }
        } else {
          auto hk = h.quick_hotkey->get();
          std::string text = bkl_ui::i18n::strip_bidi_isolate(
              f.i18n.tr("today-empty", bkl_ui::i18n::hotkey_args(hk ? *hk : std::string("none"))));
          c.label(RichText{text, std::nullopt, std::nullopt, slot(th, 7)});
        }
      });
      s.allocate_space({0, 24});
      return;
    }
    const double collapse = secs(bkl_ui::motion::COLLAPSE_MS);
    for (const auto& [g, rows] : *f.groups) {
      const std::string_view key = label_key(g);
      auto& mem = s.ctx().memory();
      auto [hr, hresp] = s.allocate_exact_size({s.available_rect_before_wrap().width(), 24}, Sense::hover());
      const Id fold_id = Id::make("board-fold", key);
      float t = 1;
      if (g == TodayGroup::Done) {
        hresp = s.interact(hr, fold_id, Sense::click_only());
        bool folded = mem.get<bool>(fold_id).value_or(false);
        if (hresp.clicked) {
          folded = !folded;
          mem.insert(fold_id, folded);
        }
        std::string label = fmt::format("{} ({})", f.i18n.tr("today-done"), rows.size());
        paint_fold_row(s, th, hr, label, std::to_string(rows.size()), !folded, 14, Id::make("bdone-tri", "today-done"));
        t = s.ctx().animate_bool(Id::make("bfold-t", "today-done"), !folded, collapse);
        if (t <= 0.001f) continue;
      } else {
        const FontId mono = FontId::monospace(11);
        text_left(s, hr.left() + 14, hr.center().y, f.i18n.tr(key), mono,
                  g == TodayGroup::Overdue ? slot(th, 22) : slot(th, 12));
        s.painter().text({hr.right() - 14, hr.center().y}, Align2::right_center(), std::to_string(rows.size()), mono,
                         slot(th, 7));
      }
      auto [recent, older] = split_board_rows(g, rows, f.now);
      const Id height_id = Id::make("bfold-h", key);
      if (t >= 0.999f) {
        float top = s.cursor().y;
        render_group_content(s, *h.cmds, h.delete_armed, f.i18n, th, f.labels, g, recent, older, f.now);
        mem.insert(height_id, s.cursor().y - top);
      } else {
        float full = mem.get<float>(height_id).value_or(0.0f);
        float shown = std::round(t * full);
        Rect area = Rect::from_min_size(s.cursor(), {s.available_rect_before_wrap().width(), shown});
        s.child(Rect::from_min_size(s.cursor(), {area.width(), INF}), Layout::top_down(), [&](Ui& c) {
          c.painter() = c.painter().with_clip_rect(area);
          c.spacing_mut().item_spacing.y = 0;
          render_group_content(c, *h.cmds, h.delete_armed, f.i18n, th, f.labels, g, recent, older, f.now);
        });
        s.allocate_space(area.size());
      }
    }
  });
}

// --- Footer ---------------------------------------------------------------------------------

void footer(Ui& ui, const Frame& f, BoardHandles& h, const Rect& win) {
  const auto& th = *f.th;
  const float b = win.bottom(), cy = b - FOOTER_H / 2;
  const Painter& p = ui.painter();
  p.line_segment({win.left(), b - FOOTER_H}, {win.right(), b - FOOTER_H}, Stroke{1, at_pct(slot(th, 26), 10)});
  size_t count = 0, pins = 0;
  for (const auto& [g, rows] : *f.groups) {
    count += rows.size();
    for (const auto& r : rows) pins += r.pinned && !r.done;
  }
  std::string text = bkl_ui::i18n::strip_bidi_isolate(f.i18n.tr(
      "board-count", bkl_ui::i18n::Args{{"count", std::to_string(count)}, {"pins", std::to_string(pins)}}));
  text_left(ui, win.left() + 14, cy, text, FontId::monospace(11.5f), slot(th, 12));
  if (auto k = h.quick_hotkey->get()) {
    p.text({win.right() - 14, cy}, Align2::right_center(), fmt::format("{} {}", *k, f.i18n.tr("new-note")),
           FontId::monospace(11), slot(th, 6));
  }
}

// The rows, searched and grouped, built again only when the notes, the list, the query, the
// chips or the second changed: a repaint of an unchanged board reuses them.
void build_rows(Frame& f, BoardHandles& h, const SharedBoard& board) {
  auto& cache = ROWS_CACHE;
  f.search = h.search->get();
  f.chips = h.chips->get();
  auto filter = h.list_filter->get();
  board->with([&](BoardState& b) {
    RowsKey key{board.get(), b.vault_root.native(), b.generation, filter, f.search, f.chips, f.now.unix_secs};
    if (cache.key == key) return;
    refresh_rows(cache.index, b, board.get(), filter);
    auto rows = search_index(cache.index, f.search, f.now);
    rows = apply_chips(std::move(rows), f.chips, f.now);
    // Only the rows that made it into a group are named with their lists.
    cache.groups =
        name_groups(today_groups(std::move(rows), f.now), [&](std::string_view id) { return b.board_of(id); });
    cache.next_regroup = next_regroup(cache.index.rows, f.now);
    cache.key = std::move(key);
  });
  f.groups = &cache.groups;
}

// Time alone changes the open board: its date and the rows' due texts with the minute, a row
// that falls due (or a week overdue) at that instant. The pass asks for those frames itself, so
// a board that nothing else changes is not drawn in between.
void ask_frame_when_time_moves(GuiContext& ctx, const LocalDateTime& now, const std::optional<LocalDateTime>& regroup) {
  constexpr int64_t MINUTE_NS = 60'000'000'000;
  const int64_t at = now.unix_nanos();
  int64_t next = (at / MINUTE_NS + 1) * MINUTE_NS;
  if (regroup) next = std::min(next, regroup->unix_nanos());
  ctx.request_repaint_after(
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(std::max<int64_t>(next - at, 0))));
}

LocalDateTime local_now() {
  auto t = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
  int64_t s = ns / 1'000'000'000;
  return LocalDateTime::from_unix_local(s, uint32_t(ns - s * 1'000'000'000));
}

}  // namespace

std::string head_date_text(const LocalDateTime& now, std::string_view lang) {
  auto c = now.civil();
  unsigned wd = (now.weekday() + 6) % 7;  // Monday first
  // Only the exact tags read Chinese; any other tag reads English.
  const I18n words{std::string(lang == "zh-Hans" || lang == "zh-Hant" ? lang : "en")};
  // The catalogue says how many digits the day takes ("05" in English, "5" in Chinese).
  const int digits = words.tr("head-date-day-digits") == "2" ? 2 : 1;
  const std::string text = words.tr("head-date", {{"month", words.tr(fmt::format("month-{}", c.month))},
                                                  {"day", fmt::format("{:0{}}", c.day, digits)},
                                                  {"weekday", words.tr(WEEKDAY_KEYS[wd])}});
  // A line of the board's own, drawn as one run: the marks around its parts are not wanted.
  return i18n::strip_bidi_isolate(text);
}

bool toast_showing(const std::optional<std::pair<std::string, Instant>>& toast, Instant now) {
  return toast && now - toast->second < TOAST_LIFETIME;
}

// The toast whole: its sentences wrap within the board's margins and its row grows with them.
void toast_row(Ui& ui, const theme::Theme& th, const std::string& text) {
  constexpr float MARGIN = 12;
  const Color32 color = slot(th, 6);
  LayoutJob job{text, ui.font_for(RichText{text}), color};
  job.wrap_width = std::max(1.0f, ui.available_size().x - 2 * MARGIN);
  auto g = ui.painter().layout(std::move(job));
  Rect r = ui.allocate_space({ui.available_size().x, g->size.y});
  ui.painter().galley({r.left() + MARGIN, r.top()}, g, color);
}

ToastView toast_view(const std::optional<std::pair<std::string, Instant>>& toast, Instant now,
                     std::string_view save_prefix) {
  ToastView v;
  if (!toast_showing(toast, now)) return v;
  if (toast->first.starts_with(save_prefix)) {
    v.save_error = toast->first;
  } else {
    v.middle = bkl_ui::i18n::strip_bidi_isolate(toast->first);
  }
  return v;
}

void pass(Ui& ui, BoardHandles& h, const SharedBoard& board) {
  auto& ctx = ui.ctx();
  const ViewportId vp = ui.viewport_id();
  bkl_gui::text_field::set_empty_row_caret_ink_comp(4);
  ui.style_mut() = bkl_ui::theme::cached_style(bkl_ui::theme::StyleVariant::Chrome);
  const size_t start_len = cmd_count(*h.cmds);

  Frame f;
  f.th = &bkl_ui::theme::current();
  f.now = h.local_now ? h.local_now() : local_now();
  f.i18n = I18n::for_locale(h.lang->get());
  f.labels = bkl_ui::sticker_chrome::StickerLabels::for_locale(f.i18n.lang);

  // Pointer on the board: keeps the edge panel open, and this window repainting while it lasts.
  const Rect R = ui.available_rect_before_wrap();
  const auto& ptr = ui.input().pointer;
  // The shell hears of the pointer arriving and leaving at once: a board held open stays only
  // until the pointer has been on it, and folds a while after it left.
  if (ptr.pos && R.contains(*ptr.pos)) {
    if (!bkl_ui::edge_board::CURSOR_ON_BOARD.exchange(true)) ctx.request_repaint_of(GuiContext::root());
    ctx.request_repaint_after(std::chrono::milliseconds(300));
  } else if (bkl_ui::edge_board::CURSOR_ON_BOARD.exchange(false)) {
    ctx.request_repaint_of(GuiContext::root());
  }

  f.search = h.search->get();
  f.chips = h.chips->get();
  auto focused = ctx.memory().focused(vp);
  f.search_focused = focused == search_id();
  // A focused field holds the panel open only while the window has the keyboard: otherwise a
  // field left focused when the user went to another application would hold it forever.
  // What the shell reads of the pass to hold the panel open or let it go, it is told of at once.
  const bool searching = (f.search_focused && ui.input().focused) || !bkl_core::unicode::trim_ascii(f.search).empty();
  if (h.searching->get() != searching) {
    h.searching->set(searching);
    ctx.request_repaint_of(GuiContext::root());
  }
  // Escape outside the text fields lets a panel opened on request go again.
  bool text_focused = focused && (*focused == search_id() || *focused == new_board_id() || *focused == rename_id());
  if (!text_focused && ui.input().key_pressed(Key::Escape)) {
    bkl_ui::edge_board::DISMISS_ASKED.store(true);
    ctx.request_repaint_of(GuiContext::root());
  }

  const auto& th = *f.th;
  const Rect win = ui.max_rect();
  ui.painter().rect_filled(win, CornerRadius::same(12), slot(th, 0));
  // The collapsed strip shows only its paper, and so needs neither the rows nor the lists: an
  // idle repaint of it costs next to nothing. Its content would be drawn almost wholly outside
  // the window, and text laid out past the edge of so narrow a window leaves glyphs first drawn
  // there blank in the other windows.
  if (win.width() < COLLAPSED_CONTENT_MIN_W) return;
  // The panel is opening: the search's rule engines (about 150 ms to make) are made on a worker
  // now, while the panel slides in, instead of at the first key of a non-ASCII search.
  static std::once_flag warmed;
  std::call_once(warmed, [] { (void)bkl_core::search::warm_up(); });

  auto& cache = ROWS_CACHE;
  board->with([&](BoardState& b) {
    // The highlighted chip is the list new notes go to.
    auto filter = h.list_filter->get();
    f.shown = filter ? *filter : b.current_board;
    const std::pair<const void*, uint64_t> of{board.get(), b.generation};
    if (cache.names_of != of || cache.names_root != b.vault_root.native()) {
      cache.names = b.boards().value_or(std::vector<std::string>{});
      cache.names_of = of;
      cache.names_root = b.vault_root.native();
    }
  });
  f.names = cache.names;
  ui.child(win, Layout::top_down(), [&](Ui& c) {
    c.spacing_mut().item_spacing = {0, 0};
    if (auto lost = h.vault_lost->get()) vault_banner(c, f, *lost, h.vault_held && h.vault_held->get());
    header(c, f, h);
    hairline_rule(c, th);
    c.add_space(4);
    search_row(c, f, h);
    c.add_space(6);
    filter_row(c, f, h);
    c.add_space(4);
    list_delete_confirmation(c, th, f.i18n, h);
    chip_row(c, th, h, f.i18n, f.shown, f.names);
    c.add_space(6);
    ToastView toast = toast_view(h.toast->get(), ctx.now(), f.i18n.tr("error-save"));
    f.save_error = toast.save_error;
    if (!toast.middle.empty()) toast_row(c, th, toast.middle);
    rename_row(c, th, h);
    run_focus_step(c, h, h.demoted_recently && h.demoted_recently());
    hairline_rule(c, th);
    // Built after the search field, the filter chips and the list chips took this frame's
    // input: the frame that takes a key shows the rows of the new text.
    build_rows(f, h, board);
    ask_frame_when_time_moves(ctx, f.now, ROWS_CACHE.next_regroup);
    groups(c, f, h);
    footer(c, f, h, win);
    if (!f.save_error.empty()) save_error_row(c, f);
    chip_menu(c, th, f.i18n, h);
  });

  const size_t end_len = cmd_count(*h.cmds);
  if (end_len > start_len) ctx.request_repaint_of(GuiContext::root());
}

}  // namespace bkl_ui::board_window
