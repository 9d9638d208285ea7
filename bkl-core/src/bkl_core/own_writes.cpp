#include "own_writes.hpp"

#include <sys/stat.h>

#include <atomic>

#include "fsutil.hpp"

namespace bkl_core::own_writes {

Print print_of(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  return Print{bytes.size(), h};
}

uint64_t next_order() {
  static std::atomic<uint64_t> count{0};
  return count.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void OwnWrites::record(const std::string& rel, std::string_view bytes) {
  Print p = print_of(bytes);
  std::lock_guard lock(mutex_);
  prints_.insert_or_assign(rel, p);
}

void OwnWrites::forget(const std::string& rel) {
  std::lock_guard lock(mutex_);
  prints_.erase(rel);
}

bool OwnWrites::is_own(const std::filesystem::path& root, const std::string& rel) const {
  Print want;
  {
    std::lock_guard lock(mutex_);
    auto it = prints_.find(rel);
    if (it == prints_.end()) return false;
    want = it->second;
  }
  const std::filesystem::path abs = root / rel;
  struct stat st {};
  // The size settles most outside changes without reading; equal sizes compare the bytes,
  // because a change made within the same clock tick keeps the change time.
  if (::lstat(abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != want.size) return false;
  auto bytes = fsutil::read_regular_nofollow(abs);
  return bytes && print_of(*bytes) == want;
}

size_t OwnWrites::size() const {
  std::lock_guard lock(mutex_);
  return prints_.size();
}

}  // namespace bkl_core::own_writes
