#include <gtest/gtest.h>

#include <random>

#include "support.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"

using namespace bkl_platform_mac::ntv::model;
using serialize::serialize_md;
using sites::runs_to_sites;
using bkl_platform_mac::ntv::model::test::render_runs;
using bkl_platform_mac::ntv::model::test::u16;

namespace {

const std::string OBJ = "\xEF\xBF\xBC";
const std::string BULLET = "\xE2\x80\xA2 ";

NtvRun run(std::string text, std::string para, std::optional<std::string> marker = std::nullopt,
           std::optional<std::string> md = std::nullopt, std::optional<std::string> img = std::nullopt) {
  return NtvRun{u16(text), std::move(para), std::move(md), std::move(marker), std::move(img)};
}

std::vector<NtvSite> read(std::string_view md) { return runs_to_sites(render_runs(blocks::blocks(md))); }
std::string read_md(const std::vector<NtvRun>& runs) { return serialize_md(sites::site_blocks(runs_to_sites(runs))); }

using R = std::pair<size_t, size_t>;
R range(const NtvSite& s) { return {s.start, s.end}; }

std::vector<std::string> texts(const NtvBlock& b) {
  std::vector<std::string> out;
  for (const NtvSeg& s : b.spans) out.push_back(bkl_core::utf8::from_utf16(s.text));
  return out;
}

}  // namespace

// Rendered notes read back as the blocks they came from, each at the range the renderer gave it.
// The table covers every kind, styled text, multi-line code next to other blocks, images with
// their values, Chinese text and characters beyond U+FFFF.
TEST(NtvSites, RenderedNotesReadBackUnchanged) {
  const std::vector<std::string> notes = {
      "# A\n- [ ] b",
      "Some **bold** and *it* ~~s~~ `c`\n## Sub **b** `c`\n### T",
      "- one\n- [x] done *x*\n12. twelve\n> quote `c`",
      "```\nint x;\n\nmore\n```\nafter\n```\nsecond\n```",
      "---\n![pic](assets/p.png)\n![](x.png)\ntext",
      "\xE4\xB8\xAD\xE6\x96\x87 **\xE9\x87\x8D** \xF0\x9F\x98\x80\n- [ ] \xF0\x9F\x93\x85 plan",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 a\n1. \xF0\x9F\x98\x80",
  };
  for (const std::string& md : notes) {
    SCOPED_TRACE(md);
    std::vector<NtvBlock> want = blocks::blocks(md);
    std::vector<NtvSite> got = runs_to_sites(render_runs(want));
    EXPECT_EQ(bkl_platform_mac::ntv::model::test::merged(sites::site_blocks(got)), bkl_platform_mac::ntv::model::test::merged(want));
    EXPECT_EQ(serialize_md(sites::site_blocks(got)), md);
    ASSERT_EQ(got.size(), want.size());
    std::vector<size_t> starts = transform::block_starts(want);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, starts[i]) << i;
      EXPECT_EQ(got[i].end, starts[i] + block_len(want[i])) << i;
    }
  }
}

TEST(NtvSites, HeadingAndTaskRanges) {
  EXPECT_TRUE(runs_to_sites({}).empty());
  std::vector<NtvSite> s = read("# A\n- [ ] b");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].block.para, (NtvPara{NtvPara::Heading{1}}));
  EXPECT_EQ(range(s[0]), R(0, 1));
  EXPECT_EQ(s[1].block.para, (NtvPara{NtvPara::Bullet{false}}));
  EXPECT_EQ(range(s[1]), R(2, 4));
  EXPECT_TRUE(s[1].block.spans[0].marker);
  EXPECT_EQ(texts(s[1].block), (std::vector<std::string>{OBJ, "b"}));
}

TEST(NtvSites, CodeLinesGatherIntoOneBlock) {
  // Lines 'a', '' and 'c' typed in a code block; a blank line right after the block joins it.
  std::vector<NtvSite> s = runs_to_sites({run("a\n\nc\n\n", "code"), run("next", "body")});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].block.para, NtvPara{NtvPara::Code{}});
  EXPECT_EQ(texts(s[0].block), (std::vector<std::string>{"a", "\n", "\n", "c", "\n"}));
  EXPECT_EQ(range(s[0]), R(0, 5));
  EXPECT_EQ(range(s[1]), R(6, 10));
  for (const NtvSeg& seg : s[0].block.spans) {
    EXPECT_TRUE(seg.monospace);
    EXPECT_EQ(seg.background, BG_CODE_BLOCK);
  }

  // An empty line whose line feed is a text line's (the blank line after a closing fence in the
  // file) is a line of its own, and the code ends above it.
  s = runs_to_sites({run("a\n", "code"), run("\n", "body"), run("next", "body")});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].block.para, NtvPara{NtvPara::Code{}});
  EXPECT_EQ(texts(s[0].block), (std::vector<std::string>{"a"}));
  EXPECT_EQ(s[1].block.para, NtvPara{});
  EXPECT_EQ(range(s[1]), R(2, 2));
  EXPECT_EQ(range(s[2]), R(3, 7));

  // A code block followed by a body line ends where its last line ends.
  s = read("```\nx\ny\n```\nz");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(range(s[0]), R(0, 3));
  EXPECT_EQ(s[1].start, 4u);
}

