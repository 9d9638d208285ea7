// A seeded fuzz of the writer: a note is read and shown, the document is edited as a user edits
// it (text typed into a line, styles and line kinds from the toolbar), written, and read again.
// What the file reads as must be what the sticker showed, and the written note must come back
// unchanged when it is read and written once more. BKL_WRITE_FUZZ_RUNS sets a longer run.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"
#include "bkl_sys/text/text_storage.hpp"
#include "support.hpp"

// A namespace of its own: the CI build compiles several test files as one unit.
namespace write_fuzz {

namespace ntv = bkl_platform_mac::ntv;
using ntv::model::NtvBlock;
using ntv::model::NtvPara;
namespace utf8 = bkl_core::utf8;

std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
}

std::string prefix(const NtvPara& p) {
  if (const auto* h = p.as<NtvPara::Heading>()) return std::string(h->level, '#') + " ";
  if (p.is<NtvPara::Quote>()) return "> ";
  if (const auto* b = p.as<NtvPara::Bullet>()) return !b->check ? "- " : *b->check ? "- [x] " : "- [ ] ";
  if (const auto* o = p.as<NtvPara::Ordered>()) return std::to_string(o->number) + ". ";
  return {};
}

// A line as a reader of the file sees it: its start, then its text without markup, trimmed.
// A bullet written with "*" is the same line as one written with "-".
std::string seen(const NtvPara& p, const std::string& text) {
  std::string s = trimmed(prefix(p) + text);
  if (s.starts_with("* ")) s[0] = '-';
  return s;
}

std::string content(const NtvBlock& b) {
  std::string t;
  for (const auto& s : b.spans) {
    if (!s.marker) t += utf8::from_utf16(s.text);
  }
  return t;
}

// The one line a block's text would be when read alone, when it reads as exactly one line of
// text; a line that reads as a rule, an image, a fence or nothing cannot hold the text.
std::optional<std::string> seen_alone(const std::string& line) {
  const std::vector<NtvBlock> b = ntv::model::blocks::blocks(line);
  if (b.size() != 1 || b[0].para.is<NtvPara::Rule>() || b[0].para.is<NtvPara::Image>() || b[0].para.is<NtvPara::Code>())
    return std::nullopt;
  return seen(b[0].para, content(b[0]));
}

std::vector<std::string> lines_of(const std::string& note) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a <= note.size()) {
    size_t e = note.find('\n', a);
    if (e == std::string::npos) e = note.size();
    std::string l;
    for (char c : trimmed(std::string_view(note).substr(a, e - a))) {
      if (c != ' ' || l.empty() || l.back() != ' ') l += c;
    }
    if (!l.empty()) out.push_back(l);
    a = e + 1;
  }
  return out;
}

std::vector<NtvBlock> shown(const std::string& note) {
  const ntv::attr::Rendered r =
      ntv::attr::render_blocks("fz", ntv::model::blocks::blocks(note), ntv::test::THEME, ntv::attr::fixed_env());
  bkl_sys::TextStorage st(r.text);
  return ntv::attr::storage_blocks(st);
}

const std::vector<std::string> PIECES = {
    "a",  "word", " ",  "# ", "- ",  "- [ ] ", "1. ", "> ", "* ", "---", "``", "`",  "```", "*",  "**", "~~",
    "~",  "[ ] ", "[x]", "12. ", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "![a](assets/p.png)", "!", "#", "-", "0"};
const std::vector<std::string> NOTES = {
    "# Plan\n- apples\n- [ ] call mom\n1. one\n> quote\ntext with **bold** and `code`",
    "plain words\n---\n![pic](assets/p.png)\n- [x] done *soon*",
    "```\ncode\n```\n~~struck~~ ***both***",
    "",
};
const std::vector<std::string_view> CMDS = {"bold", "italic", "strikeThrough", "code", "h", "ul", "ck", "bq"};

