/*
 * Implements the undo and redo stacks: begin_group and end_group nest by level_, and only the
 * outermost close pushes the open group onto target_, which is the redo stack while undoing and
 * the undo stack otherwise. register_action fills the open group, first opening an implicit group
 * when grouping by event; end_event or the next undo or redo closes it. run pops a group and
 * replays its actions newest first into a fresh group aimed at the opposite stack.
 */
#include "bkl_sys/text/undo_manager.hpp"

#include "bkl_sys/text/attributed_string.hpp"

namespace bkl_sys {

void UndoManager::begin_group() {
  if (level_ == 0) {
    open_ = Group{};
    // Only the outermost begin picks the stack; nested begins only deepen level_.
    target_ = undoing_ ? &redo_ : &undo_;
  }
  ++level_;
}

void UndoManager::end_group() {
  if (level_ == 0) {
    throw KitException(std::string(INCONSISTENCY_EXCEPTION), "endUndoGrouping called with no matching begin");
  }
  if (--level_ > 0) return;
  implicit_ = false;
  // An empty group is dropped, so a begin and end with no registrations leaves no undo step.
  if (!open_.actions.empty() && target_) target_->push_back(std::move(open_));
  open_ = Group{};
  target_ = nullptr;
}

void UndoManager::end_event() {
  // Closes the implicit group only while it is outermost; a group the caller opened inside it
  // keeps it open.
  if (implicit_ && level_ == 1) end_group();
}

void UndoManager::register_action(Action fn, std::string name) {
  if (!registration_enabled()) return;
  if (level_ == 0) {
    if (!groups_by_event_) {
      throw KitException(std::string(INCONSISTENCY_EXCEPTION), "registerUndo called with no open undo group");
    }
    begin_group();
    implicit_ = true;
  }
  // A new change outside undo and redo makes the redo history meaningless.
  if (!undoing_ && !redoing_) redo_.clear();
  open_.actions.push_back(std::move(fn));
  if (!name.empty()) open_.name = std::move(name);
}

bool UndoManager::append_to_newest(const Action& fn) {
  bool added = false;
  if (level_ > 0 && target_ == &undo_ && !open_.actions.empty()) {
    open_.actions.push_back(fn);
    added = true;
  } else if (!undo_.empty()) {
    undo_.back().actions.push_back(fn);
    added = true;
  }
  if (!redo_.empty()) {
    // Pushed last, this action runs first when the redo group is replayed, since run walks actions
    // in reverse.
    redo_.back().actions.push_back(fn);
    added = true;
  }
  return added;
}

bool UndoManager::can_undo() const { return !undo_.empty() || (level_ > 0 && !open_.actions.empty() && !undoing_); }

void UndoManager::run(std::vector<Group>& from, std::vector<Group>& to, bool& flag) {
  // An implicit group still open belongs to the current event; close it so it can be undone.
  if (level_ == 1 && implicit_) end_group();
  if (level_ > 0) {
    throw KitException(std::string(INCONSISTENCY_EXCEPTION), "undo or redo called with a group open");
  }
  if (from.empty()) return;
  Group g = std::move(from.back());
  from.pop_back();
  flag = true;
  open_ = Group{};
  open_.name = g.name;
  // Setting level_ directly lets the actions' registrations fill open_ for the opposite stack
  // without opening an implicit group.
  level_ = 1;
  target_ = &to;
  try {
    for (auto it = g.actions.rbegin(); it != g.actions.rend(); ++it) (*it)(*this);
  } catch (...) {
    open_ = Group{};
    level_ = 0;
    target_ = nullptr;
    flag = false;
    throw;
  }
  level_ = 0;
  if (!open_.actions.empty()) to.push_back(std::move(open_));
  open_ = Group{};
  target_ = nullptr;
  flag = false;
}

void UndoManager::undo() { run(undo_, redo_, undoing_); }

void UndoManager::redo() { run(redo_, undo_, redoing_); }

void UndoManager::remove_all_actions() {
  undo_.clear();
  redo_.clear();
  open_ = Group{};
  level_ = 0;
  implicit_ = false;
  // Also resets disabled_, so registration is on again however many disable calls came before.
  disabled_ = 0;
  target_ = nullptr;
}

}  // namespace bkl_sys
