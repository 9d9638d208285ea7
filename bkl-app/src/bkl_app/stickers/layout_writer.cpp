#include "bkl_app/stickers/layout_writer.hpp"

#include <utility>

#include "bkl_app/startup/panic.hpp"
#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core/whatsnew.hpp"

namespace bkl_app::layout_writer {

SaveOutcome run(const SaveJob& job) {
  SaveOutcome out;
  if (job.layout) out.layout = job.layout->store.save(job.layout->records);
  if (job.paths) out.paths = startup_scan::write_paths(job.paths->file, job.paths->paths);
  if (job.reminders) out.reminders = job.reminders->announced.save(job.reminders->file);
  if (job.version) out.version = bkl_core::whatsnew::write_last_version(job.version->vault, job.version->version);
  return out;
}

LayoutWriter::LayoutWriter() {
  thread_ = std::thread([this] {
    startup::set_thread_name("bkl-layout-save");
    loop();
  });
}

LayoutWriter::~LayoutWriter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LayoutWriter::submit(SaveJob job) {
  {
    std::lock_guard lock(mu_);
    if (queued_) {
      // The newer records replace the older ones; a file the newer save leaves out keeps the
      // older save's records, which are still the newest of that file.
      if (!job.layout) job.layout = std::move(queued_->layout);
      if (!job.paths) job.paths = std::move(queued_->paths);
      if (!job.reminders) job.reminders = std::move(queued_->reminders);
      if (!job.version) job.version = std::move(queued_->version);
    }
    queued_ = std::move(job);
  }
  cv_.notify_all();
}

bool LayoutWriter::busy() const {
  std::lock_guard lock(mu_);
  return running_ || queued_.has_value();
}

std::vector<SaveOutcome> LayoutWriter::take_outcomes() {
  std::lock_guard lock(mu_);
  return std::exchange(outcomes_, {});
}

void LayoutWriter::wait_idle() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !running_ && !queued_; });
}

void LayoutWriter::loop() {
  while (true) {
    SaveJob job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stop_ || queued_.has_value(); });
      // A queued save is written before the thread ends: stopping never drops one.
      if (!queued_) return;
      job = std::move(*queued_);
      queued_.reset();
      running_ = true;
    }
    SaveOutcome outcome = run(job);
    // The frame takes the outcome (and starts the next save) at once.
    bkl_core::main_inbox::hand_over([&] {
      {
        std::lock_guard lock(mu_);
        outcomes_.push_back(std::move(outcome));
        running_ = false;
      }
      cv_.notify_all();
    });
  }
}

}  // namespace bkl_app::layout_writer
