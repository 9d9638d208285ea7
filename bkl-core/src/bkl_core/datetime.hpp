#pragma once
// Instants with the machine's local offset, the local time zone over glibc (it honours TZ,
// including POSIX rule strings), civil-date arithmetic and RFC 3339.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/result.hpp"

namespace bkl_core::datetime {

// A calendar date and wall-clock time without a zone.
struct Civil {
  int64_t year{1970};
  unsigned month{1};  // 1..12
  unsigned day{1};    // 1..31
  unsigned hour{0};
  unsigned minute{0};
  unsigned second{0};
  uint32_t nanos{0};
  bool operator==(const Civil&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t days, int64_t& y, unsigned& m, unsigned& d);
// 0 = Sunday .. 6 = Saturday.
unsigned weekday_from_days(int64_t days);
unsigned days_in_month(int64_t y, unsigned m);

// An instant (Unix seconds and nanoseconds) seen at a fixed UTC offset. Equality compares all
// three fields: the same instant at two offsets is two different values.
struct LocalDateTime {
  int64_t unix_secs{0};
  uint32_t nanos{0};        // 0..999,999,999
  int32_t offset_secs{0};   // east of UTC

  bool operator==(const LocalDateTime&) const = default;
  // Orders by instant only.
  bool before(const LocalDateTime& o) const {
    return unix_secs < o.unix_secs || (unix_secs == o.unix_secs && nanos < o.nanos);
  }
  int64_t unix_nanos() const { return unix_secs * 1'000'000'000 + nanos; }

  // The wall-clock reading at this value's offset.
  Civil civil() const;
  int64_t local_days() const;  // days since 1970-01-01 of the local date
  unsigned weekday() const;    // of the local date, 0 = Sunday

  // The same instant at the machine's local offset for that instant.
  LocalDateTime to_local() const;
  static LocalDateTime from_unix_local(int64_t unix_secs, uint32_t nanos = 0);
  static LocalDateTime from_unix_utc(int64_t unix_secs, uint32_t nanos = 0);

  // "2026-05-01T09:00:00+08:00"; fraction only when non-zero (3, 6 or 9 digits); "Z" for
  // offset zero.
  std::string to_rfc3339() const;
  // Parses RFC 3339 keeping the written offset.
  [[nodiscard]] static Result<LocalDateTime> parse_rfc3339(std::string_view text);
};

// How a local wall-clock time maps onto instants in the machine's zone.
struct LocalResolution {
  enum class Kind { Single, Ambiguous, None } kind{Kind::None};
  LocalDateTime earliest{};  // valid for Single and Ambiguous
  LocalDateTime latest{};    // == earliest for Single
};

namespace LocalZone {
// Offset of the machine's local zone at an instant, in seconds east of UTC.
int32_t offset_at(int64_t unix_secs);
// Resolves a civil time in the machine's zone: one instant, two (the repeated hour after a
// backward change) or none (skipped by a forward change).
LocalResolution resolve(const Civil& c);
}  // namespace LocalZone

}  // namespace bkl_core::datetime
