#pragma once
// What every sticker pass is handed: the shared cells the shell owns (command queue, edit focus,
// sheets, ephemeral notes, fresh stickers, due toasts, the editor host), the view of the note it
// shows, and the one way a sticker queues a command.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "bkl_core/clock.hpp"
#include "bkl_core/datetime.hpp"
#include "bkl_gui/geometry.hpp"
#include "bkl_gui/time.hpp"
#include "bkl_ui/state/cell.hpp"
#include "bkl_ui/state/state.hpp"
#include "bkl_ui/sticker_chrome/sticker_fade.hpp"

namespace bkl_ui::sticker_ntv {
struct NtvBridge;
}

namespace bkl_ui::sticker_chrome {

using bkl_core::datetime::LocalDateTime;
using state::BoardState;
using state::EphemeralNote;
using state::Shared;
using state::UiCmd;
using SharedBoard = Shared<BoardState>;

// The sheet a sticker shows over its body.
enum class Sheet : uint8_t { Clock = 0, Palette = 1 };
// "Clock" or "Palette".
std::string_view debug_text(Sheet s);

// The toast that confirms a reminder change and offers to undo it; it lives 5 s.
struct DueToast {
  std::optional<LocalDateTime> due{};   // the reminder just set; none when cleared
  std::optional<LocalDateTime> prev{};  // what undo restores
  bkl_gui::Instant shown_at{};

  static constexpr auto LIFETIME = std::chrono::seconds(5);
  bool expired(bkl_gui::Instant now) const { return now >= shown_at + LIFETIME; }
  bool operator==(const DueToast&) const = default;
};

// A drag of the window by its title row: the press position minus the window's outer position,
// and the sampled pointer position last used to move the window, or read when the drag started
// (screen points).
struct DragAnchor {
  bkl_gui::Vec2 offset{};
  bkl_gui::Pos2 last{};
  bool operator==(const DragAnchor&) const = default;
};

// The pointer's screen position from the hot-spot sampler; none before its first sample.
std::optional<bkl_gui::Pos2> screen_cursor_point();

// The copy of a note that one pass shows; built fresh every call.
struct StickerView {
  std::string title{};
  std::optional<std::string> color{};
  std::optional<std::string> repeat{};
  std::optional<LocalDateTime> due{};
  bool pinned{false};
  bool done{false};
  bool damaged{false};
  // The note has not been read yet (start-up reads the whole vault after the first stickers
  // show, and this one's file was not among those read first): the sticker says so and takes
  // no editing, so nothing typed into it can replace the note it does not know yet.
  bool unread{false};
  bool operator==(const StickerView&) const = default;
};

// The cells the application object owns and hands to every sticker pass. Lock order among them:
// fresh, then ephemerals, then edit_focus; due_toasts before cmds.
struct StickerHandles {
  state::SharedCmdQueue cmds{state::make_cmd_queue()};
  sticker_fade::EditFocusCell edit_focus{std::make_shared<sticker_fade::EditFocus>()};
  sticker_fade::EditOwnerCell edit_owner{std::make_shared<sticker_fade::EditOwner>()};
  Shared<float> unfocused_alpha{state::make_shared_cell<float>(1.0f)};
  Shared<std::map<std::string, Sheet>> sheets{state::make_shared_cell<std::map<std::string, Sheet>>()};
  Shared<std::map<std::string, EphemeralNote>> ephemerals{
      state::make_shared_cell<std::map<std::string, EphemeralNote>>()};
  Shared<std::set<std::string>> fresh{state::make_shared_cell<std::set<std::string>>()};
  Shared<std::map<std::string, DueToast>> due_toasts{state::make_shared_cell<std::map<std::string, DueToast>>()};
  // The editor host; none where no native editor runs.
  std::shared_ptr<sticker_ntv::NtvBridge> ntv{};
  // The local wall clock of due texts and overdue ages (tests fix it).
  bkl_core::clock::Clock local_now{bkl_core::clock::system_clock()};
  // The title row's cells: the instant the delete button was armed, and the anchor of a drag by
  // the row, per note; and where the pointer is on the screen (top-left points), none when
  // unknown.
  Shared<std::map<std::string, bkl_gui::Instant>> delete_arms{
      state::make_shared_cell<std::map<std::string, bkl_gui::Instant>>()};
  Shared<std::map<std::string, DragAnchor>> drag_anchors{state::make_shared_cell<std::map<std::string, DragAnchor>>()};
  std::function<std::optional<bkl_gui::Pos2>()> cursor_point{screen_cursor_point};

  sticker_fade::FadeCells fade_cells() const { return {edit_owner, edit_focus}; }
};

// Appends the command to the shared queue; commands keep their push order.
void push_cmd(const StickerHandles& handles, UiCmd cmd);

// max(height, floor) when has_floor, else height; a NaN operand gives the other one.
float with_manual_floor(bool has_floor, float height, float floor);

// The note as the sticker shows it: the ephemeral note, else the board's (damaged when its front
// matter failed to parse), else an empty view. Each lock is released before the next is taken.
StickerView view_of(const SharedBoard& board, const StickerHandles& handles, std::string_view id);

}  // namespace bkl_ui::sticker_chrome
