#pragma once
// Failed note writes: which errors mean the whole vault is gone and which concern one note, and
// the back-off between retries of a failing note (so a hung or full disk is not hammered four
// times a second, and the log is not flooded).
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "bkl_app/ports.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/result.hpp"

namespace bkl_app {

enum class WriteFailure { VaultLost, NoteFailed };

// The vault is lost when its root folder is missing or the error is EIO, ENOTCONN or ENODEV
// (a vanished disk or network mount); any other error belongs to the one note.
WriteFailure classify_write_error(const bkl_core::Error& error, const std::filesystem::path& vault_root);

struct WriteRetry {
  static constexpr std::chrono::milliseconds FIRST{250};
  static constexpr std::chrono::milliseconds LONGEST{30'000};
  static constexpr std::chrono::seconds LINE_GAP{10};

  struct Wait {
    Instant next{};
    std::chrono::milliseconds delay{FIRST};
  };
  std::map<std::string, Wait, std::less<>> waits{};
  std::optional<Instant> last_line{};

  // Whether the note may be tried now (never failed, or its wait is over).
  bool due(std::string_view id, Instant now) const;
  // Doubles the wait from 250 ms up to 30 s.
  void failed(const std::string& id, Instant now);
  void succeeded(std::string_view id);
  // Retries without waiting (the vault just came back).
  void reset() { waits.clear(); }
  // Whether a failure line may be written now (at most one per 10 s); records it.
  bool line_due(Instant now);
};

// The failure lines of steps that are tried again every frame (the layout save while the vault
// is gone): each failure said once, and again at most every 10 s while it goes on.
struct FailureLines {
  bkl_core::diag_log::ThrottledLines<Instant> said{};
  // Whether the line of this failure may be written now; records it.
  bool due(std::string_view failure, Instant now);
};

}  // namespace bkl_app
