/*
 * Keeps typed pasteboard items in a map under mu_ and mirrors plain text to and from the system
 * clipboard through an installed hook. Each write bumps change_count_ and clears foreign_; a
 * plain-text write is queued in pending_write_ and handed to the hook only on the main thread,
 * either at once or through post_to_main. Readers call sync_from_system first, which flushes a
 * pending write and then compares the clipboard's text with last_written_ to notice another
 * program's copy. Each hook call is made with mu_ released, after copying the hook pointer under
 * the lock.
 */
#include "bkl_sys/pasteboard.hpp"

#include <utility>

#include "bkl_sys/text/attributed_string.hpp"

namespace bkl_sys {

// Answers the incremented count; the system clipboard and any pending write are left as they are.
int64_t Pasteboard::clear_contents() {
  std::lock_guard lock(mu_);
  items_.clear();
  rich_.reset();
  foreign_ = false;
  return ++change_count_;
}

bool Pasteboard::set_string(std::string_view text, std::string_view type) {
  std::function<void(std::function<void()>)> post;
  {
    std::lock_guard lock(mu_);
    items_[std::string(type)] = std::string(text);
    foreign_ = false;
    ++change_count_;
    // Other types, or no hook with a writer, stay in process only.
    if (type != PASTEBOARD_TYPE_STRING || !hook_ || !hook_->write_text) return true;
    // Only the newest text waits: a second write before the main thread runs replaces the first.
    pending_write_ = std::string(text);
    post = hook_->post_to_main;
  }
  if (on_main_thread()) {
    write_system_text();
  } else if (post) {
    // The posted task holds only a weak pointer, so it does nothing once the pasteboard is
    // destroyed or its flag is cleared by the destructor.
    std::weak_ptr<bool> alive = alive_;
    post([this, alive] {
      if (auto a = alive.lock(); a && *a) write_system_text();
    });
  }
  return true;
}

bool Pasteboard::on_main_thread() {
  std::lock_guard lock(mu_);
  return hook_ && std::this_thread::get_id() == main_thread_;
}

void Pasteboard::write_system_text() {
  if (!on_main_thread()) return;
  std::optional<std::string> text;
  std::shared_ptr<const SystemClipboardHook> hook;
  {
    std::lock_guard lock(mu_);
    // Taking the text out means it is written once, even if both a posted task and a sync reach
    // here.
    text = std::exchange(pending_write_, std::nullopt);
    hook = hook_;
  }
  if (!text || !hook || !hook->write_text) return;
  hook->write_text(*text);
  std::lock_guard lock(mu_);
  // Remembered so that the next sync sees its own text and does not take the clipboard for another
  // program's.
  last_written_ = std::move(text);
}

bool Pasteboard::set_data(std::string bytes, std::string_view type) {
  // Plain text goes through set_string so that it is mirrored to the system clipboard.
  if (type == PASTEBOARD_TYPE_STRING) return set_string(bytes, type);
  std::lock_guard lock(mu_);
  items_[std::string(type)] = std::move(bytes);
  foreign_ = false;
  ++change_count_;
  return true;
}

void Pasteboard::set_rich_text(const AttributedString& s) {
  std::lock_guard lock(mu_);
  rich_ = std::make_shared<const AttributedString>(s);
  // An empty placeholder so that types() lists the rich type; the text itself is in rich_.
  items_[std::string(PASTEBOARD_TYPE_RICH)] = std::string();
  foreign_ = false;
  ++change_count_;
}

void Pasteboard::sync_from_system() {
  if (!on_main_thread()) return;
  // Flushing first makes the read below see our own latest write.
  write_system_text();
  std::shared_ptr<const SystemClipboardHook> hook;
  {
    std::lock_guard lock(mu_);
    hook = hook_;
  }
  if (!hook || !hook->read_text) return;
  std::optional<std::string> now = hook->read_text();
  std::lock_guard lock(mu_);
  // A write still on its way to the main thread is newer than what the clipboard holds.
  if (pending_write_ || now == last_written_) return;
  // Another program wrote the clipboard: what we held belongs to the old owner.
  items_.clear();
  rich_.reset();
  // A clipboard with no text leaves the pasteboard empty but still marked foreign.
  if (now) items_[std::string(PASTEBOARD_TYPE_STRING)] = *now;
  last_written_ = now;
  foreign_ = true;
  ++change_count_;
}

std::optional<std::string> Pasteboard::read_system_data(std::string_view type) {
  if (!on_main_thread()) return std::nullopt;
  std::shared_ptr<const SystemClipboardHook> hook;
  {
    std::lock_guard lock(mu_);
    // While we own the clipboard, only what we hold is answered; the other program is not asked.
    if (!foreign_) return std::nullopt;
    hook = hook_;
  }
  if (!hook || !hook->read_data) return std::nullopt;
  return hook->read_data(type);
}

std::optional<std::string> Pasteboard::string_for_type(std::string_view type) {
  sync_from_system();
  {
    std::lock_guard lock(mu_);
    auto it = items_.find(type);
    if (it != items_.end()) return it->second;
  }
  // The text was read above; other types stay with their owner until asked for.
  if (type == PASTEBOARD_TYPE_STRING) return std::nullopt;
  // Any type we lack while another program owns the clipboard is asked of that program.
  return read_system_data(type);
}

std::optional<std::string> Pasteboard::data_for_type(std::string_view type) { return string_for_type(type); }

bool Pasteboard::offered_by_owner(std::string_view type) {
  if (!on_main_thread()) return false;
  std::shared_ptr<const SystemClipboardHook> hook;
  {
    std::lock_guard lock(mu_);
    // False when we own the clipboard or already hold the type, so only a type we could not supply
    // is reported.
    if (!foreign_ || items_.contains(type)) return false;
    hook = hook_;
  }
  return hook && hook->offers && hook->offers(type);
}

std::shared_ptr<const AttributedString> Pasteboard::rich_text() {
  sync_from_system();
  std::lock_guard lock(mu_);
  return rich_;
}

std::vector<std::string> Pasteboard::types() {
  sync_from_system();
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) out.push_back(k);
  return out;
}

// Syncs first: another program's copy since the last call adds one to the count.
int64_t Pasteboard::change_count() {
  sync_from_system();
  std::lock_guard lock(mu_);
  return change_count_;
}

void Pasteboard::set_system_hook(SystemClipboardHook hook) {
  auto shared = std::make_shared<const SystemClipboardHook>(std::move(hook));
  // The hook is called before taking mu_, as it must never run under the lock.
  std::optional<std::string> now = shared->read_text ? shared->read_text() : std::nullopt;
  std::lock_guard lock(mu_);
  hook_ = std::move(shared);
  // The installing thread becomes the main thread that every later hook call is checked against.
  main_thread_ = std::this_thread::get_id();
  // What the clipboard holds now was put there by another program before we came: it pastes
  // like anything copied later.
  foreign_ = items_.empty();
  // Items already held are kept and stay ours; only an empty pasteboard takes the clipboard's
  // current text.
  if (foreign_ && now) items_[std::string(PASTEBOARD_TYPE_STRING)] = *now;
  last_written_ = std::move(now);
  // A write queued before this hook was installed is dropped.
  pending_write_.reset();
}

}  // namespace bkl_sys
