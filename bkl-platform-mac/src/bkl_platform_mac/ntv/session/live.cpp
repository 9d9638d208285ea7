/*
 * Keeps the two per-thread registries as a vector and a deque. Registration appends without
 * checking for an existing id. Lookup answers from the first entry whose id matches, and
 * unregistering erases every entry with that id.
 */
#include "bkl_platform_mac/ntv/session/live.hpp"

#include <algorithm>
#include <deque>

namespace bkl_platform_mac::ntv::session::live {

namespace {
thread_local std::vector<LiveEntry> LIVE;
thread_local std::deque<std::string> DIRTY_Q;
}  // namespace

void live_register(std::string id, const std::shared_ptr<SessionCell>& session, const void* text_view) {
  LIVE.push_back(LiveEntry{std::move(id), session, text_view});
}

void live_unregister(std::string_view id) {
  std::erase_if(LIVE, [&](const LiveEntry& e) { return e.id == id; });
}

std::shared_ptr<SessionCell> live_lookup(std::string_view id) {
  for (const auto& e : LIVE) {
    // An entry whose session has been destroyed yields null here and ends the search, even when a
    // later entry has the same id.
    if (e.id == id) return e.session.lock();
  }
  return nullptr;
}

std::vector<std::string> live_ids() {
  std::vector<std::string> out;
  out.reserve(LIVE.size());
  for (const auto& e : LIVE) out.push_back(e.id);
  return out;
}

std::vector<std::string> live_ids_of_text_view(const void* text_view) {
  std::vector<std::string> out;
  for (const auto& e : LIVE) {
    if (e.text_view == text_view) out.push_back(e.id);
  }
  return out;
}

size_t live_count() { return LIVE.size(); }

void dirty_push(const std::vector<std::string>& ids) {
  for (const auto& id : ids) DIRTY_Q.push_back(id);
}

bool dirty_take(std::string_view id) {
  // erase_if returns the number of entries it removed, so any count above zero means the id was
  // queued.
  auto n = std::erase_if(DIRTY_Q, [&](const std::string& e) { return e == id; });
  return n > 0;
}

bool dirty_has(std::string_view id) {
  return std::any_of(DIRTY_Q.begin(), DIRTY_Q.end(), [&](const std::string& e) { return e == id; });
}

size_t dirty_len() { return DIRTY_Q.size(); }

}  // namespace bkl_platform_mac::ntv::session::live
