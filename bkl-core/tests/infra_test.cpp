/*
 * Tests the core utilities one gtest case at a time: UTF-8 checking and conversion, RFC 3339 text
 * and local-zone resolution of timestamps, path ordering and file access that does not follow
 * links, the manual and system clocks, OS error text and Unicode properties. Cases that depend on
 * the time zone set TZ through TzGuard for their own scope only. The file cases work in a fresh
 * mkdtemp folder and remove it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include <sys/stat.h>

#include "bkl_core/clock.hpp"
#include "bkl_core/datetime.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/result.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;

namespace {
using bkl_test::TzGuard;
}  // namespace

TEST(Utf8, LossyReplacesIllFormedSequences) {
  EXPECT_TRUE(utf8::is_valid("héllo 你好 😀"));
  EXPECT_FALSE(utf8::is_valid("\xC0\x80"));
  EXPECT_FALSE(utf8::is_valid("\xED\xA0\x80"));  // surrogate
  EXPECT_EQ(utf8::lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8::lossy("\xE4\xBD"), "\xEF\xBF\xBD");  // truncated 3-byte sequence is one subpart
}

TEST(Utf8, Utf16RoundTripCountsSurrogatePairs) {
  std::string s = "a你😀";
  // 'a' and 你 take one UTF-16 unit each and 😀 takes a surrogate pair, so there are 1 + 1 + 2 = 4
  // units for 3 characters.
  EXPECT_EQ(utf8::utf16_len(s), 4u);
  EXPECT_EQ(utf8::from_utf16(utf8::to_utf16(s)), s);
  EXPECT_EQ(utf8::count_chars(s), 3u);
}

TEST(DateTime, Rfc3339WritesFractionOnlyWhenNonZero) {
  // Each row: nanoseconds, expected fraction text.
  struct Row { uint32_t nanos; const char* text; };
  // The fraction is cut to the shortest group of three digits that holds it: 500000000 ns gives
  // .500, 1000 gives .000001, and 1 needs all nine digits.
  const Row rows[] = {{0, "2026-05-01T01:00:00Z"},
                      {500'000'000, "2026-05-01T01:00:00.500Z"},
                      {1'000, "2026-05-01T01:00:00.000001Z"},
                      {1, "2026-05-01T01:00:00.000000001Z"}};
  for (const auto& r : rows) {
    // The fields are seconds since the epoch, nanoseconds and the UTC offset in seconds. Parsing
    // the written text must give back an equal value.
    LocalDateTime t{1777597200, r.nanos, 0};
    EXPECT_EQ(t.to_rfc3339(), r.text);
    auto back = LocalDateTime::parse_rfc3339(r.text);
    ASSERT_TRUE(back) << r.text;
    EXPECT_EQ(*back, t);
  }
}

TEST(DateTime, ReadsOffsetsAndConvertsToLocal) {
  // POSIX TZ signs are inverted, so CST-8 is eight hours east of UTC, and 01:00Z shows as
  // 09:00+08:00.
  TzGuard tz("CST-8");
  auto t = LocalDateTime::parse_rfc3339("2026-05-01T01:00:00Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->to_local().to_rfc3339(), "2026-05-01T09:00:00+08:00");
  auto neg = LocalDateTime::parse_rfc3339("2026-05-01T01:00:00-05:30");
  ASSERT_TRUE(neg);
  // A parsed offset is kept as written, not turned into UTC or the local zone.
  EXPECT_EQ(neg->to_rfc3339(), "2026-05-01T01:00:00-05:30");
  for (const char* badtext : {"2026-05-01", "2026-13-01T00:00:00Z", "2026-05-01T01:00:00", "x", "2026-05-01T01:00:00Zjunk"}) {
    EXPECT_FALSE(LocalDateTime::parse_rfc3339(badtext)) << badtext;
  }
}

TEST(DateTime, ResolvesSkippedAndRepeatedHours) {
  // Daylight time runs from the second Sunday of March to the first Sunday of November. In 2026
  // those are March 8 and November 1, so 02:30 on March 8 never occurs and 01:30 on November 1
  // occurs twice, an hour apart.
  TzGuard tz("EST5EDT,M3.2.0,M11.1.0");
  using K = datetime::LocalResolution::Kind;
  EXPECT_EQ(datetime::LocalZone::resolve({2026, 3, 8, 2, 30, 0, 0}).kind, K::None);
  auto amb = datetime::LocalZone::resolve({2026, 11, 1, 1, 30, 0, 0});
  EXPECT_EQ(amb.kind, K::Ambiguous);
  EXPECT_EQ(amb.latest.unix_secs - amb.earliest.unix_secs, 3600);
  auto one = datetime::LocalZone::resolve({2026, 6, 1, 12, 0, 0, 0});
  EXPECT_EQ(one.kind, K::Single);
  EXPECT_EQ(one.earliest.to_rfc3339(), "2026-06-01T12:00:00-04:00");
}

TEST(DateTime, CivilArithmetic) {
  EXPECT_EQ(datetime::days_from_civil(1970, 1, 1), 0);
  // Day 0 is 1970-01-01, a Thursday, so weekdays count from Sunday as 0.
  EXPECT_EQ(datetime::weekday_from_days(0), 4u);  // Thursday
  int64_t y; unsigned m, d;
  datetime::civil_from_days(datetime::days_from_civil(2024, 2, 29), y, m, d);
  EXPECT_EQ(y, 2024); EXPECT_EQ(m, 2u); EXPECT_EQ(d, 29u);
  // Years past 9999 are written with a sign and five digits.
  LocalDateTime big{253402300800, 0, 0};  // year 10000
  EXPECT_EQ(big.to_rfc3339(), "+10000-01-01T00:00:00Z");
}

TEST(FsUtil, PathOrderComparesComponents) {
  // Byte order would put Work/Plan.md after Work.md, since '/' sorts after '.'. Comparing
  // component by component puts the folder Work first because it is a prefix of Work.md.
  EXPECT_LT(fsutil::compare_components("Work/Plan.md", "Work.md"), 0);
  EXPECT_LT(fsutil::compare_components("a", "a/b"), 0);
  EXPECT_EQ(fsutil::compare_components("a/b", "a/b"), 0);
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b"}) EXPECT_FALSE(fsutil::is_plain_component(bad)) << bad;
  EXPECT_TRUE(fsutil::is_plain_component("img-1.png"));
}

TEST(FsUtil, CreateDirAllSucceedsOnlyWithAFolderInPlace) {
  char tmpl[] = "/tmp/bkl-infra-XXXXXX";
  // mkdtemp replaces the X characters in tmpl itself, so base names the folder it made.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path base = tmpl;
  EXPECT_TRUE(fsutil::create_dir_all(base / "a" / "b" / "c"));
  EXPECT_TRUE(fsutil::is_dir_nofollow(base / "a" / "b" / "c"));
  EXPECT_TRUE(fsutil::create_dir_all(base / "a"));  // existing folder
  ASSERT_TRUE(fsutil::write_plain(base / "file", "x"));
  EXPECT_FALSE(fsutil::create_dir_all(base / "file"));
  EXPECT_FALSE(fsutil::create_dir_all(base / "file" / "below"));
  // The link's target never exists, and create_dir_all must refuse the link rather than make a
  // folder through it.
  std::filesystem::create_symlink(base / "nowhere", base / "dangling");
  EXPECT_FALSE(fsutil::create_dir_all(base / "dangling"));
  EXPECT_FALSE(fsutil::create_dir_all(base / "dangling" / "below"));
  std::filesystem::remove_all(base);
}

TEST(FsUtil, ReadsUtf8AndListsWithoutFollowingLinks) {
  char tmpl[] = "/tmp/bkl-infra-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path base = tmpl;
  ASSERT_TRUE(fsutil::write_plain(base / "good.md", "héllo"));
  ASSERT_TRUE(fsutil::write_plain(base / "bad.md", "\xFF"));
  EXPECT_EQ(fsutil::read_utf8(base / "good.md"), "héllo");
  EXPECT_EQ(fsutil::read_utf8(base / "bad.md").error().text, "stream did not contain valid UTF-8");
  EXPECT_EQ(fsutil::read_bytes(base / "missing").error().os_code, ENOENT);
  ASSERT_TRUE(fsutil::create_dir_all(base / "sub"));
  std::filesystem::create_directory_symlink(base / "sub", base / "link");
  // The link to sub is listed as a link, not as the folder it points at.
  auto entries = fsutil::list_dir(base);
  ASSERT_TRUE(entries);
  std::map<std::string, fsutil::DirEntry::Kind> kinds;
  for (const auto& e : *entries) kinds[e.name] = e.kind;
  using K = fsutil::DirEntry::Kind;
  EXPECT_EQ(kinds, (std::map<std::string, K>{{"good.md", K::File}, {"bad.md", K::File}, {"sub", K::Dir}, {"link", K::Symlink}}));

  // The no-follow reader takes regular files only: a link is refused, and so is a FIFO,
  // before a read could block on it.
  std::filesystem::create_symlink(base / "good.md", base / "good-link.md");
  ASSERT_EQ(::mkfifo((base / "fifo.md").c_str(), 0600), 0);
  EXPECT_EQ(fsutil::read_regular_nofollow(base / "good.md"), "héllo");
  // A symlink is refused with ELOOP, the code that opening without following links reports.
  EXPECT_EQ(fsutil::read_regular_nofollow(base / "good-link.md").error().os_code, ELOOP);
  EXPECT_EQ(fsutil::read_regular_nofollow(base / "fifo.md").error().os_code, EINVAL);
  // What is there instead of a file is said in words (a folder where the layout file goes), not
  // as "Invalid argument".
  EXPECT_EQ(fsutil::read_regular_nofollow(base / "fifo.md").error().text,
            (base / "fifo.md").string() + " is not a regular file");
  for (const auto& read : {fsutil::read_bytes(base / "sub"), fsutil::read_regular_nofollow(base / "sub")}) {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().os_code, EINVAL);
    EXPECT_EQ(read.error().text, (base / "sub").string() + " is a folder, not a file");
  }
  EXPECT_EQ(fsutil::read_regular_nofollow(base / "missing").error().os_code, ENOENT);
  std::filesystem::remove_all(base);
}

TEST(Clock, ManualClockCopiesShareOneTime) {
  auto c = clock::ManualClock::at_unix(1777597200, 5);
  clock::Clock fn = c.as_clock();
  EXPECT_EQ(fn().unix_secs, 1777597200);
  EXPECT_EQ(fn().nanos, 5u);
  // 1500 ms carries one whole second, giving 1777597201 s and 500000005 ns.
  c.advance_ms(1500);
  EXPECT_EQ(fn().unix_secs, 1777597201);
  EXPECT_EQ(fn().nanos, 500'000'005u);
  c.set_unix(-1, 0);  // before the epoch
  EXPECT_EQ(fn().unix_secs, -1);
  EXPECT_EQ(fn().nanos, 0u);
  {
    TzGuard tz("CST-8");
    // The offset is read from TZ each time the clock is called, not when the clock was made.
    EXPECT_EQ(fn().offset_secs, 28800);  // now() reads at the local offset
  }
  auto real = clock::system_now();
  // The system clock is checked against time(nullptr) with two seconds of slack.
  EXPECT_NEAR(static_cast<double>(real.unix_secs), static_cast<double>(std::time(nullptr)), 2.0);
}

TEST(Result, IoErrorText) {
  // The text is the system's message for the code, followed by the code in parentheses.
  EXPECT_EQ(Error::io(2).text, "No such file or directory (os error 2)");
}

TEST(Unicode, PropertiesAndTrim) {
  EXPECT_TRUE(unicode::is_white_space(0x3000));
  EXPECT_TRUE(unicode::is_alphanumeric(U'你'));
  EXPECT_FALSE(unicode::is_alphanumeric(U'😀'));
  EXPECT_EQ(unicode::to_lower("ÀBC"), "àbc");
  // Trim removes Unicode white space at both ends, including the code point checked above, and
  // keeps the inner space.
  EXPECT_EQ(unicode::trim("\u3000 x y \t"), "x y");
}
