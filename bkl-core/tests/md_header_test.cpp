/*
 * Checks two readers of a note header against each other: read_canonical, the direct reader, and
 * read_general, the YAML reader. Headers are either cut out of files that to_md writes or typed by
 * hand close to that form. For each one, expect_same requires that a header the direct reader
 * accepts gives an equal record from the YAML reader, and that read succeeds exactly when the YAML
 * reader does. Random notes exercise the writer's quoting, and the hand-made cases probe where the
 * direct reader must stop.
 */
#include <gtest/gtest.h>

#include <string>

#include "bkl_core/md.hpp"
#include "bkl_core/md_header.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;
namespace header = md::header;

namespace {

// Assumes the file opens with the four bytes "---\n" and has a closing line; the search starts at
// 4 to skip the opening rule. For "---\nid: a\n---\nT", close is 9 and the header is "id: a".
std::string header_of(const std::string& file) {
  size_t close = file.find("\n---\n", 4);
  return file.substr(4, close - 4);
}

// Where the direct reader accepts a header, the YAML reader must read the same record.
void expect_same(std::string_view h) {
  auto fast = header::read_canonical(h);
  auto general = header::read_general(h);
  if (fast) {
    ASSERT_TRUE(general) << h << "\n" << general.error().text;
    EXPECT_EQ(*fast, *general) << h;
  }
  // Checked even when the direct reader refuses, so read must not fail on a header that the YAML
  // reader accepts.
  EXPECT_EQ(header::read(h).has_value(), general.has_value()) << h;
}

}  // namespace

TEST(NoteHeader, WriterOutputIsReadDirectlyAndAgreesWithTheYamlReader) {
  const char* values[] = {"3fa9c2", "004213", "1e5", "null", "True", "mint", "a:b", "", "x y", "#c", "it's",
                          "a\nb", "0x1F", "-5", "薄荷", "1.5", "~", "a: b", "2026-05-01"};
  uint32_t seed = 7;
  // Linear congruential generator with a fixed seed, so every run builds the same 400 notes; it
  // returns bits 16 to 30, a value from 0 to 32767.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  int direct = 0;
  for (int i = 0; i < 400; ++i) {
    model::Note n = model::Note::create(values[next() % std::size(values)], "t", LocalDateTime{1777600000, 0, 0});
    if (next() % 2) n.color = values[next() % std::size(values)];
    if (next() % 2) n.repeat = values[next() % std::size(values)];
    if (next() % 2) n.due = LocalDateTime{1777600000 + next(), static_cast<uint32_t>(next() % 3) * 500'000'000, 0};
    if (next() % 3 == 0) n.done = LocalDateTime{-86400 * static_cast<int64_t>(next()), 1, 0};
    n.pinned = next() % 2;
    n.follow_spaces = next() % 2;
    // The body stamp is either negative or INT64_MAX, so the written header carries integers at
    // both extremes.
    n.stamps.body = next() % 2 ? -static_cast<int64_t>(next()) : INT64_MAX;
    const std::string h = header_of(md::to_md(n));
    expect_same(h);
    direct += header::read_canonical(h).has_value();
  }
  // More than 100 of the 400 headers must take the direct path, so that agreement between the
  // readers is tested often.
  EXPECT_GT(direct, 100);
  model::Note typical = model::Note::create("3fa9c2", "t", LocalDateTime{1777600000, 0, 0});
  typical.due = LocalDateTime{1777600000, 0, 0};
  typical.repeat = "weekly";
  typical.color = "mint";
  EXPECT_TRUE(header::read_canonical(header_of(md::to_md(typical))));
}

// Headers close to the writer's form but outside it must be left to the YAML reader.
TEST(NoteHeader, NearCanonicalHeadersFallBackToTheYamlReader) {
  const std::string stamps = "stamps:\n  title: 1\n  body: 2\n  done: 3\n  due: 4";
  const std::string cases[] = {
      "id: a\n" + stamps,
      "id: a\n" + stamps + "\n",
      "id: a #comment\n" + stamps,
      "id: a\n  b\n" + stamps,
      "id: a\nid: b\n" + stamps,
      "pinned: false\nid: a\n" + stamps,
      "id: a\npinned: maybe\n" + stamps,
      "id: a\npinned: False\n" + stamps,
      "id: 'a''b'\n" + stamps,
      "id: 'a' \n" + stamps,
      "id: a\ncolor: 5\n" + stamps,
      "id: a\ndue: 2026-05-01\n" + stamps,
      "id: a\ndue: 2026-05-01T01:00:00Z\n" + stamps,
      "id: a\nstamps:\n  title: 1\n  body: 2\n  done: 3\n  due: 4\n    5",
      "id: a\nstamps:\n  title: 1\n  body: 2\n  done: 3\n  due: 99999999999999999999",
      "id: a\nstamps:\n  body: 2\n  title: 1\n  done: 3\n  due: 4",
      "id: a\nstamps:\n  title: 1\n  body: 2\n  done: 3\n  due: 4\nextra: x",
      "id: a\nstamps:\n  title: 1\n  body: 2\n  done: 3",
      "id:\n" + stamps,
      "id: a\r\n" + stamps,
      "id: &x a\n" + stamps,
      "id: null\n" + stamps,
      "id: a\ncolor: ~\n" + stamps,
      "id: a\nfollow_spaces: true\n" + stamps,
      "id: a\nstamps:",
  };
  for (const auto& h : cases) expect_same(h);
  // The direct reader must refuse a duplicate key, a comment and a continuation line outright.
  EXPECT_FALSE(header::read_canonical("id: a\nid: b\n" + stamps));
  EXPECT_FALSE(header::read_canonical("id: a #comment\n" + stamps));
  EXPECT_FALSE(header::read_canonical("id: a\nstamps:\n  title: 1\n  body: 2\n  done: 3\n  due: 4\n    5"));
  // On the direct path a plain null is kept as the text "null".
  EXPECT_EQ(header::read_canonical("id: null\n" + stamps)->id, "null");
}
