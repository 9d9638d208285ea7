#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "bkl_core/md.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;
using md::parse_md;
using md::parse_md_lenient_flagged;
using md::to_md;
using model::Note;

namespace {

using bkl_test::TzGuard;

// 2026-05-01T01:00:00Z
constexpr int64_t T = 1777597200;

Note milk() { return Note::create("3fa9c2", "Milk", LocalDateTime{T, 0, 0}); }

std::string header_value(const std::string& file, const std::string& key) {
  size_t at = file.find("\n" + key + ": ");
  if (at == std::string::npos) return "<missing>";
  size_t start = at + key.size() + 3;
  size_t end = file.find("\n", start);
  return file.substr(start, end - start);
}

}  // namespace

TEST(NoteFile, NewNoteIsWrittenByteForByteAndReadsBackEqual) {
  Note n = milk();
  const std::string want = "---\nid: 3fa9c2\npinned: false\nstamps:\n  title: 1777597200\n  body: 1777597200\n"
                           "  done: 1777597200\n  due: 1777597200\n---\nMilk\n";
  EXPECT_EQ(to_md(n), want);
  auto back = parse_md(want);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, n);
}

TEST(NoteFile, TypicalTaskFileIsReproducedExactly) {
  TzGuard tz("CST-8");
  Note n = Note::create("3fa9c2", "Call the dentist\nbring the card\n", LocalDateTime{1777600000, 0, 28800});
  n.stamps.done = 0;
  n.due = LocalDateTime{T, 0, 0};  // written at the local offset
  n.repeat = "daily";
  const std::string want =
      "---\nid: 3fa9c2\ndue: 2026-05-01T09:00:00+08:00\nrepeat: daily\npinned: false\nstamps:\n"
      "  title: 1777600000\n  body: 1777600000\n  done: 0\n  due: 1777600000\n---\n- [ ] Call the dentist\n"
      "bring the card\n";
  EXPECT_EQ(to_md(n), want);
  auto back = parse_md(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "Call the dentist");
  EXPECT_EQ(back->due, (LocalDateTime{T, 0, 28800}));
  EXPECT_EQ(to_md(*back), want);
}

// Texts whose plain form would read back as something else (numbers, booleans, null, a
// nested mapping or sequence, a comment, surrounding spaces) are single-quoted; a line feed
// gives a literal block; control characters and carriage returns need double quotes. Every
// value must survive a write and a strict read, in every text field.
TEST(NoteFile, AwkwardTextValuesRoundTripWithMinimalQuoting) {
  struct Row { const char* value; const char* written; };
  const Row rows[] = {
      {"3fa9c2", "3fa9c2"},
      {"004213", "'004213'"},
      {"1e5000", "'1e5000'"},
      {"0x1F", "'0x1F'"},
      {"true", "'true'"},
      {"False", "'False'"},
      {"null", "'null'"},
      {"~", "'~'"},
      {"", "''"},
      {".inf", "'.inf'"},
      {"yes", "yes"},
      {"a: b", "'a: b'"},
      {"- x", "'- x'"},
      {"#x", "'#x'"},
      {"x #y", "'x #y'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"it's", "it's"},
      {"'q'", "'''q'''"},
      {"[a]", "'[a]'"},
      {"*ref", "'*ref'"},
      {"mint green", "mint green"},
      {"薄荷", "薄荷"},
      {"2026-05-01", "2026-05-01"},
      {"a:b", "a:b"},
      {"a\nb", "|-"},
      {"a\n", "|"},
      {"a\n\n", "|+"},
      {"  a\nb", "|2-"},
      {"\n", "\"\\n\""},
      {"a\r\nb", "\"a\\r\\nb\""},
      {"bell\x07", "\"bell\\x07\""},
  };
  for (const auto& r : rows) {
    Note n = milk();
    n.id = r.value;
    n.color = r.value;
    n.repeat = r.value;
    std::string file = to_md(n);
    EXPECT_EQ(header_value(file, "id"), r.written) << file;
    auto back = parse_md(file);
    ASSERT_TRUE(back) << r.value << ": " << back.error().text << "\n" << file;
    EXPECT_EQ(back->id, r.value);
    EXPECT_EQ(back->color, r.value);
    EXPECT_EQ(back->repeat, r.value);
  }
}

// Random texts built from YAML's indicator characters, breaks and spaces: each must read back
// unchanged and never put a line starting with "---" into the header.
TEST(NoteFile, GeneratedTextValuesRoundTrip) {
  const char* pieces[] = {"a", " ", ":", "#", "-", "'", "\"", "\n", "\r", "\t", "[", "{", "&", "*", "!", "|",
                          ">", "%", "@", "`", ",", "?", ".", "0", "1", "e", "~", "é", "\x01", "\u2028",
                          "\xC2\x85", "\xEF\xBB\xBF", "---", "...", "\\", "null", "x"};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 800; ++i) {
    std::string v;
    int len = static_cast<int>(next() % 7);
    for (int k = 0; k < len; ++k) v += pieces[next() % std::size(pieces)];
    Note n = milk();
    n.id = v;
    n.repeat = v;
    std::string file = to_md(n);
    std::string header = file.substr(0, file.find("\nstamps:"));
    EXPECT_EQ(header.find("\n---"), std::string::npos) << file;
    auto back = parse_md(file);
    ASSERT_TRUE(back) << back.error().text << "\n" << file;
    EXPECT_EQ(back->id, v) << file;
    EXPECT_EQ(back->repeat, v) << file;
  }
}

