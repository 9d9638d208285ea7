#pragma once
// The queue between notes changed in memory and their files: identifiers are marked pending,
// written through a writer callback, and kept pending while their write fails so that the
// next request tries them again.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::write_pipeline {

// Writes the current content of one note; an unknown identifier is written as nothing.
using NoteWriter = std::function<Status(std::string_view)>;

struct WriteOutcome {
  std::string id{};
  std::optional<std::string> error{};  // the error's display text on failure
  bool operator==(const WriteOutcome&) const = default;
};

// The holder keeps the pipeline in a mutex-guarded cell and locks it around every call. The
// writer runs with that lock held and may take the board's lock inside; never lock the
// pipeline while holding the board.
template <class Writer = NoteWriter>
struct WritePipeline {
  using Instant = std::chrono::steady_clock::time_point;

  Writer writer;
  // Iterates in ascending byte order of the identifiers.
  std::map<std::string, Instant, std::less<>> pending{};

  explicit WritePipeline(Writer w) : writer(std::move(w)) {}

  // Records a changed note; marking it again replaces its instant.
  void mark(std::string id, Instant now) { pending.insert_or_assign(std::move(id), now); }

  // The pending identifiers whose mark is not later than `now`, in ascending order.
  std::vector<std::string> due(Instant now) const {
    std::vector<std::string> out;
    for (const auto& [id, at] : pending) {
      if (at <= now) out.push_back(id);
    }
    return out;
  }

  // Writes each identifier in the given order. A success leaves `pending`; a failure stays
  // (or stays absent) and does not stop the others.
  std::vector<WriteOutcome> write_now(std::vector<std::string> ids) {
    std::vector<WriteOutcome> out;
    out.reserve(ids.size());
    for (auto& id : ids) {
      Status st = writer(std::string_view(id));
      if (st) {
        if (auto it = pending.find(id); it != pending.end()) pending.erase(it);
        out.push_back(WriteOutcome{std::move(id), std::nullopt});
      } else {
        out.push_back(WriteOutcome{std::move(id), st.error().text});
      }
    }
    return out;
  }

  // Writes everything pending, in ascending identifier order.
  std::vector<WriteOutcome> flush_all_now() {
    std::vector<std::string> ids;
    ids.reserve(pending.size());
    for (const auto& entry : pending) ids.push_back(entry.first);
    return write_now(std::move(ids));
  }
};

extern template struct WritePipeline<NoteWriter>;

}  // namespace bkl_core::write_pipeline
