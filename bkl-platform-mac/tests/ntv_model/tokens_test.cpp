/*
 * Tests the helpers that translate the model's paragraph kinds, inline styles and image values to
 * and from the string attributes carried by text runs. Paragraph tokens must round trip both ways,
 * and anything malformed reads as body text. Style tokens list the set flags, image values carry
 * alt text and path together, and push_part_segs cuts one run piece into marker and content
 * segments.
 */
#include <gtest/gtest.h>

#include "support.hpp"

using namespace bkl_platform_mac::ntv::model;
using bkl_platform_mac::ntv::model::test::u16;

TEST(NtvTokens, ParagraphTokensRoundTrip) {
  const std::vector<std::pair<NtvPara, std::string>> cases = {
      {{NtvPara::Body{}}, "body"},       {{NtvPara::Heading{1}}, "h1"},     {{NtvPara::Heading{6}}, "h6"},
      {{NtvPara::Quote{}}, "quote"},     {{NtvPara::Code{}}, "code"},       {{NtvPara::Bullet{}}, "bullet"},
      {{NtvPara::Bullet{false}}, "ck-0"}, {{NtvPara::Bullet{true}}, "ck-1"}, {{NtvPara::Ordered{12}}, "ol-12"},
      {{NtvPara::Rule{}}, "rule"},       {{NtvPara::Image{}}, "img"},
  };
  for (const auto& [para, token] : cases) {
    // Both directions are checked for each kind, so a new kind needs a matching token and parse.
    EXPECT_EQ(tokens::para_token(para), token);
    EXPECT_EQ(tokens::para_from_token(token), para) << token;
  }
  // The image's alt and path travel in the image value, not in the token.
  EXPECT_EQ(tokens::para_token(NtvPara{NtvPara::Image{"a", "b.png"}}), "img");
}

// Unknown, malformed and out-of-range tokens read as body text.
TEST(NtvTokens, BadParagraphTokensAreBody) {
  // Covers headings outside 1 to 6, a number one past the 64-bit maximum, case mismatch and a
  // trailing space.
  for (const char* t : {"h7", "h0", "h", "x", "ol-", "ol-x", "ol-18446744073709551616", "h256", "h-1", "h1 ", "", "Body"}) {
    EXPECT_EQ(tokens::para_from_token(t), NtvPara{}) << t;
  }
  EXPECT_EQ(tokens::para_from_token(std::nullopt), NtvPara{});
  // A leading plus sign is accepted, and the largest 64-bit value still parses, so only overflow
  // is refused.
  EXPECT_EQ(tokens::para_from_token("h+2"), (NtvPara{NtvPara::Heading{2}}));
  EXPECT_EQ(tokens::para_from_token("ol-+5"), (NtvPara{NtvPara::Ordered{5}}));
  EXPECT_EQ(tokens::para_from_token("ol-18446744073709551615"), (NtvPara{NtvPara::Ordered{18446744073709551615ULL}}));
}

TEST(NtvTokens, StyleTokens) {
  EXPECT_EQ(tokens::sem_token({}), std::nullopt);
  EXPECT_EQ(tokens::sem_token({true, true, false, false}), "bold italic");
  EXPECT_EQ(tokens::sem_token({true, true, true, true}), "bold strike code italic");
  // Words may come in any order with repeated spaces; an unknown word such as "underline" sets
  // nothing.
  EXPECT_EQ(tokens::md_from_token("italic  bold"), (MdStyle{true, true, false, false}));
  EXPECT_EQ(tokens::md_from_token("code strike underline"), (MdStyle{false, false, true, true}));
  EXPECT_EQ(tokens::md_from_token(std::nullopt), MdStyle{});
}

TEST(NtvTokens, ImageValue) {
  EXPECT_EQ(tokens::img_from_attr(tokens::img_value("a", "assets/x.png")), (std::pair<std::string, std::string>{"a", "assets/x.png"}));
  // A value without the separator sequence is all path, with an empty alt.
  EXPECT_EQ(tokens::img_from_attr("assets/x.png"), (std::pair<std::string, std::string>{"", "assets/x.png"}));
  // Only the first occurrence splits, so a later one stays inside the path.
  EXPECT_EQ(tokens::img_from_attr("\xE2\x90\x9F" "p\xE2\x90\x9Fq"), (std::pair<std::string, std::string>{"", "p\xE2\x90\x9Fq"}));
}

// Cutting one piece of a run into segments: object characters stand alone, whole markers in a
// marker run are markers, the same text outside a marker run is content, and what remains of a
// partly deleted bullet or ordinal marker is dropped.
TEST(NtvTokens, PushPartSegs) {
  struct Case {
    std::string piece;
    std::optional<std::string> marker;
    std::vector<std::pair<std::string, bool>> want;  // text, marker flag
  };
  const std::string obj = "\xEF\xBF\xBC";
  // Remnants are judged by run kind: "5" is dropped in an ordered-list run but kept as content in
  // a task run, and "12. x" is too long to be a marker.
  const std::vector<Case> cases = {
      {"12. ", "ol", {{"12. ", true}}},
      {"12. ", std::nullopt, {{"12. ", false}}},
      {"\xE2\x80\xA2 ", "bullet", {{"\xE2\x80\xA2 ", true}}},
      {obj, "ck-0", {{obj, true}}},
      {obj, std::nullopt, {{obj, false}}},
      {"a" + obj + "b", "img", {{"a", false}, {obj, true}, {"b", false}}},
      {"12. x", "ol", {{"12. x", false}}},
      {"\xE2\x80\xA2", "bullet", {}},
      {" ", "bullet", {}},
      {"12.", "ol", {}},
      {"12 ", "ol", {}},
      {". ", "ol", {}},
      {"5", "ol", {}},
      {"5", "ck-0", {{"5", false}}},
      {"\xE2\x80\xA2", std::nullopt, {{"\xE2\x80\xA2", false}}},
  };
  for (const Case& c : cases) {
    std::vector<NtvSeg> segs;
    std::optional<std::string_view> mk;
    if (c.marker) mk = *c.marker;
    // Every piece is pushed with "bold", so each segment must carry bold and keep size 0.0 from
    // this helper.
    tokens::push_part_segs(segs, u16(c.piece), "bold", mk);
    ASSERT_EQ(segs.size(), c.want.size()) << c.piece;
    for (size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(bkl_core::utf8::from_utf16(segs[i].text), c.want[i].first) << c.piece;
      EXPECT_EQ(segs[i].marker, c.want[i].second) << c.piece;
      EXPECT_TRUE(segs[i].style.bold);
      EXPECT_EQ(segs[i].size, 0.0);
    }
  }
}
