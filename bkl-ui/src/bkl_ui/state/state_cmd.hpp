/*
 * Defines the command value that window passes hand to the frame loop, and the mutex-guarded
 * vector that carries it. Each action is a small payload struct. UiCmd wraps one of them in a
 * std::variant, converts implicitly from any of them, and compares equal only to a command of the
 * same kind with equal fields. push appends through main_inbox::hand_over under the queue's mutex,
 * and drain_cmds swaps the whole vector out under that same mutex.
 */
#pragma once
// The UI command queue: window passes turn user actions into commands; the frame loop takes
// them all once per frame and applies them in the order they were pushed.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bkl_core/datetime.hpp"

namespace bkl_ui::state {

// Holds exactly one action. The structs below carry only the fields their action needs; the ones
// with no fields are still distinct commands, because the variant tells them apart by index.
struct UiCmd {
  struct QuickAdd { std::string text{}; bool operator==(const QuickAdd&) const = default; };
  struct CloseQuick { bool operator==(const CloseQuick&) const = default; };
  struct FloatNote { std::string id{}; bool operator==(const FloatNote&) const = default; };
  struct NewNote { bool operator==(const NewNote&) const = default; };
  struct ToggleDone { std::string id{}; bool operator==(const ToggleDone&) const = default; };
  struct TogglePin { std::string id{}; bool operator==(const TogglePin&) const = default; };
  struct DeleteNote { std::string id{}; bool operator==(const DeleteNote&) const = default; };
  struct CreateBoard { std::string name{}; bool operator==(const CreateBoard&) const = default; };
  struct RenameBoard {
    std::string old_name{};
    std::string new_name{};
    bool operator==(const RenameBoard&) const = default;
  };
  struct DeleteBoard { std::string name{}; bool operator==(const DeleteBoard&) const = default; };
  struct FocusBoard { bool operator==(const FocusBoard&) const = default; };
  // The empty name is the inbox.
  struct SetCurrentBoard { std::string name{}; bool operator==(const SetCurrentBoard&) const = default; };
  struct CloseSticker { std::string id{}; bool operator==(const CloseSticker&) const = default; };
  // Position fields default to 0, so a SetPos built with only an id carries (0, 0).
  struct SetPos {
    std::string id{};
    float x{0};
    float y{0};
    bool operator==(const SetPos&) const = default;
  };
  struct SetSize {
    std::string id{};
    float w{0};
    float h{0};
    bool operator==(const SetSize&) const = default;
  };
  struct SetManualH {
    std::string id{};
    float h{0};
    bool operator==(const SetManualH&) const = default;
  };
  struct SetDue {
    std::string id{};
    // An engaged optional and an empty one compare unequal, so two SetDue commands for the same id
    // differ when only one of them carries a date.
    std::optional<bkl_core::datetime::LocalDateTime> due{};
    bool operator==(const SetDue&) const = default;
  };
  struct SetRepeat {
    std::string id{};
    std::optional<std::string> rule{};
    bool operator==(const SetRepeat&) const = default;
  };
  struct SetColor {
    std::string id{};
    std::optional<std::string> color{};
    bool operator==(const SetColor&) const = default;
  };
  struct SetFollowSpaces { std::string id{}; bool operator==(const SetFollowSpaces&) const = default; };
  struct CloseSettings { bool operator==(const CloseSettings&) const = default; };
  // Unlike the bool setters, which default to false, a default-built SetOpacity carries alpha 1.0.
  struct SetOpacity { float alpha{1.0f}; bool operator==(const SetOpacity&) const = default; };
  struct SetLanguage { std::string tag{}; bool operator==(const SetLanguage&) const = default; };
  struct SetTheme { std::string theme{}; bool operator==(const SetTheme&) const = default; };
  struct SetCalendarSync { bool on{false}; bool operator==(const SetCalendarSync&) const = default; };
  struct SetRemindersSync { bool on{false}; bool operator==(const SetRemindersSync&) const = default; };
  struct SetNoShare { bool on{false}; bool operator==(const SetNoShare&) const = default; };
  struct SetGitHistory { bool on{false}; bool operator==(const SetGitHistory&) const = default; };
  struct SetAutoUpdate { bool on{false}; bool operator==(const SetAutoUpdate&) const = default; };
  struct SetFilenameDatePrefix { bool on{false}; bool operator==(const SetFilenameDatePrefix&) const = default; };
  struct SetDailyAppend { bool on{false}; bool operator==(const SetDailyAppend&) const = default; };
  struct SetDailyAppendHeading {
    std::string heading{};
    bool operator==(const SetDailyAppendHeading&) const = default;
  };
  struct PickVault { bool operator==(const PickVault&) const = default; };
  struct SwitchVault { std::string path{}; bool operator==(const SwitchVault&) const = default; };
  struct OpenNotificationSettings { bool operator==(const OpenNotificationSettings&) const = default; };
  struct SetLaunchAtLogin { bool on{false}; bool operator==(const SetLaunchAtLogin&) const = default; };
  struct CheckUpdate { bool operator==(const CheckUpdate&) const = default; };
  struct DownloadUpdate { bool operator==(const DownloadUpdate&) const = default; };
  struct OpenDmg { std::string path{}; bool operator==(const OpenDmg&) const = default; };

