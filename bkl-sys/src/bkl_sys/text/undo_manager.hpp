#pragma once
// Undo and redo stacks of action groups. Actions registered while undoing go to the redo stack
// and the other way round; a fresh registration clears the redo stack. With grouping by event
// (the default) a registration outside any group opens an implicit group that end_event() closes.
#include <functional>
#include <string>
#include <vector>

namespace bkl_sys {

class UndoManager {
 public:
  using Action = std::function<void(UndoManager&)>;

  UndoManager() = default;
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  void begin_group();
  // Throws KitException when no group is open.
  void end_group();
  int grouping_level() const { return level_; }

  void set_groups_by_event(bool on) { groups_by_event_ = on; }
  // Closes the implicit group of the event that just ended, if one is open.
  void end_event();

  void register_action(Action fn, std::string name = {});
  void disable_registration() { ++disabled_; }
  void enable_registration() { if (disabled_ > 0) --disabled_; }
  bool registration_enabled() const { return disabled_ == 0; }

  // Adds an action to the newest group of the undo stack (the open group when one is being
  // filled) and to the newest group of the redo stack, where it runs first when that group is
  // undone or redone. The text view records a change made behind its back this way, so both
  // histories go on describing the text as it is. False when neither stack has a group.
  bool append_to_newest(const Action& fn);

  bool can_undo() const;
  bool can_redo() const { return !redo_.empty(); }
  // An action that throws propagates its exception; the group it belonged to is dropped and the
  // half-built opposite group discarded, so both stacks stay consistent.
  void undo();
  void redo();
  void remove_all_actions();
  bool is_undoing() const { return undoing_; }
  bool is_redoing() const { return redoing_; }

  size_t undo_depth() const { return undo_.size(); }

 private:
  struct Group {
    std::vector<Action> actions{};
    std::string name{};
  };
  void run(std::vector<Group>& from, std::vector<Group>& to, bool& flag);

  std::vector<Group> undo_{};
  std::vector<Group> redo_{};
  Group open_{};
  int level_{0};
  bool implicit_{false};
  bool groups_by_event_{true};
  int disabled_{0};
  bool undoing_{false};
  bool redoing_{false};
  std::vector<Group>* target_{nullptr};  // where the outermost group goes when it closes
};

}  // namespace bkl_sys
