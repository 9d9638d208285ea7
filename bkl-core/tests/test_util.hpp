#pragma once
// The names the state-file tests use for the shared test support, and their configuration root.
#include <filesystem>

#include "bkl_core/datetime.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

namespace bkl_state_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) { return bkl_test::read_file(p); }
inline void spit(const fs::path& p, std::string_view bytes) { bkl_test::write_file(p, bytes); }

// One configuration root for the whole test process: the diagnostic log keeps the folder it
// first saw, so a per-test folder would be gone (and re-created) by the next test's degrade line.
inline const fs::path& process_config_dir() {
  static bkl_test::TempDir dir;
  return dir.path;
}

using ScopedTz = bkl_test::TzGuard;

// The local time y-m-d hh:mm at that offset from UTC (seconds east).
inline bkl_core::datetime::LocalDateTime at(int y, unsigned m, unsigned d, unsigned hh, unsigned mm, int32_t offset) {
  const int64_t days = bkl_core::datetime::days_from_civil(y, m, d);
  return bkl_core::datetime::LocalDateTime{days * 86400 + hh * 3600 + mm * 60 - offset, 0, offset};
}

}  // namespace bkl_state_test
