#pragma once
// The quick-capture window: a small borderless panel above every window that takes one line of
// text for a new inbox note. The pass never touches notes: Enter pushes QuickAdd with the
// trimmed text; Esc, Ctrl+W, an empty Enter or the loss of focus push CloseQuick.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bkl_gui/ui.hpp"
#include "bkl_gui/viewport.hpp"
#include "bkl_ui/state/cell.hpp"
#include "bkl_ui/state/state_cmd.hpp"

namespace bkl_ui::quick_window {

inline constexpr std::string_view TITLE = "bkl-quick-add";
inline constexpr float WIDTH = 380;
inline constexpr float BASE_HEIGHT = 81;
inline constexpr float BANNER_HEIGHT = 28;
inline constexpr double BANNER_SECS = 0.15;
// A focus loss closes the window only this long after the focus was gained.
inline constexpr double FOCUS_GRACE_SECS = 0.5;
// The toolkit id of the animated banner height; the shell sizes the window from it.
inline constexpr std::string_view BANNER_ID = "bkl-quick-banner-h";

struct QuickAction {
  struct Close { bool operator==(const Close&) const = default; };
  struct Idle { bool operator==(const Idle&) const = default; };
  struct Commit { std::string text{}; bool operator==(const Commit&) const = default; };
  std::variant<Close, Idle, Commit> value{Idle{}};
  bool operator==(const QuickAction&) const = default;
};

// Screen rectangle as min x, min y, max x, max y.
struct ScreenRect {
  float min_x{0}, min_y{0}, max_x{1920}, max_y{1080};
};

// Centred on the screen rectangle unless BKL_QUICK_AT places it; 380 x (81 + h).
bkl_gui::ViewportOptions builder(ScreenRect screen, float banner_h);
// BKL_QUICK_AT as "x,y"; none when unset or malformed.
std::optional<bkl_gui::Pos2> debug_at();
std::optional<bkl_gui::Pos2> parse_at(std::string_view value);
// BKL_QUICK_TEXT trimmed (possibly empty); none when unset.
std::optional<std::string> prefill_text_from_probe();
// Diagnostic key lines on standard error (BKL_QUICK_K11_LOG with its forensic companion).
bool k11_log_enabled();

// What this frame's keys mean for the text.
QuickAction quick_input_action(const bkl_gui::FrameInput& input, std::string_view text);

// The focus-loss rule: stores the gain time, and tells whether a loss closes the window.
bool focus_loss_closes(std::optional<double>& focus, bool gained, bool lost, double now);

// The banner height the toolkit currently holds (0 before the first frame).
float banner_height(bkl_gui::GuiContext& ctx);

struct QuickCells {
  state::CmdQueue& cmds;
  std::optional<std::string> hotkey{};
  state::Cell<std::optional<double>>& focus;
  state::Cell<std::string>& lang;
  state::Cell<std::optional<std::string>>& vault_lost;
  // The vault in `vault_lost` is there but held by another instance.
  bool vault_held{false};
};

// One frame of the window; the caller holds the text's lock for the whole pass.
void pass(bkl_gui::Ui& ui, std::string& text, QuickCells cells);

}  // namespace bkl_ui::quick_window