TEST(NoteFile, MultiLineValueIsALiteralBlock) {
  Note n = milk();
  n.color = "line one\n  two";
  std::string file = to_md(n);
  EXPECT_NE(file.find("\ncolor: |-\n  line one\n    two\npinned: false\n"), std::string::npos) << file;
}

TEST(NoteFile, TaskPrefixFollowsDoneDueAndRepeat) {
  Note n = milk();
  n.color = "mint";
  n.pinned = true;
  EXPECT_NE(to_md(n).find("\n---\nMilk\n"), std::string::npos);
  n.repeat = "weekly";
  EXPECT_NE(to_md(n).find("\n---\n- [ ] Milk\n"), std::string::npos);
  n.due = LocalDateTime{T, 0, 0};
  n.done = LocalDateTime{T, 0, 0};
  std::string file = to_md(n);
  EXPECT_NE(file.find("\n---\n- [x] Milk\n"), std::string::npos);
  EXPECT_EQ(file.find("pinned"), std::string::npos);  // pinned notes write no key
  EXPECT_EQ(parse_md(file)->title, "Milk");

  // Without done, due or repeat a title that looks like a task keeps its prefix.
  Note plain = milk();
  plain.title = "- [ ] not a task";
  EXPECT_EQ(parse_md(to_md(plain))->title, "- [ ] not a task");
  plain.title = "# heading";
  EXPECT_EQ(parse_md(to_md(plain))->title, "# heading");
  plain.title = "two\nlines";
  auto back = parse_md(to_md(plain));
  EXPECT_EQ(back->title, "two");
  EXPECT_EQ(back->body, "lines\n");
}

// A title is read without a leading heading marker; a title that itself begins with heading
// marks (a note read from "# ## Agenda") is written so that it reads back the same, save after
// save, with and without the task prefix. Titles without marks are written as they are.
TEST(NoteFile, TitlesWithHeadingMarksReadBackUnchanged) {
  // Every title reads back as written, except that the reader never keeps the blanks before a
  // title; everything after them stays, heading marks included, however often the note is saved.
  const std::pair<std::string, std::string> titles[] = {
      {"## Agenda", "## Agenda"}, {"# x", "# x"}, {"#", "#"}, {"######", "######"}, {"###### six", "###### six"},
      {"####### seven", "####### seven"}, {"#tag", "#tag"}, {"- [ ] not a task", "- [ ] not a task"},
      {"Agenda", "Agenda"}, {"", ""}, {" # x", "# x"}, {"\t## y", "## y"}, {"  ###### six", "###### six"},
      {"  lead", "lead"}};
  for (bool task : {false, true}) {
    for (const auto& [title, kept] : titles) {
      Note n = milk();
      n.title = title;
      if (task) n.repeat = "weekly";
      std::string file = to_md(n);
      for (int save = 0; save < 3; ++save) {
        auto back = parse_md(file);
        ASSERT_TRUE(back) << file;
        EXPECT_EQ(back->title, kept) << "task " << task << " save " << save << "\n" << file;
        file = to_md(*back);
      }
    }
  }
  Note agenda = *parse_md("---\nid: a1\n---\n# ## Agenda\nbody\n");
  EXPECT_EQ(agenda.title, "## Agenda");
  EXPECT_NE(to_md(agenda).find("\n---\n# ## Agenda\nbody\n"), std::string::npos) << to_md(agenda);
  EXPECT_NE(to_md(milk()).find("\n---\nMilk\n"), std::string::npos);
}

