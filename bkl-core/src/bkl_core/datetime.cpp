/*
 * Converts between proleptic Gregorian dates and day counts from 1970-01-01, splits instants into
 * wall-clock fields at a fixed UTC offset, and writes and parses RFC 3339 text. Local offsets come
 * from the C library's `localtime_r`, and `resolve` uses them to map a wall-clock reading back to
 * zero, one or two instants. `civil()`, `local_days()` and `weekday()` all floor-divide the local
 * second count, so instants before 1970 get correct dates. `parse_rfc3339` and `to_rfc3339`
 * round-trip each value they accept or produce, apart from leap seconds and digits past the ninth
 * fraction digit.
 */
#include "datetime.hpp"

#include <ctime>
#include <fmt/core.h>

namespace bkl_core::datetime {

// Counts years from March, so the leap day falls last in the year, then splits them into 400-year
// eras of 146097 days. Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
// and 4*146097 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of `days_from_civil`: shifts onto the same March-based eras, recovers the year of era
// while allowing for leap days, then the month counted from March (mp 0..11), and moves January
// and February back into the next calendar year.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

unsigned weekday_from_days(int64_t z) {
  // Day 0 (1970-01-01) is a Thursday, hence the +4. Negative days take a separate formula because
  // C++ `%` keeps the dividend's sign: z = -5 gives (0 % 7) + 6 = 6, Saturday 1969-12-27.
  return static_cast<unsigned>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

// m must be 1..12; anything else indexes outside `k`.
unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return leap ? 29 : 28;
  }
  return k[m - 1];
}

namespace {

// Rounds toward negative infinity, unlike `/`: floor_div(-1, 86400) is -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads the wall-clock fields as if they were UTC; callers subtract an offset to get the instant.
int64_t civil_to_unix(const Civil& c) {
  return days_from_civil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

}  // namespace

Civil LocalDateTime::civil() const {
  const int64_t local = unix_secs + offset_secs;
  // Flooring keeps `sod` in 0..86399, so local = -1 gives day -1 and 23:59:59 of 1969-12-31.
  const int64_t days = floor_div(local, 86400);
  const int64_t sod = local - days * 86400;
  Civil c;
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = static_cast<unsigned>(sod / 3600);
  c.minute = static_cast<unsigned>(sod / 60 % 60);
  c.second = static_cast<unsigned>(sod % 60);
  c.nanos = nanos;
  return c;
}

int64_t LocalDateTime::local_days() const { return floor_div(unix_secs + offset_secs, 86400); }
unsigned LocalDateTime::weekday() const { return weekday_from_days(local_days()); }

LocalDateTime LocalDateTime::to_local() const { return from_unix_local(unix_secs, nanos); }

LocalDateTime LocalDateTime::from_unix_local(int64_t s, uint32_t n) {
  return LocalDateTime{s, n, LocalZone::offset_at(s)};
}

LocalDateTime LocalDateTime::from_unix_utc(int64_t s, uint32_t n) { return LocalDateTime{s, n, 0}; }

// Years outside 0..9999 get an explicit sign, so they cannot be mistaken for four-digit years. The
// offset is written in hours and minutes only, and any leftover seconds are dropped: -12600
// becomes "-03:30".
std::string LocalDateTime::to_rfc3339() const {
  const Civil c = civil();
  std::string out;
  if (c.year >= 0 && c.year <= 9999) {
    out = fmt::format("{:04}", c.year);
  } else {
    out = fmt::format("{}{:04}", c.year < 0 ? '-' : '+', c.year < 0 ? -c.year : c.year);
  }
  out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", c.month, c.day, c.hour, c.minute, c.second);
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  if (offset_secs == 0) {
    out += 'Z';
  } else {
    int32_t o = offset_secs < 0 ? -offset_secs : offset_secs;
    out += fmt::format("{}{:02}:{:02}", offset_secs < 0 ? '-' : '+', o / 3600, o / 60 % 60);
  }
  return out;
}

Result<LocalDateTime> LocalDateTime::parse_rfc3339(std::string_view t) {
  size_t i = 0;
  auto bad = [] { return fail("input contains invalid characters"); };
  // Requires exactly n ASCII digits at the cursor and advances only on success.
  auto digits = [&](size_t n, unsigned& v) {
    if (i + n > t.size()) return false;
    v = 0;
    for (size_t k = 0; k < n; ++k) {
      char ch = t[i + k];
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + static_cast<unsigned>(ch - '0');
    }
    i += n;
    return true;
  };
  auto expect = [&](char ch) {
    if (i < t.size() && t[i] == ch) { ++i; return true; }
    return false;
  };
  unsigned y, mo, d, h, mi, s;
  if (!digits(4, y) || !expect('-') || !digits(2, mo) || !expect('-') || !digits(2, d)) {
    // At end of input the text is reported as cut short; any other mismatch counts as a bad
    // character.
    return i >= t.size() ? fail("premature end of input") : bad();
  }
  if (i >= t.size()) return fail("premature end of input");
  if (t[i] != 'T' && t[i] != 't' && t[i] != ' ') return bad();
  ++i;
  if (!digits(2, h) || !expect(':') || !digits(2, mi) || !expect(':') || !digits(2, s)) {
    return i >= t.size() ? fail("premature end of input") : bad();
  }
  uint32_t nanos = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    size_t start = i;
    // Each fraction digit is worth a tenth of the previous one: ".5" gives 500,000,000. After nine
    // digits the scale reaches 0, so further digits are accepted but add nothing.
    uint64_t scale = 100'000'000;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      nanos += static_cast<uint32_t>((t[i] - '0') * scale);
      scale /= 10;
      ++i;
    }
    if (i == start) return bad();
  }
  if (i >= t.size()) return fail("premature end of input");
  int32_t offset = 0;
  if (t[i] == 'Z' || t[i] == 'z') {
    ++i;
  } else if (t[i] == '+' || t[i] == '-') {
    int sign = t[i] == '-' ? -1 : 1;
    ++i;
    unsigned oh, om;
    if (!digits(2, oh) || !expect(':') || !digits(2, om)) return bad();
    if (oh > 23 || om > 59) return fail("input is out of range");
    offset = sign * static_cast<int32_t>(oh * 3600 + om * 60);
  } else {
    return bad();
  }
  // Field ranges are checked only after the whole text has been consumed. The day is checked
  // against its own month and year, so "2025-02-29" is rejected.
  if (i != t.size()) return fail("trailing input");
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 60) {
    return fail("input is out of range");
  }
  // A leap second is read as the last second of its minute.
  if (s == 60) s = 59;
  Civil c{y, mo, d, h, mi, s, nanos};
  // The instant is the wall time minus the written offset: "2026-05-01T09:00:00+08:00" subtracts
  // 28800 s, giving 01:00 UTC. "-00:00" keeps offset 0 and is written back with "Z".
  return LocalDateTime{civil_to_unix(c) - offset, nanos, offset};
}

