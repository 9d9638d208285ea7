#pragma once
// What happens to the files of one folder, seen through inotify: how often each file was opened
// and how often another file was renamed over it, so a test can count reads and replacing writes.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace bkl_test {

class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& folder);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Counts since the watch started or was last reset, by file name.
  size_t opened(const std::string& name);
  size_t renamed_over(const std::string& name);
  void reset();

 private:
  void drain();
  int fd_{-1};
  std::map<std::string, size_t> opened_{};
  std::map<std::string, size_t> renamed_{};
};

}  // namespace bkl_test
