#include "bkl_app/vault/write_worker.hpp"

#include <utility>

#include <fmt/core.h>

#include "bkl_app/startup/panic.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core/own_writes.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_app::write_worker {

namespace {

// A write that landed in a file its note left while the write ran (deleted, or moved to another
// list): the file is taken away again if it still holds what we wrote, so that neither a deleted
// note comes back nor a moved one shows twice.
void take_back(const bkl_ui::state::NoteWrite& w) {
  const std::filesystem::path file = w.vault_root / w.rel;
  auto hold = bkl_core::vault::lock_file(file);
  auto now = bkl_core::fsutil::read_regular_nofollow(file);
  if (!now || bkl_core::own_writes::print_of(*now) != bkl_core::own_writes::print_of(w.bytes)) return;
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

}  // namespace

WriteWorker::WriteWorker(bkl_ui::state::Shared<bkl_ui::state::BoardState> board,
                         std::shared_ptr<unsaved_keeper::UnsavedKeeper> keeper)
    : board_(std::move(board)), keeper_(std::move(keeper)) {
  thread_ = std::thread([this] {
    startup::set_thread_name("bkl-note-write");
    run();
  });
}

WriteWorker::~WriteWorker() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool WriteWorker::submit(bkl_ui::state::NoteWrite w) {
  {
    std::lock_guard lock(mu_);
    if (!in_flight_.insert(w.id).second) return false;
    queue_.push_back(std::move(w));
  }
  cv_.notify_all();
  return true;
}

bool WriteWorker::submit_keep(KeepJob job) {
  if (!keeper_) return false;
  {
    std::lock_guard lock(mu_);
    if (!in_flight_.insert(job.id).second) return false;
    keeps_.push_back(std::move(job));
  }
  cv_.notify_all();
  return true;
}

bool WriteWorker::busy_with(const std::string& id) const {
  std::lock_guard lock(mu_);
  return in_flight_.contains(id);
}

bool WriteWorker::busy() const {
  std::lock_guard lock(mu_);
  return !in_flight_.empty();
}

std::vector<std::string> WriteWorker::take_kept_nowhere() {
  std::lock_guard lock(mu_);
  return std::exchange(kept_nowhere_, {});
}

std::vector<Landed> WriteWorker::take_landed() {
  std::lock_guard lock(mu_);
  return std::exchange(landed_, {});
}

void WriteWorker::wait_idle() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return in_flight_.empty(); });
}

void WriteWorker::run() {
  while (true) {
    std::optional<bkl_ui::state::NoteWrite> w;
    std::optional<KeepJob> keep;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stop_ || !queue_.empty() || !keeps_.empty(); });
      // Queued writes and keeps are done before the thread ends: stopping never drops one.
      if (!queue_.empty()) {
        w = std::move(queue_.front());
        queue_.pop_front();
      } else if (!keeps_.empty()) {
        keep = std::move(keeps_.front());
        keeps_.pop_front();
      } else {
        return;
      }
    }
    if (w) {
      write_one(*w);
      continue;
    }
    keep_one(*keep);
    // The note may be written now that its keep ended.
    bkl_core::main_inbox::hand_over([&] {
      {
        std::lock_guard lock(mu_);
        in_flight_.erase(keep->id);
      }
      cv_.notify_all();
    });
  }
}

void WriteWorker::keep_one(const KeepJob& job) {
  auto kept = keeper_->keep(job.id, job.title, job.bytes, job.unix_secs);
  if (!kept) {
    bkl_core::diag_log::say("error", fmt::format("bkl-app: the text of note \"{}\" cannot reach its file and could "
                                                 "not be kept meanwhile: {}",
                                                 job.title, kept.error().text));
    // The next start is told the newest text is lost, not that an older file holds it all; the
    // board says it at once.
    keeper_->tell_lost(job.id, job.title);
    if (nowhere_ids_.insert(job.id).second) {
      std::lock_guard lock(mu_);
      kept_nowhere_.push_back(job.title.empty() ? job.id : job.title);
    }
    return;
  }
  nowhere_ids_.erase(job.id);
  if (kept->first) {
    bkl_core::diag_log::say("error", fmt::format("bkl-app: the text of note \"{}\" cannot reach its file; it is kept "
                                                 "meanwhile in \"{}\"",
                                                 job.title, kept->where.path.string()));
  }
}

void WriteWorker::write_one(const bkl_ui::state::NoteWrite& w) {
  const bkl_ui::state::NoteWriteRun ran = bkl_ui::state::run_note_write(w);
  // The board learns what the write did. A note whose text is still what was written is
  // saved; one changed meanwhile stays unsaved for the write of its newer text.
  bool current = false;
  const bool still_there = board_->with([&](bkl_ui::state::BoardState& b) {
    const bool here = b.note_write_landed(w, ran);
    if (ran.status && here) {
      if (const auto* n = b.get(w.id); n && *n == w.note) {
        b.mark_written(w.id);
        current = true;
      }
    }
    return here;
  });
  if (ran.status && !still_there) {
    take_back(w);
    current = true;
  }
  if (keeper_) {
    // A failed save's text is in a file within the bound of a save that works.
    if (!ran.status) {
      keep_one(KeepJob{w.id, w.note.title, w.bytes, w.clock().unix_secs});
    } else if (current) {
      keeper_->reached_note(w.id);
    }
  }
  // The frame takes the outcome at once: a finished save shows without waiting for a timer.
  bkl_core::main_inbox::hand_over([&] {
    {
      std::lock_guard lock(mu_);
      landed_.push_back(
          Landed{w.id, ran.status ? std::nullopt : std::optional<bkl_core::Error>(ran.status.error()), current});
      in_flight_.erase(w.id);
    }
    cv_.notify_all();
  });
}

}  // namespace bkl_app::write_worker
