#pragma once
// The stickers' own files and the vault's small state files, written off the main thread: the
// layout file in the vault's hidden folder, the stickers' paths in the configuration root, the
// reminders already announced ("reminders.json") and the version marker ("last-version"). Each
// `fsync` of them can take tens to hundreds of milliseconds on a USB stick or a network folder,
// and a sticker growing line by line while the user types asks for a save each time; on the main
// thread the sticker would stop taking keys meanwhile. Saves run one at a time in the order
// given; a save queued behind another is replaced by a newer one, since each holds the whole
// records. Quit and a vault switch wait until the thread is idle, as they do for the notes' writes.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bkl_core/layout.hpp"
#include "bkl_core/remind.hpp"
#include "bkl_core/result.hpp"

namespace bkl_app::layout_writer {

struct LayoutFile {
  bkl_core::layout::LayoutStore store{};
  std::vector<bkl_core::layout::StickyLayout> records{};
};

struct PathsFile {
  std::filesystem::path file{};
  std::map<std::string, std::string> paths{};  // note id → path below the vault
};

struct RemindersFile {
  std::filesystem::path file{};
  bkl_core::remind::ReminderEngine announced{};
};

struct VersionMark {
  std::filesystem::path vault{};
  std::string version{};
};

// One save: any of the files.
struct SaveJob {
  std::optional<LayoutFile> layout{};
  std::optional<PathsFile> paths{};
  std::optional<RemindersFile> reminders{};
  std::optional<VersionMark> version{};
};

// How it went, for each file the job held.
struct SaveOutcome {
  std::optional<bkl_core::Status> layout{};
  std::optional<bkl_core::Status> paths{};
  std::optional<bkl_core::Status> reminders{};
  std::optional<bkl_core::Status> version{};
};

// Writes the job's files on the caller's thread.
SaveOutcome run(const SaveJob& job);

class LayoutWriter {
 public:
  LayoutWriter();
  // Writes what is queued, then ends the thread.
  ~LayoutWriter();
  LayoutWriter(const LayoutWriter&) = delete;
  LayoutWriter& operator=(const LayoutWriter&) = delete;

  void submit(SaveJob job);
  bool busy() const;
  // The outcomes since the last call, in the order the saves ran.
  std::vector<SaveOutcome> take_outcomes();
  // Returns once nothing is queued or running.
  void wait_idle() const;

 private:
  void loop();

  mutable std::mutex mu_{};
  mutable std::condition_variable cv_{};
  std::optional<SaveJob> queued_{};
  bool running_{false};
  std::vector<SaveOutcome> outcomes_{};
  bool stop_{false};
  std::thread thread_{};
};

}  // namespace bkl_app::layout_writer