TEST(NoteFile, FlagsAreWrittenOnlyInTheirUnusualState) {
  Note n = milk();
  n.follow_spaces = true;
  std::string file = to_md(n);
  EXPECT_NE(file.find("\npinned: false\nfollow_spaces: true\nstamps:"), std::string::npos) << file;
  EXPECT_TRUE(parse_md(file)->follow_spaces);
  n.pinned = true;
  n.follow_spaces = false;
  file = to_md(n);
  EXPECT_EQ(file.find("pinned"), std::string::npos);
  EXPECT_EQ(file.find("follow_spaces"), std::string::npos);
  EXPECT_TRUE(parse_md(file)->pinned);
  EXPECT_FALSE(parse_md("no header")->pinned);
}

TEST(NoteFile, DateTimesAreReadIntoTheLocalZoneAndWrittenThere) {
  TzGuard tz("CST-8");
  auto n = parse_md("---\nid: a\ndue: 2026-05-01T01:00:00Z\n---\nx\n");
  ASSERT_TRUE(n);
  ASSERT_TRUE(n->due);
  EXPECT_EQ(n->due->civil().hour, 9u);
  EXPECT_EQ(n->due->offset_secs, 28800);
  EXPECT_EQ(header_value(to_md(*n), "due"), "2026-05-01T09:00:00+08:00");

  // Fractions: none, milliseconds, microseconds, nanoseconds.
  struct Row { uint32_t nanos; const char* text; };
  const Row rows[] = {{0, "2026-05-01T09:00:00+08:00"},
                      {500'000'000, "2026-05-01T09:00:00.500+08:00"},
                      {1'000, "2026-05-01T09:00:00.000001+08:00"},
                      {1, "2026-05-01T09:00:00.000000001+08:00"}};
  for (const auto& r : rows) {
    Note d = milk();
    d.done = LocalDateTime{T, r.nanos, 0};
    std::string file = to_md(d);
    EXPECT_EQ(header_value(file, "done"), r.text);
    EXPECT_EQ(parse_md(file)->done, (LocalDateTime{T, r.nanos, 28800}));
  }
}

// Every date-time the reader accepts is written so that it reads back as the same instant,
// whatever the local zone: at the ends of the four-digit year range, and in zones whose
// offset has seconds (local mean time before 1901), across repeated saves.
TEST(NoteFile, EveryReadableDateTimeIsWrittenBackAsTheSameInstant) {
  struct Row {
    const char* tz;
    const char* written;
  };
  const Row rows[] = {
      {"CST-8", "9999-12-31T23:00:00+00:00"},
      {"CST-8", "9999-12-31T23:59:59.5-23:59"},
      {"EST5", "0000-01-01T00:00:00Z"},
      {"EST5", "0000-01-01T00:00:00+23:59"},
      {"LMT-8:05:43", "1890-03-01T12:00:00+08:00"},
      {"LMT+0:17:30", "2026-05-01T09:00:00Z"},
  };
  for (const auto& r : rows) {
    TzGuard tz(r.tz);
    auto n = parse_md(std::string("---\nid: a\ndue: ") + r.written + "\n---\nx\n");
    ASSERT_TRUE(n) << r.written;
    const std::pair instant{n->due->unix_secs, n->due->nanos};
    for (int save = 0; save < 3; ++save) {
      auto again = parse_md(to_md(*n));
      ASSERT_TRUE(again) << r.tz << " " << r.written << "\n" << to_md(*n);
      ASSERT_TRUE(again->due);
      EXPECT_EQ(std::pair(again->due->unix_secs, again->due->nanos), instant) << r.tz << " " << r.written;
      n = std::move(again);
    }
  }
}

// The reader's header rules: byte-order mark, CRLF lines, where the header closes, which
// values are invalid, and what a salvaged note keeps.
TEST(NoteFile, ReaderTable) {
  struct Row {
    const char* name;
    std::string text;
    const char* id;
    const char* title;
    const char* body;
    bool pinned;
    bool flagged;
  };
  const std::string stamps = "stamps:\n  title: 1\n  body: 2\n  done: 3\n  due: 4\n";
  const Row rows[] = {
      {"crlf", "---\r\nid: ab12cd\r\nstamps:\r\n---\r\nTitle\r\nBody\r\n", "ab12cd", "Title", "Body\r\n", true, false},
      {"bom", "\xEF\xBB\xBF---\nid: b1\n---\n# Hello\nworld", "b1", "Hello", "world", true, false},
      {"four hyphens close", "---\nid: c1\n----\nafter\n", "c1", "-", "after\n", true, false},
      {"close needs no own line", "---\nid: c2\n---x\ny", "c2", "x", "y", true, false},
      {"unclosed", "---\nid: u1\nno close\n", "", "---", "id: u1\nno close\n", true, true},
      {"no header", "just text\nmore", "", "just text", "more", false, false},
      {"pinned maybe", "---\nid: p1\npinned: maybe\n---\n- [x] Task\nb", "p1", "- [x] Task", "b", true, true},
      {"pinned yes", "---\nid: p2\npinned: yes\n---\nT", "p2", "T", "", true, true},
      {"duplicate id", "---\nid: d1\nid: d2\n---\nT", "d1", "T", "", true, true},
      {"duplicate in stamps", "---\nid: d3\nstamps:\n  title: 1\n  title: 2\n---\nT", "d3", "T", "", true, true},
      {"duplicate deep in an unknown key", "---\nid: d4\nx:\n  y:\n    - {a: 1, a: 2}\n---\nT", "d4", "T", "", true, true},
      {"salvage double quotes", "---\nid: \"x1\"\ndue: tomorrow\n---\nT", "x1", "T", "", true, true},
      {"salvage single quotes", "---\n  id: 'x1'\ndue: tomorrow\n---\nT", "x1", "T", "", true, true},
      {"salvage skips empty id", "---\nid:\nfoo: [\nid: z9\n---\nT", "z9", "T", "", true, true},
      {"empty id is valid", "---\nid:\n---\nT", "", "T", "", true, false},
      {"missing id", "---\ncolor: mint\n---\nT", "", "T", "", true, true},
      {"date only", "---\nid: e1\ndue: 2026-05-01\n---\nT", "e1", "T", "", true, true},
      {"number as colour", "---\nid: e2\ncolor: 5\n---\nT", "e2", "T", "", true, true},
      {"stamp overflow", "---\nid: e3\nstamps:\n  title: 9223372036854775808\n---\nT", "e3", "T", "", true, true},
      {"stamp alias", "---\nid: e4\nx: &n 5\nstamps:\n  title: *n\n---\nT", "e4", "T", "", true, true},
      {"not a mapping", "---\n- id: a\n---\nT", "", "T", "", true, true},
      {"two documents", "---\nid: f1\n...\nid: f2\n---\nT", "f1", "T", "", true, true},
      {"immediately closed", "---\n---\nx", "", "x", "", true, true},
      {"front matter of another tool", "---\ntitle: Trip\ntags: [a, b]\n---\n# Trip\nday one\n", "", "Trip", "day one\n", true, true},
      {"rule without header", "---x\nfoo\n---\nbar", "", "---x", "foo\n---\nbar", false, false},
  };
  for (const auto& r : rows) {
    auto [n, flagged] = parse_md_lenient_flagged(r.text);
    EXPECT_EQ(flagged, r.flagged) << r.name;
    EXPECT_EQ(n.id, r.id) << r.name;
    EXPECT_EQ(n.title, r.title) << r.name;
    EXPECT_EQ(n.body, r.body) << r.name;
    EXPECT_EQ(n.pinned, r.pinned) << r.name;
    EXPECT_EQ(parse_md(r.text).has_value(), !r.flagged) << r.name;
    if (flagged) {
      EXPECT_EQ(n.stamps, model::Stamps{}) << r.name;
      EXPECT_FALSE(n.due || n.done || n.color || n.repeat) << r.name;
    }
  }
}

TEST(NoteFile, StampsReadMissingAndEmptyAsZero) {
  auto n = parse_md("---\nid: s1\nstamps:\n  body: -5\n  other: x\n---\nT");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->stamps, (model::Stamps{0, -5, 0, 0}));
  EXPECT_EQ(parse_md("---\nid: s2\n---\nT")->stamps, model::Stamps{});
  EXPECT_EQ(parse_md("---\nid: s3\nstamps:\n---\nT")->stamps, model::Stamps{});
  EXPECT_EQ(parse_md("---\nid: s4\nstamps:\n  due: 0x10\n---\nT")->stamps.due, 16);
}