namespace LocalZone {

int32_t offset_at(int64_t unix_secs) {
  time_t t = static_cast<time_t>(unix_secs);
  struct tm tm {};
  // If conversion fails, the zone is treated as UTC.
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

LocalResolution resolve(const Civil& c) {
  // The wall time read as UTC; the instant is that minus the offset in force then. Offsets
  // anywhere lie within ±26 h, so trying the offsets in force a day either side finds every
  // candidate.
  const int64_t wall = civil_to_unix(c);
  LocalResolution r;
  int found = 0;
  int64_t cands[3];
  int32_t offs[3] = {offset_at(wall - 86400), offset_at(wall), offset_at(wall + 86400)};
  for (int32_t off : offs) {
    int64_t inst = wall - off;
    // A candidate counts only if the zone really uses that offset at the resulting instant. This
    // drops offsets taken from the wrong side of a change.
    if (offset_at(inst) != off) continue;
    bool dup = false;
    for (int k = 0; k < found; ++k) dup = dup || cands[k] == inst;
    if (!dup) cands[found++] = inst;
  }
  // No self-consistent instant means the wall time was skipped, and the default kind None is
  // returned.
  if (found == 0) return r;
  int64_t lo = cands[0], hi = cands[0];
  for (int k = 1; k < found; ++k) {
    lo = std::min(lo, cands[k]);
    hi = std::max(hi, cands[k]);
  }
  // Two distinct candidates, as in a repeated hour after a backward change, are reported as
  // earliest and latest.
  r.kind = lo == hi ? LocalResolution::Kind::Single : LocalResolution::Kind::Ambiguous;
  r.earliest = LocalDateTime::from_unix_local(lo, c.nanos);
  r.latest = LocalDateTime::from_unix_local(hi, c.nanos);
  return r;
}

}  // namespace LocalZone

}  // namespace bkl_core::datetime
