/*
 * Keeps clipboard items by type under a mutex, holds rich text apart from them, and raises a
 * change count on every write. Plain-string writes are mirrored to the system clipboard through an
 * optional hook. Every read first compares the system text with what this object last wrote. A
 * difference means another program took the clipboard, so the local items are replaced by its
 * text.
 */
#include "bkl_sys/pasteboard.hpp"

#include "bkl_sys/text/attributed_string.hpp"

namespace bkl_sys {

int64_t Pasteboard::clear_contents() {
  std::lock_guard lock(mu_);
  items_.clear();
  rich_.reset();
  return ++change_count_;
}

bool Pasteboard::set_string(std::string_view text, std::string_view type) {
  std::lock_guard lock(mu_);
  // Writing a type replaces only that type's item; other types stay until clear_contents.
  items_[std::string(type)] = std::string(text);
  ++change_count_;
  // Only plain strings reach the system clipboard. The text is remembered so the next sync
  // recognises it as this object's own write rather than another program's.
  if (type == PASTEBOARD_TYPE_STRING && hook_.write_text) {
    hook_.write_text(std::string(text));
    last_written_ = std::string(text);
  }
  return true;
}

bool Pasteboard::set_data(std::string bytes, std::string_view type) {
  // Plain strings go through set_string so they are mirrored too. The call comes before the lock
  // because set_string takes mu_ itself and std::mutex is not recursive.
  if (type == PASTEBOARD_TYPE_STRING) return set_string(bytes, type);
  std::lock_guard lock(mu_);
  items_[std::string(type)] = std::move(bytes);
  ++change_count_;
  return true;
}

void Pasteboard::set_rich_text(const AttributedString& s) {
  std::lock_guard lock(mu_);
  rich_ = std::make_shared<const AttributedString>(s);
  // An empty item under the rich type makes it show up in types(); the content itself lives in
  // rich_.
  items_[std::string(PASTEBOARD_TYPE_RICH)] = std::string();
  ++change_count_;
}

void Pasteboard::sync_from_system() {
  // Runs with mu_ already held by each caller and takes no lock itself.
  if (!hook_.read_text) return;
  std::optional<std::string> now = hook_.read_text();
  if (now == last_written_) return;
  // Another program wrote the clipboard: what we held belongs to the old owner.
  items_.clear();
  rich_.reset();
  if (now) items_[std::string(PASTEBOARD_TYPE_STRING)] = *now;
  last_written_ = now;
  ++change_count_;
}

std::optional<std::string> Pasteboard::string_for_type(std::string_view type) {
  std::lock_guard lock(mu_);
  sync_from_system();
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Pasteboard::data_for_type(std::string_view type) { return string_for_type(type); }

std::shared_ptr<const AttributedString> Pasteboard::rich_text() {
  std::lock_guard lock(mu_);
  sync_from_system();
  return rich_;
}

std::vector<std::string> Pasteboard::types() {
  std::lock_guard lock(mu_);
  sync_from_system();
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) out.push_back(k);
  return out;
}

int64_t Pasteboard::change_count() {
  std::lock_guard lock(mu_);
  sync_from_system();
  return change_count_;
}

void Pasteboard::set_system_hook(SystemClipboardHook hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
  // Seeding with the system's current text makes the first sync see no change, so text already on
  // the system clipboard does not wipe the local items.
  last_written_ = hook_.read_text ? hook_.read_text() : std::nullopt;
}

}  // namespace bkl_sys
