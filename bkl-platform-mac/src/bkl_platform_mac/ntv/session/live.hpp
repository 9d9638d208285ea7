#pragma once
// Two main-thread registries: LIVE, through which code that holds only a sticky id or a text view
// reaches the live session, and DIRTY_Q, the queue of sticky ids whose text changed since their
// editor last looked. Both are thread-local; a call must not change a registry it is reading.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bkl_platform_mac::ntv::session {
struct SessionCell;
}

namespace bkl_platform_mac::ntv::session::live {

struct LiveEntry {
  std::string id{};
  std::weak_ptr<SessionCell> session{};  // does not keep the session alive
  const void* text_view{nullptr};        // compared by identity only
};

// LIVE, in order of registration.
void live_register(std::string id, const std::shared_ptr<SessionCell>& session, const void* text_view);
void live_unregister(std::string_view id);
// The first entry with the id, when its session still exists.
std::shared_ptr<SessionCell> live_lookup(std::string_view id);
std::vector<std::string> live_ids();
std::vector<std::string> live_ids_of_text_view(const void* text_view);
size_t live_count();

// DIRTY_Q: the same id may stand in it more than once.
void dirty_push(const std::vector<std::string>& ids);
// Removes every occurrence of the id, keeping the order of the rest; true when there was one.
bool dirty_take(std::string_view id);
// True when the id stands in the queue: its text changed and no pump has looked yet.
bool dirty_has(std::string_view id);
size_t dirty_len();

}  // namespace bkl_platform_mac::ntv::session::live
