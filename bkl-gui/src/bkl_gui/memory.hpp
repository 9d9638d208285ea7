#pragma once
// Per-process temporary memory of typed values by id, and the keyboard focus of each window.
// Main thread only; one Memory serves every window, so a frame may read another window's values.
#include <any>
#include <optional>
#include <unordered_map>

#include "bkl_gui/id.hpp"

namespace bkl_gui {

struct Memory {
  // The value under id when it holds a T; a value of another type reads as absent.
  template <class T>
  std::optional<T> get(Id id) const {
    auto it = data_.find(id);
    if (it == data_.end()) return std::nullopt;
    if (const T* v = std::any_cast<T>(&it->second)) return *v;
    return std::nullopt;
  }
  template <class T>
  void insert(Id id, T value) {
    data_[id] = std::move(value);
  }
  // The stored T, first inserting make() when absent or of another type.
  template <class T, class F>
  T& get_or_insert_with(Id id, F make) {
    auto& slot = data_[id];
    if (!std::any_cast<T>(&slot)) slot = T(make());
    return *std::any_cast<T>(&slot);
  }
  void remove(Id id) { data_.erase(id); }
  bool contains(Id id) const { return data_.contains(id); }
  void clear() { data_.clear(); }

  // Keyboard focus: at most one widget per window has it.
  std::optional<Id> focused(ViewportId vp) const;
  bool has_focus(ViewportId vp, Id id) const;
  void request_focus(ViewportId vp, Id id);
  // Gives the focus up only when id holds it.
  void surrender_focus(ViewportId vp, Id id);
  void clear_focus(ViewportId vp) { focus_.erase(vp); }

 private:
  std::unordered_map<Id, std::any> data_{};
  std::unordered_map<ViewportId, Id> focus_{};
};

}  // namespace bkl_gui
