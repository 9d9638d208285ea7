#pragma once
// Each sticker window's native editor: attached on the first frame its window is found, placed
// over the body, covered while a sheet is open, given its colours and placeholder when they
// change, faded with the window and pumped every frame. The marks of what each editor was last
// sent, the re-render after a checkbox flip in preview, the repaint callback and the self-tests
// live here too.
//
// On this platform the editor's views live in a text-system window that stands for the
// sticker's native window: the bridge keeps one per sticker, hands it the window's input and
// draws its views into the sticker's frame.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_platform_mac/ntv/kit/input.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"
#include "bkl_sys/text/fonts.hpp"
#include "bkl_sys/view/window.hpp"
#include "bkl_ui/state/cell.hpp"
#include "bkl_ui/state/state.hpp"
#include "bkl_ui/sticker_ntv/type_ahead.hpp"

namespace bkl_ui::sticker_ntv {

namespace ntv = bkl_platform_mac::ntv;
using ntv::EditorHandle;
using ntv::NtvEvent;
using ntv::NtvHost;
using ntv::NtvTheme;
using state::Shared;
using SharedBoard = Shared<state::BoardState>;
using Ephemerals = Shared<std::map<std::string, state::EphemeralNote>>;

// The text-system window of one sticker and the translation of its input.
struct WindowGlue {
  bkl_sys::WindowPtr window{};
  ntv::kit::EventBridge events{};
};

// The application's editor host record. Lock order: host, then the board, then the ephemeral
// notes, then tx; the marks' locks are taken alone.
struct NtvBridge {
  struct ThemeMarks {
    std::mutex mu{};
    std::map<std::string, NtvTheme> value{};
  } theme_sent{};
  struct PlaceholderMarks {
    std::mutex mu{};
    std::map<std::string, std::string> value{};
  } ph_sent{};
  struct Tx {
    std::mutex mu{};
    ntv::EventSender value{};
  } tx{};
  struct Rx {
    std::mutex mu{};
    ntv::EventReceiver value;
  } rx;
  struct Host {
    std::mutex mu{};
    NtvHost value{};
  } host{};

  // The platform side: the application whose window registry the editors use, the fonts the
  // text was laid out with and each sticker's window.
  bkl_sys::Application* app{nullptr};
  bkl_sys::FontProvider fonts{};
  std::mutex glue_mu{};
  std::map<std::string, WindowGlue> windows{};
  // Typing right after a new sticker was made, on its way there (under glue_mu).
  TypeAhead typing{};

  NtvBridge(NtvHost h, ntv::EventSender s, ntv::EventReceiver r, bkl_sys::Application* a, bkl_sys::FontProvider f)
      : rx{{}, std::move(r)}, app(a), fonts(std::move(f)) {
    tx.value = std::move(s);
    host.value = std::move(h);
  }
};

// A bridge over a new event channel.
std::shared_ptr<NtvBridge> make_bridge(NtvHost host, bkl_sys::Application* app, bkl_sys::FontProvider fonts);

void sync(bkl_gui::Ui& ui, NtvBridge& bridge, const SharedBoard& board, const Ephemerals& ephemerals,
          std::string_view id, const std::optional<std::string>& color, float fade, const bkl_gui::Rect& rect,
          bool covered, const std::string& placeholder);

// The user made this sticker: what they type next goes there, whichever sticker window the
// window manager gives the keyboard to meanwhile (see type_ahead.hpp). A new-note command starts
// it; any other command ends it.
void hold_typing_for(NtvBridge& bridge, std::string id);
void end_typing_hold(NtvBridge& bridge);
// The toolkit's root frame, at the start of each pass (see begin_typing_pass in type_ahead.hpp).
void begin_typing_pass(NtvBridge& bridge);
// Whether the typing is still held for this sticker (see holds_typing_for), on the frames' clock.
bool typing_held_for(NtvBridge& bridge, std::string_view id, bkl_gui::Instant now, bool has_keyboard);

// True while the sticker's editor is editing its text.
bool editing(NtvBridge& bridge, std::string_view id);
// True when the sticker's editor shows a note too large to edit (it never enters editing).
bool too_large(NtvBridge& bridge, std::string_view id);
// Where the shown start of such a note ends, when only its start is shown.
std::optional<bkl_platform_mac::ntv::session::ShownPart> shown_part(NtvBridge& bridge, std::string_view id);

// The editor's colours on the paper of this colour name, in the current theme.
NtvTheme ntv_theme(const std::optional<std::string>& color);

// Ticks the checkbox in the board and shows the editor the new body.
void preview_flip_check(NtvBridge& bridge, const SharedBoard& board, std::string_view id, size_t index,
                        const std::optional<std::string>& color);

void theme_sent_mark(NtvBridge& bridge, std::string_view id, const NtvTheme& theme);
void ph_sent_mark(NtvBridge& bridge, std::string_view id, const std::string& placeholder);
// Forgets both marks, so a sticker opened again gets its theme and placeholder anew.
void theme_sent_wipe(NtvBridge& bridge, std::string_view id);
// Removes the sticker's text-system window (after its editor was closed).
void window_forget(NtvBridge& bridge, std::string_view id);

// The editor's placement in physical pixels: the rectangle times the pixels per point (at least
// 1), truncated toward zero.
struct PixelBounds {
  int32_t left{0}, top{0}, right{0}, bottom{0};
  bool operator==(const PixelBounds&) const = default;
};
PixelBounds bounds_px(const bkl_gui::Rect& rect, float pixels_per_point);

// BKL_NTV_ENTER_AFTER_MS and its kin: a decimal number of milliseconds with an optional "+";
// none when malformed.
std::optional<int64_t> parse_ms(std::string_view value);

}  // namespace bkl_ui::sticker_ntv