TEST(NoteFile, NullsAndUnknownKeysAreDroppedOnTheNextWrite) {
  auto n = parse_md("---\nid: k1\ncolor: ~\nrepeat: null\ndone:\ntags: [a, b]\nextra:\n  deep: {x: 1}\n"
                    "pinned: false\n---\nT\n");
  ASSERT_TRUE(n) << n.error().text;
  EXPECT_FALSE(n->color || n->repeat || n->done);
  std::string file = to_md(*n);
  EXPECT_EQ(file.find("tags"), std::string::npos);
  EXPECT_EQ(file.find("extra"), std::string::npos);
  EXPECT_EQ(file, "---\nid: k1\npinned: false\nstamps:\n  title: 0\n  body: 0\n  done: 0\n  due: 0\n---\nT\n");
}

// A salvaged note without an identifier takes its title and body from after the header like
// any other salvaged note, and reads back cleanly once written.
TEST(NoteFile, SalvagedNoteWithoutIdTakesTheTextAfterTheHeader) {
  auto [n, flagged] = parse_md_lenient_flagged("---\ntags: [a\n---\nBody line\nmore\n");
  ASSERT_TRUE(flagged);
  EXPECT_EQ(n.title, "Body line");
  EXPECT_EQ(n.body, "more\n");
  n.id = "abc123";
  auto again = parse_md(to_md(n));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title, "Body line");
  EXPECT_EQ(again->body, "more\n");
}

