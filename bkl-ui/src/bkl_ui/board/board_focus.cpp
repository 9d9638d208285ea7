/*
 * Decides once per frame whether the board window should ask for focus while one of its three edit
 * fields holds keyboard focus, and passes focus to a field only after that field was marked
 * pending. run_focus_step gathers the frame's inputs, then runs focus_step while holding the
 * shared BoardFocus lock, and pushes a FocusBoard command when it returns true.
 * guarded_request_focus sets focus_granted, and the next step consumes it. The file also parses
 * the "x,y" debug position probe and builds BoardHandles from fresh shared cells.
 */
#include "bkl_core/unicode.hpp"
#include "bkl_ui/board/board_focus.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "bkl_core/probes.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"

namespace bkl_ui::board_window {

bkl_gui::Id search_id() { return bkl_gui::Id::of(SEARCH_EDIT); }
bkl_gui::Id new_board_id() { return bkl_gui::Id::of(NEW_BOARD_EDIT); }
bkl_gui::Id rename_id() { return bkl_gui::Id::of(RENAME_EDIT); }

namespace {
constexpr uint64_t RETRY_GAP_MS = 250;
}

bool focus_step(BoardFocus& f, const FocusInput& in) {
  bool prev = f.input_focused;
  f.input_focused = in.text_focused;
  // Lost means an activation was noted but the window is still unfocused; activation_ok clears
  // once the window does get focus.
  bool lost = f.activation_ok && !in.window_focused;
  if (in.window_focused && f.activation_ok) f.activation_ok = false;
  // Seconds become milliseconds: 1.3 gives 1300, and a time of zero or less gives 0.
  uint64_t now_ms = in.time_secs <= 0 ? 0 : uint64_t(in.time_secs * 1000.0);
  bool granted = f.focus_granted;
  // A grant is consumed here, so it triggers at most one request.
  f.focus_granted = false;
  bool rising = false, retry = false;
  if (in.text_focused) {
    rising = !prev;
    // If the clock went backwards, since is 0 and no retry happens; with the last request at 1000
    // and now 1300, since is 300, enough for a retry.
    uint64_t since = now_ms > f.last_request_ms ? now_ms - f.last_request_ms : 0;
    retry = lost && in.demoted_recently && since >= RETRY_GAP_MS;
  }
  // A grant triggers a request even when no field is focused this frame.
  if (!(rising || granted || retry)) return false;
  f.last_request_ms = now_ms;
  return true;
}

void run_focus_step(bkl_gui::Ui& ui, BoardHandles& h, bool demoted_recently) {
  auto& mem = ui.ctx().memory();
  auto vp = ui.viewport_id();
  auto focused = mem.focused(vp);
  FocusInput in;
  // Only the search, new-list and rename edits count as text focus.
  in.text_focused = focused && (*focused == search_id() || *focused == new_board_id() || *focused == rename_id());
  in.time_secs = ui.input().time;
  in.window_focused = ui.input().focused;
  in.demoted_recently = demoted_recently;
  std::lock_guard lock(h.focus->mu);
  if (focus_step(h.focus->value, in)) h.cmds->push(bkl_ui::state::UiCmd::FocusBoard{});
}

void note_activation_ok(BoardHandles& h) {
  h.focus->with([](BoardFocus& f) { f.activation_ok = true; });
}

void guarded_request_focus(bkl_gui::Ui& ui, Shared<BoardFocus>& focus, const bkl_gui::Response& field) {
  bool give = focus->with([&](BoardFocus& f) {
    // Only the pending field gets focus, and only once, because pending is cleared here.
    if (!f.pending || *f.pending != field.id) return false;
    f.pending.reset();
    f.focus_granted = true;
    return true;
  });
  if (give) ui.ctx().memory().request_focus(ui.viewport_id(), field.id);
}

void mark_probe_input_opened(BoardHandles& h, bool new_list, bool rename) {
  h.focus->with([&](BoardFocus& f) {
    // If both flags are set, rename wins because it is assigned last.
    if (new_list) f.pending = new_board_id();
    if (rename) f.pending = rename_id();
  });
}

void mark_rename_input_opened(BoardHandles& h) {
  h.focus->with([](BoardFocus& f) { f.pending = rename_id(); });
}

namespace {

std::optional<float> number(std::string_view s) {
  s = bkl_core::unicode::trim_ascii(s);
  if (s.empty()) return std::nullopt;
  // A leading '+' is stripped here because from_chars would reject it.
  if (s.front() == '+') s.remove_prefix(1);
  float v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text, infinities and NaN are all rejected.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::pair<float, float>> parse_at(std::string_view value) {
  // Splits at the first comma: " 10 , -5 " gives (10, -5), while "1,2,3" fails because "2,3" is
  // not a whole number.
  auto comma = value.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = number(value.substr(0, comma));
  auto y = number(value.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

std::optional<std::pair<float, float>> debug_at() {
  auto v = bkl_core::probes::read("BKL_EDGE_AT");
  if (!v) return std::nullopt;
  return parse_at(*v);
}

}  // namespace bkl_ui::board_window

namespace bkl_ui::board_window {

// cmds and lang are the caller's cells; every other cell is new and empty or false.
BoardHandles BoardHandles::create(bkl_ui::state::SharedCmdQueue cmds, Shared<std::string> lang) {
  using bkl_ui::state::make_shared_cell;
  BoardHandles h;
  h.cmds = std::move(cmds);
  h.lang = std::move(lang);
  h.quick_hotkey = make_shared_cell<std::optional<std::string>>();
  h.searching = make_shared_cell<bool>(false);
  h.search = make_shared_cell<std::string>();
  h.chips = make_shared_cell<std::vector<BoardChip>>();
  h.list_filter = make_shared_cell<std::optional<std::string>>();
  h.delete_armed = make_shared_cell<std::map<std::string, Instant>>();
  h.toast = make_shared_cell<std::optional<std::pair<std::string, Instant>>>();
  h.vault_lost = make_shared_cell<std::optional<std::string>>();
  h.vault_held = make_shared_cell<bool>(false);
  h.adding_board = make_shared_cell<bool>(false);
  h.new_list_text = make_shared_cell<std::string>();
  h.renaming = make_shared_cell<std::optional<std::string>>();
  h.rename_text = make_shared_cell<std::string>();
  h.list_delete_armed = make_shared_cell<std::map<std::string, std::optional<Instant>>>();
  h.focus = make_shared_cell<BoardFocus>();
  return h;
}

}  // namespace bkl_ui::board_window
