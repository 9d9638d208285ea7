#pragma once
// The note files this process wrote itself, by the print of the bytes it wrote, so that the
// watcher can tell its own writes from outside changes without reading the whole vault again.
// Shared by the writing thread and the watcher thread; every call locks.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bkl_core::own_writes {

// Size and 64-bit FNV-1a of a file's bytes.
struct Print {
  uint64_t size{0};
  uint64_t hash{0};
  bool operator==(const Print&) const = default;
};

Print print_of(std::string_view bytes);

// A number from a count the whole process shares, rising with every call. A read of a note file
// takes one before it reads, a write of ours one after its rename: a read whose number is lower
// than a write's saw the file as it was before that write replaced it.
uint64_t next_order();

class OwnWrites {
 public:
  // Records the bytes just written to `rel` (relative to the vault root, "/" between parts).
  void record(const std::string& rel, std::string_view bytes);
  void forget(const std::string& rel);
  // True when the file at `rel` below `root` holds exactly the bytes last recorded for it: the
  // change seen there is our own. A file changed since, or one we never wrote, is not.
  bool is_own(const std::filesystem::path& root, const std::string& rel) const;
  size_t size() const;

 private:
  mutable std::mutex mutex_{};
  std::unordered_map<std::string, Print> prints_{};
};

}  // namespace bkl_core::own_writes