// Whatever the store writes reads back, however long its values; the size limit holds only
// for headers written by hand.
TEST(NoteFile, OwnHeadersReadBackAtAnySizeAndHandEditedOnesAreLimited) {
  Note n = milk();
  n.id = std::string((1 << 20) + 100, 'a');
  n.color = "c: x";
  n.due = LocalDateTime{T, 0, 0};
  auto back = parse_md(to_md(n));
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(back->id, n.id);
  EXPECT_EQ(back->color, n.color);

  const std::string big = std::string(700 << 10, 'x');
  auto edited = parse_md_lenient_flagged("---\nid: a1\n# " + big + "\n---\nT\n");
  EXPECT_FALSE(edited.second) << "a header under the limit is read";
  auto huge = parse_md_lenient_flagged("---\nid: a1\n# " + big + big + "\n---\nT\n");
  EXPECT_TRUE(huge.second);
  EXPECT_EQ(huge.first.id, "a1");
}

// Aliases are never expanded: a "billion laughs" header is salvaged at once without the
// memory its expansion would take; a deeply nested header hits the depth or size limit.
TEST(NoteFile, HostileHeadersAreSalvagedCheaply) {
  std::string bomb = "---\nid: x1\na0: &a0 [lol,lol,lol,lol,lol,lol,lol,lol,lol]\n";
  for (int i = 1; i < 10; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 9; ++k) bomb += (k ? ",*a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  // Unknown keys may hold aliases: the header is valid and nothing is expanded.
  auto ok = parse_md_lenient_flagged(bomb + "---\nT\n");
  EXPECT_FALSE(ok.second);
  EXPECT_EQ(ok.first.id, "x1");
  // A known key given an alias is invalid.
  auto bad = parse_md_lenient_flagged(bomb + "color: *a9\n---\nT\n");
  EXPECT_TRUE(bad.second);
  EXPECT_EQ(bad.first.id, "x1");
  std::string deep = "---\nid: y1\nk: " + std::string(100000, '[') + "\n---\nT\n";
  auto nested = parse_md_lenient_flagged(deep);
  EXPECT_TRUE(nested.second);
  EXPECT_EQ(nested.first.id, "y1");
  std::string wide = "---\nid: y2\nk: " + std::string(50000, '[') + "\n---\nT\n";
  EXPECT_TRUE(parse_md_lenient_flagged(wide).second);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "KiB";
}

// Files stitched from header fragments, breaks and stray bytes: the forgiving reader always
// returns, flags exactly what the strict reader refuses, and a salvaged note written back
// reads cleanly.
TEST(NoteFile, ForgivingReaderHandlesArbitraryFragments) {
  const char* pieces[] = {"---", "\n", "\r\n", "id: ", "x1", "'", "\"", "stamps:", "  title: 1", "pinned: ",
                          "true", "maybe", "due: ", "2026-05-01T01:00:00Z", ": ", "- [x] ", "#", "&a ", "*a",
                          "[", "{", "\xEF\xBB\xBF", "\xFF", "\t", "...", "color:", " ", "\x00"};
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    int len = static_cast<int>(next() % 14);
    for (int k = 0; k < len; ++k) text += pieces[next() % std::size(pieces)];
    auto [n, flagged] = parse_md_lenient_flagged(text);
    EXPECT_EQ(flagged, !parse_md(text).has_value()) << text;
    if (flagged) {
      n.id = "abc123";
      auto again = parse_md(to_md(n));
      ASSERT_TRUE(again) << text;
      EXPECT_EQ(again->title, n.title) << text;
      EXPECT_EQ(again->body, n.body) << text;
    }
  }
}