// Bold or italic typed in a code block is dropped from the code, never written as "**" or "*".
TEST(NtvSites, CodeClearsInlineStyles) {
  std::vector<NtvRun> runs = {run("int ", "code"), run("x", "code", std::nullopt, "bold italic"), run(";", "code")};
  std::vector<NtvSite> s = runs_to_sites(runs);
  ASSERT_EQ(s.size(), 1u);
  for (const NtvSeg& seg : s[0].block.spans) EXPECT_EQ(seg.style, MdStyle{});
  EXPECT_EQ(read_md(runs), "```\nint x;\n```");
}

// Typing beside a rule or an image keeps the object on its own line and the text on a line
// before or after it; only filler next to the object leaves it as it is; without its object
// character the line is plain text.
TEST(NtvSites, TextTypedBesideRuleOrImageKeepsTheObject) {
  const std::string img = tokens::img_value("a", "assets/p.png");
  struct Case {
    std::vector<NtvRun> runs;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{run(OBJ, "rule", "rule"), run("x", "rule")}, "---\nx"},
      {{run("x", "rule"), run(OBJ, "rule", "rule")}, "x\n---"},
      {{run("a", "rule", "rule"), run(OBJ, "rule", "rule"), run("b", "rule", "rule")}, "a\n---\nb"},
      {{run(OBJ + " \xE2\x94\x80\t", "rule", "rule")}, "---"},
      {{run("x\xE2\x94\x80", "rule")}, "x"},
      {{run(OBJ, "img", "img", std::nullopt, img), run("caption", "img", std::nullopt, std::nullopt, img)},
       "![a](assets/p.png)\ncaption"},
      {{run("before ", "img", "img", std::nullopt, img), run(OBJ, "img", "img", std::nullopt, img)},
       "before \n![a](assets/p.png)"},
      {{run(OBJ, "img", "img", std::nullopt, img), run("  ", "img", std::nullopt, std::nullopt, img)},
       "![a](assets/p.png)"},
      {{run("left over", "img", std::nullopt, std::nullopt, img)}, "left over"},
      {{run(OBJ, "img", "img")}, "![]()"},
      // Text typed before the object with other attributes gave the line its own kind.
      {{run("see ", "body"), run(OBJ, "img", "img", std::nullopt, img)}, "see \n![a](assets/p.png)"},
      {{run("T", "h1"), run(OBJ, "rule", "rule"), run("x", "rule")}, "# T\n---\nx"},
      {{run(BULLET, "bullet", "bullet"), run(OBJ, "img", "img", std::nullopt, img)}, "- \n![a](assets/p.png)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_md(c.runs), c.want);

  std::vector<NtvSite> s = runs_to_sites({run("ab", "img", "img", std::nullopt, img),
                                          run(OBJ, "img", "img", std::nullopt, img), run("c", "img", "img", std::nullopt, img)});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(range(s[0]), R(0, 2));
  EXPECT_EQ(range(s[1]), R(2, 3));
  EXPECT_EQ(s[1].block.para, (NtvPara{NtvPara::Image{"a", "assets/p.png"}}));
  EXPECT_EQ(range(s[2]), R(3, 4));
}

// Every object on a line survives as a block of its own with the image value of its own run:
// two image lines joined by backspace, a rule followed by an image, text typed before an image
// with the image line's typing attributes.
TEST(NtvSites, EveryObjectOfALineKeepsItsOwnBlockAndValue) {
  const std::string p = tokens::img_value("a", "assets/p.png");
  const std::string q = tokens::img_value("b", "assets/q.png");
  struct Case {
    std::vector<NtvRun> runs;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{run(OBJ, "img", "img", std::nullopt, p), run(OBJ, "img", "img", std::nullopt, q)},
       "![a](assets/p.png)\n![b](assets/q.png)"},
      {{run(OBJ, "rule", "rule"), run(OBJ, "img", "img", std::nullopt, q)}, "---\n![b](assets/q.png)"},
      {{run(OBJ, "img", "img", std::nullopt, p), run(OBJ, "rule", "rule")}, "![a](assets/p.png)\n---"},
      {{run("x", "img", std::nullopt, "bold"), run(OBJ, "img", "img", std::nullopt, p)}, "**x**\n![a](assets/p.png)"},
      {{run(OBJ, "img", "img", std::nullopt, p), run(" mid ", "img"), run(OBJ, "img", "img", std::nullopt, q),
        run("end", "img")},
       "![a](assets/p.png)\n mid \n![b](assets/q.png)\nend"},
      {{run("see ", "body"), run(OBJ, "img", "img", std::nullopt, p), run(OBJ, "img", "img", std::nullopt, q)},
       "see \n![a](assets/p.png)\n![b](assets/q.png)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_md(c.runs), c.want);
}

// When a view line reads back as several blocks, the sites no longer match the view's lines
// and the view must be rendered again; after that, positions and blocks agree line by line.
TEST(NtvSites, SplitLinesAskForARenderAfterWhichPositionsMatchAgain) {
  const std::string p = tokens::img_value("a", "assets/p.png");
  const std::string q = tokens::img_value("b", "assets/q.png");
  const std::vector<std::vector<NtvRun>> split = {
      {run("# T\n", "h1"), run(OBJ, "img", "img", std::nullopt, p), run(OBJ, "img", "img", std::nullopt, q),
       run("\nlast", "body")},
      {run("x", "rule"), run(OBJ, "rule", "rule"), run("\nlast", "body")},
      {run(OBJ, "img", "img", std::nullopt, p), run("caption\nlast", "img", std::nullopt, std::nullopt, p)},
  };
  for (const auto& runs : split) {
    std::vector<NtvSite> got = runs_to_sites(runs);
    SCOPED_TRACE(serialize_md(sites::site_blocks(got)));
    EXPECT_TRUE(sites::needs_rerender(got));
    // The last block sits on the view's last line, yet its index is not that line's.
    EXPECT_EQ(bkl_core::utf8::from_utf16(got.back().block.spans.back().text), "last");
    std::vector<NtvBlock> doc = sites::site_blocks(got);
    std::vector<NtvSite> again = runs_to_sites(render_runs(doc));
    EXPECT_FALSE(sites::needs_rerender(again));
    EXPECT_EQ(bkl_platform_mac::ntv::model::test::merged(sites::site_blocks(again)), bkl_platform_mac::ntv::model::test::merged(doc));
    std::vector<size_t> starts = transform::block_starts(doc);
    ASSERT_EQ(again.size(), doc.size());
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].start, starts[i]) << i;
  }
}

