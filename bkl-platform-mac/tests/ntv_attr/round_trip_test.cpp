// A note read, shown in the editor and written back keeps its text: a seeded run of random lines
// built from what the Markdown reader knows (emphasis, code, strikethrough, links, images,
// lists, tasks, headings, quotes, rules and stray markup characters), each read, rendered, read
// back from the view's storage, written and read again.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bkl_core/minimd.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_sys/text/text_storage.hpp"
#include "support.hpp"

namespace {

namespace ntv = bkl_platform_mac::ntv;
namespace md = bkl_core::minimd;

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// What the reader makes of a note: per block its kind and its text, styles left out. Reading
// trims every line, so white space at either end of a block's text is not kept by any writer.
// `empty_item` tells of a block without text: an empty line vanishes, and the prefix of a list
// item, quote or heading alone reads back as body text, limits of the dialect.
std::vector<std::string> texts(std::string_view note, bool* empty_item = nullptr) {
  std::vector<std::string> out;
  for (const md::MdBlock& b : md::md_parse(note)) {
    std::string line = std::to_string(b.v.index()) + ":";
    auto spans = [&](const std::vector<md::MdSpan>& s) {
      std::string t;
      for (const auto& x : s) t += x.text;
      t = trimmed(t);
      if (t.empty() && empty_item) *empty_item = true;
      line += t;
    };
    if (auto* h = b.as<md::MdBlock::Heading>()) line += std::to_string(h->level) + ":", spans(h->spans);
    if (auto* p = b.as<md::MdBlock::Paragraph>()) spans(p->spans);
    if (auto* l = b.as<md::MdBlock::ListItem>()) line += std::to_string(int(l->kind)) + ":", spans(l->spans);
    if (auto* o = b.as<md::MdBlock::Ordered>()) line += std::to_string(o->number) + ":", spans(o->spans);
    if (auto* q = b.as<md::MdBlock::Quote>()) spans(q->spans);
    if (auto* c = b.as<md::MdBlock::Code>()) line += c->text;
    if (auto* i = b.as<md::MdBlock::Image>()) line += i->alt + "|" + i->path;
    out.push_back(line);
  }
  return out;
}

// The note as the editor writes it after showing it.
std::string through_editor(const std::string& note) {
  const ntv::attr::Rendered r =
      ntv::attr::render_blocks("rt", ntv::model::blocks::blocks(note), ntv::test::THEME, ntv::attr::fixed_env());
  bkl_sys::TextStorage st(r.text);
  return ntv::model::serialize::serialize_md(ntv::attr::storage_blocks(st));
}

std::string random_note(std::mt19937& rng) {
  static const std::vector<std::string> prefixes = {"", "", "", "- ", "* ", "- [ ] ", "- [x] ", "1. ", "12. ", "# ",
                                                    "### ", "> ", "---", "- [X] ", "#", ">"};
  static const std::vector<std::string> pieces = {
      "a", "word", " ", " ", "中文", "*", "**", "***", "`", "``", "~~", "~", "[", "]", "(", ")", "[link](http://x.y)",
      "![a](assets/p.png)", "\\", "\\*", "_", "#", "- ", "1. ", "> ", "[ ] ", "[x] ", "---", "😀", "\t"};
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::string note;
  const size_t lines = 1 + pick(3);
  for (size_t l = 0; l < lines; ++l) {
    if (l) note += '\n';
    note += prefixes[pick(prefixes.size())];
    const size_t n = 1 + pick(8);
    for (size_t i = 0; i < n; ++i) note += pieces[pick(pieces.size())];
  }
  return note;
}

// Lines seen to lose text, then a seeded run of random notes.
TEST(NtvRoundTrip, ShowingAndSavingANoteKeepsItsText) {
  std::vector<std::string> notes = {"*`**`", "``- a", "- ``[ ] x", "``# head", "``1. one", "**a **b", "`*a`*",
                                    "~~a~~~~", "*a**b*", "``> q", "``---", "**`x**`", "a*b*c*d"};
  std::mt19937 rng(44);
  for (int i = 0; i < 2000; ++i) notes.push_back(random_note(rng));
  int failed = 0;
  std::string shown;
  for (const std::string& note : notes) {
    bool empty_item = false;
    const std::vector<std::string> want = texts(note, &empty_item);
    const std::string once = through_editor(note);
    const std::string twice = through_editor(once);
    const bool ok = empty_item || (texts(once) == want && texts(twice) == want);
    if (!ok && failed++ < 8) {
      shown += fmt::format("\n'{}' -> '{}' -> '{}'\n  want {}\n  got  {}", note, once, twice, fmt::join(want, " | "),
                           fmt::join(texts(twice), " | "));
    }
  }
  EXPECT_EQ(failed, 0) << shown;
}

}  // namespace