// Inputs found by fuzzing the reader: runs of '' escapes must unescape exactly (no bytes from
// beyond the value, no character cut in half), and stray bytes in a directive must end in an
// error rather than a loop.
TEST(NoteFile, QuoteEscapeRunsAndBrokenDirectivesReadExactly) {
  const struct {
    const char* written;
    const char* id;
  } rows[] = {
      {"'8''''''&''''''''''abcdefghijklmnopqrstuvwxyz0123456789'", "8'''&'''''abcdefghijklmnopqrstuvwxyz0123456789"},
      {"'''''\xC3\xA9'", "''\xC3\xA9"},
      {"'''''''--'", "'''--"},
  };
  for (const auto& r : rows) {
    const std::string file = std::string("---\nid: ") + r.written + "\n---\nT\n";
    auto n = parse_md(file);
    ASSERT_TRUE(n) << r.written << ": " << n.error().text;
    EXPECT_EQ(n->id, r.id);
    auto again = parse_md(to_md(*n));
    ASSERT_TRUE(again) << r.id;
    EXPECT_EQ(again->id, r.id);
  }
  auto [n, flagged] = parse_md_lenient_flagged("---\n%\xEF\n---");
  EXPECT_TRUE(flagged);
  EXPECT_EQ(n.id, "");
  EXPECT_FALSE(parse_md("---\nid: a\n%\xEF\n---\nT").has_value());
}

// A file whose lines end in CR LF is written back with CR LF in its header and title line (they
// were written back with LF), and its body as held. A new note uses LF.
TEST(NoteFile, LineEndsAreWrittenAsTheFileWasRead) {
  const std::string lf = to_md(milk());
  EXPECT_EQ(lf.find('\r'), std::string::npos);
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  crlf += "- apples\r\n- pears\r\n";
  auto back = parse_md(crlf);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_TRUE(back->crlf);
  EXPECT_EQ(to_md(*back), crlf);
  // The body is written as held: a file of mixed line ends reads back as it was.
  back->body = "- apples\r\n- ripe pears\n";
  EXPECT_EQ(to_md(*back), crlf.substr(0, crlf.find("- apples")) + "- apples\r\n- ripe pears\n");
  EXPECT_EQ(md::crlf_lines("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");

  // A damaged header read forgivingly keeps the form too, and a file with no header.
  auto [salvaged, flagged] = parse_md_lenient_flagged("---\r\nid: [x\r\n---\r\nTitle\r\nbody\r\n");
  EXPECT_TRUE(flagged);
  EXPECT_TRUE(salvaged.crlf);
  auto plain = parse_md("Title\r\nbody\r\n");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->crlf);
  EXPECT_FALSE(parse_md(lf)->crlf);
}