// One edit: text typed at a place inside a line's text, or a toolbar command over a range.
void edit(std::vector<NtvBlock>& doc, std::mt19937& rng) {
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  if (doc.empty() || pick(3) == 0) {
    NtvBlock b{ntv::model::blocks::project_segs(NtvPara{}, {{PIECES[pick(PIECES.size())], {}}}), NtvPara{}};
    doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(pick(doc.size() + 1)), std::move(b));
    return;
  }
  if (pick(2) == 0) {
    NtvBlock& b = doc[pick(doc.size())];
    if (b.para.is<NtvPara::Code>() || b.spans.empty()) return;
    const size_t si = pick(b.spans.size());
    if (b.spans[si].marker) return;
    std::u16string& t = b.spans[si].text;
    const auto [head, tail] = ntv::model::transform::split_utf16(t, pick(t.size() + 1));
    t = head + utf8::to_utf16(PIECES[pick(PIECES.size())]) + tail;
    return;
  }
  const std::vector<size_t> starts = ntv::model::transform::block_starts(doc);
  const size_t total = starts.back() + ntv::model::block_len(doc.back());
  const size_t s = pick(total + 1);
  const size_t e = s + pick(std::min<size_t>(total - s, 8) + 1);
  if (auto r = ntv::model::transform::toolbar_transform(doc, s, e, CMDS[pick(CMDS.size())])) doc = r->blocks;
}

TEST(NtvWriteFuzz, WhatIsWrittenReadsAsShownAndIsStableAfterOnePass) {
  const char* env = std::getenv("BKL_WRITE_FUZZ_RUNS");
  const int runs = env != nullptr ? std::atoi(env) : 3000;
  std::mt19937 rng(54);
  int failed = 0;
  std::string report;
  for (int run = 0; run < runs; ++run) {
    std::vector<NtvBlock> doc = shown(NOTES[rng() % NOTES.size()]);
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) edit(doc, rng);
    const std::string once = ntv::model::serialize::serialize_md(doc);
    const std::vector<NtvBlock> back = shown(once);
    // The next save: a line read back is written as the file had it when it reads as that line
    // (a line of text that reads as other text, "*****", keeps every character typed).
    const std::vector<std::optional<std::string>> src = ntv::model::blocks::source_lines(once, back);
    std::string twice;
    for (size_t i = 0; i < back.size(); ++i) {
      if (i) twice += '\n';
      const bool kept = src[i] && ntv::model::blocks::reads_as(*src[i], back[i]);
      twice += kept ? *src[i] : ntv::model::serialize::serialize_md({back[i]});
    }
    std::string why;
    if (lines_of(twice) != lines_of(once)) why = "not stable";
    // Each line of the sticker whose text the dialect can hold reads back as the sticker showed
    // it. Code, rules and images are written as they are; an item without text is a known limit.
    std::vector<std::string> want, got;
    for (const NtvBlock& b : doc) {
      if (!why.empty()) break;
      if (b.para.is<NtvPara::Code>() || b.para.is<NtvPara::Rule>() || b.para.is<NtvPara::Image>()) continue;
      const std::string line = seen(b.para, content(b));
      if (trimmed(content(b)).empty() || seen_alone(prefix(b.para) + content(b)) != line) continue;
      const std::string written = ntv::model::serialize::serialize_md({b});
      const std::vector<NtvBlock> read = ntv::model::blocks::blocks(written);
      want.push_back(line);
      got.push_back(read.size() == 1 ? seen(read[0].para, content(read[0])) : "(" + written + ")");
      if (got.back() != line) why = fmt::format("'{}' not kept", line);
    }
    if (!why.empty() && failed++ < 6) {
      report += fmt::format("\n[{}] {}: '{}' -> '{}'\n  shown {}\n  read  {}", run, why, once, twice,
                            fmt::join(want, " | "), fmt::join(got, " | "));
      if (std::getenv("BKL_WRITE_FUZZ_DUMP") != nullptr) report += "\n  " + testing::PrintToString(doc);
    }
  }
  EXPECT_EQ(failed, 0) << report;
}

}  // namespace write_fuzz