  // Alternatives in declaration order, so index() numbers the variants as they are listed.
  using Variant = std::variant<QuickAdd, CloseQuick, FloatNote, NewNote, ToggleDone, TogglePin, DeleteNote,
                               CreateBoard, RenameBoard, DeleteBoard, FocusBoard, SetCurrentBoard, CloseSticker,
                               SetPos, SetSize, SetManualH, SetDue, SetRepeat, SetColor, SetFollowSpaces,
                               CloseSettings, SetOpacity, SetLanguage, SetTheme, SetCalendarSync,
                               SetRemindersSync, SetNoShare, SetGitHistory, SetAutoUpdate, SetFilenameDatePrefix,
                               SetDailyAppend, SetDailyAppendHeading, PickVault, SwitchVault,
                               OpenNotificationSettings, SetLaunchAtLogin, CheckUpdate, DownloadUpdate, OpenDmg>;
  Variant value;

  // The requires clause keeps copies and moves of UiCmd on the ordinary constructors and admits
  // only types the variant itself can be built from. Because it is implicit, push can take
  // UiCmd::TogglePin{id} directly.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, UiCmd> && std::is_constructible_v<Variant, T &&>)
  UiCmd(T&& alt) : value(std::forward<T>(alt)) {}  // NOLINT: implicit on purpose, a variant is a command

  // Returns null when the command holds another alternative. The pointer aims into value and stays
  // valid only while this command lives unchanged.
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
  // Counting from zero in the Variant list, QuickAdd is 0, SetPos is 13 and OpenDmg is 38. Adding
  // or moving an alternative shifts every later number.
  std::size_t index() const { return value.index(); }
  // Variant equality first requires the same index, then uses that alternative's own operator==,
  // which is why every payload struct defaults one.
  bool operator==(const UiCmd&) const = default;
};

// The one command queue of the run: shared by every window pass and the frame loop.
struct CmdQueue {
  // Both push and drain_cmds lock this before touching cmds.
  std::mutex mu{};
  // Keeps commands in push order. drain_cmds swaps it with an empty vector, so the frame loop
  // applies the taken commands after the lock is released.
  std::vector<UiCmd> cmds{};

  // Appends one command under a short lock; never held across other work.
  void push(UiCmd cmd);
};

using SharedCmdQueue = std::shared_ptr<CmdQueue>;

// Each call yields a separate empty queue, so every window pass and the frame loop must share the
// same pointer for commands to arrive.
SharedCmdQueue make_cmd_queue();

// Takes every pending command in push order and leaves the queue empty.
std::vector<UiCmd> drain_cmds(CmdQueue& queue);

}  // namespace bkl_ui::state