TEST(NtvSites, TrailingEmptyLines) {
  EXPECT_EQ(read_md({run("a\n", "body")}), "a");
  std::vector<NtvSite> s = runs_to_sites({run("a\n\n\n", "body")});
  EXPECT_EQ(s.size(), 1u);
  // An empty list item at the end stays: its marker has text.
  s = runs_to_sites({run("a\n", "body"), run(BULLET, "bullet", "bullet"), run("\n", "bullet")});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].block.para, NtvPara{NtvPara::Bullet{}});
}

// A marker is a marker only with its marker value; what is left of a partly deleted bullet or
// ordinal marker is dropped, so the restored marker is never doubled ("• •item", "12. 12.item").
TEST(NtvSites, MarkerTextAndItsRemnants) {
  std::vector<NtvSite> s = runs_to_sites({run("12. ", "ol-12"), run("x", "ol-12")});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].block.spans[0].marker);
  EXPECT_EQ(texts(s[0].block), (std::vector<std::string>{"12. ", "x"}));
  s = runs_to_sites({run("12. ", "ol-12", "ol"), run("x", "ol-12")});
  EXPECT_TRUE(s[0].block.spans[0].marker);

  struct Case {
    std::vector<NtvRun> runs;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{run("\xE2\x80\xA2", "bullet", "bullet"), run("item", "bullet")}, "- item"},
      {{run("12.", "ol-12", "ol"), run("item", "ol-12")}, "12. item"},
      {{run("2. ", "ol-12", "ol"), run("item", "ol-12")}, "12. item"},
  };
  for (const Case& c : cases) {
    std::vector<NtvSite> got = runs_to_sites(c.runs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(serialize_md(sites::site_blocks(got)), c.want);
    // Restoring the marker gives one marker and the untouched text.
    NtvBlock b = got[0].block;
    if (std::none_of(b.spans.begin(), b.spans.end(), [](const NtvSeg& x) { return x.marker; })) {
      EXPECT_EQ(blocks::restore_marker_literal(b), std::nullopt);
    }
    for (const NtvSeg& seg : b.spans) {
      if (!seg.marker) {
        EXPECT_EQ(seg.text, u"item");
      }
    }
  }
}

