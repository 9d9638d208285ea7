#pragma once
// The fixed clock of the board tests: Thursday 2026-03-05 12:00:00 UTC, in Unix seconds.
#include <cstdint>

inline constexpr int64_t NOW = 1'772'712'000;