TEST(NtvSites, RestylesSegmentsForTheirKind) {
  // Text typed with body attributes into a checked task takes the task's muted look.
  std::vector<NtvSite> s = runs_to_sites({run(OBJ, "ck-1", "ck-1"), run("done", "ck-1"), run(" more", "ck-1", std::nullopt, "bold")});
  ASSERT_EQ(s.size(), 1u);
  const auto& segs = s[0].block.spans;
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].colour_role, ROLE_ACCENT);
  EXPECT_EQ(segs[1].colour_role, ROLE_MUTED);
  EXPECT_EQ(segs[2].weight, 1);
  EXPECT_DOUBLE_EQ(segs[2].size, 14.0);

  // The first piece of a line decides its kind.
  s = runs_to_sites({run("T", "h2"), run("x", "body")});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].block.para, (NtvPara{NtvPara::Heading{2}}));
  EXPECT_DOUBLE_EQ(s[0].block.spans[1].size, 16.0);
}

TEST(NtvSites, AstralCharactersCountTwo) {
  std::vector<NtvSite> s = runs_to_sites({run("\xF0\x9F\x98\x80\n\xF0\x9F\x93\x85x", "body")});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(range(s[0]), R(0, 2));
  EXPECT_EQ(range(s[1]), R(3, 6));
}

namespace {

// A random document that the renderer and the reader must agree on: content text never holds
// line feeds outside code, every block that must survive the trailing-line rule has text, and no
// two code blocks touch (the reader gathers consecutive code lines into one block).
std::vector<NtvBlock> random_doc(std::mt19937& rng) {
  const std::vector<std::string> pieces = {"a", "b c", " ", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "*", "1. ", "x"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto text = [&] {
    std::string t;
    for (size_t k = 0, n = 1 + pick(3); k < n; ++k) t += pieces[pick(pieces.size())];
    return t;
  };
  auto spans = [&] {
    std::vector<MdSpan> out;
    for (size_t k = 0, n = 1 + pick(3); k < n; ++k) {
      unsigned f = static_cast<unsigned>(rng());
      out.push_back({text(), {bool(f & 1), bool(f & 2), bool(f & 4), bool(f & 8)}});
    }
    return out;
  };
  std::vector<NtvBlock> doc;
  for (size_t k = 0, n = 1 + pick(8); k < n; ++k) {
    NtvPara para;
    std::vector<MdSpan> content = spans();
    switch (pick(9)) {
      case 0: break;
      case 1: para.v = NtvPara::Heading{static_cast<uint8_t>(1 + pick(6))}; break;
      case 2: para.v = NtvPara::Quote{}; break;
      case 3: {
        if (!doc.empty() && doc.back().para.is<NtvPara::Code>()) break;
        para.v = NtvPara::Code{};
        std::string code = text();
        for (size_t l = 0, m = pick(3); l < m; ++l) code += (pick(2) ? "\n" : "\n\n") + text();
        content = {{code, {}}};
        break;
      }
      case 4: para.v = NtvPara::Bullet{}; break;
      case 5: para.v = NtvPara::Bullet{pick(2) == 1}; break;
      case 6: para.v = NtvPara::Ordered{1 + rng() % 1000}; break;
      case 7: para.v = NtvPara::Rule{}; break;
      default: para.v = NtvPara::Image{pick(2) ? "alt" : "", pick(2) ? "assets/a.png" : "b c.png"}; break;
    }
    doc.push_back(NtvBlock{blocks::project_segs(para, content), para});
  }
  return doc;
}

}  // namespace

TEST(NtvSites, RandomDocumentsReadBackUnchanged) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 400; ++round) {
    std::vector<NtvBlock> doc = random_doc(rng);
    std::vector<NtvSite> got = runs_to_sites(render_runs(doc));
    ASSERT_EQ(bkl_platform_mac::ntv::model::test::merged(sites::site_blocks(got)), bkl_platform_mac::ntv::model::test::merged(doc)) << "round " << round << "\n" << serialize_md(doc);
    EXPECT_EQ(serialize_md(sites::site_blocks(got)), serialize_md(doc));
    EXPECT_FALSE(sites::needs_rerender(got)) << "round " << round;
    std::vector<size_t> starts = transform::block_starts(doc);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(range(got[i]), R(starts[i], starts[i] + block_len(doc[i]))) << "round " << round;
    }
  }
}

// A code block turned into a heading shows its lines as heading lines; read back, each line is
// a heading of its own.
TEST(NtvSites, HeadingMadeFromCodeSplitsIntoLines) {
  auto r = transform::toolbar_transform(blocks::blocks("```\na\nb\n```"), 0, 0, "h");
  ASSERT_TRUE(r);
  std::vector<NtvSite> s = runs_to_sites(render_runs(r->blocks));
  EXPECT_EQ(serialize_md(sites::site_blocks(s)), "# a\n# b");
}
