/*
 * Tests the JSON reader and writers. Parse errors must name a line and a character column, and
 * typed accessors on parsed nodes report the value's position when its type or range does not fit.
 * The compact and pretty writers must match exact strings, and their output must read back equal.
 * Object members keep the order they were written in.
 */
#include <gtest/gtest.h>

#include "bkl_core/json.hpp"

using namespace bkl_core;
using json::Json;

namespace {
// Returns the error text of a parse that must fail. A parse that succeeds records a test failure
// and yields an empty string.
std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string{} : r.error().text;
}
}  // namespace

TEST(Json, AcceptsWellFormedDocumentsKeepingMemberOrder) {
  auto doc = json::parse(" {\"z\":1, \"a\":[true,false,null,-2,1.5e2,\"\\u00e9\\ud83d\\ude00\\n\"], \"m\":{}}\r\n");
  ASSERT_TRUE(doc) << doc.error().text;
  ASSERT_EQ(doc->value.size(), 3u);
  // Members keep their written order, so z comes first even though a sorts before it.
  EXPECT_EQ(doc->value.begin().key(), "z");
  const Json& a = doc->value["a"];
  EXPECT_EQ(a[3].get<int64_t>(), -2);
  EXPECT_DOUBLE_EQ(a[4].get<double>(), 150.0);
  EXPECT_EQ(a[5].get<std::string>(), "é😀\n");
}

// Each row is a malformed text and the message it must produce, position included: syntax
// errors, duplicate keys at the top and nested, trailing text, empty input, bad escapes and
// numbers, raw control characters, and nesting beyond the reader's depth limit.
TEST(Json, RejectsMalformedTextWithLineAndColumn) {
  struct Row {
    std::string text;
    std::string message;
  };
  // Lines and columns start at 1 and point at the offending token: in "{}{}" column 3 is the
  // second brace, and a duplicate key is reported at its opening quote. Range errors point at the
  // start of the number, as with 1e999 at column 1. Two hundred brackets fail at column 129, so
  // 128 levels of nesting are allowed.
  const Row rows[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   \n  ", "EOF while parsing a value at line 2 column 3"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"a\":1,\n \"a\":2}", "duplicate field `a` at line 2 column 2"},
      {"{\"fired\":{\"x\":1,\"x\":2}}", "duplicate field `x` at line 1 column 17"},
      {"[{\"k\":1},{\"k\":1,\"k\":2}]", "duplicate field `k` at line 1 column 17"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"{\"a\":tru}", "expected value at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 1"},
      {"\"\xC3\xA9\" \xFF", "invalid UTF-8 at line 1 column 5"},
      {std::string(200, '['), "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_error(r.text), r.message) << r.text;
}

TEST(Json, ColumnsCountCharactersNotBytes) {
  // Counting characters, the second key's quote is at column 9. Counting bytes, each of the two
  // CJK characters would add two more.
  EXPECT_EQ(parse_error("{\"名字\":1,\"名字\":2}"), "duplicate field `名字` at line 1 column 9");
}

TEST(Json, TypedAccessorsReportTheValuePosition) {
  auto doc = json::parse("{\n  \"noshare\": \"yes\",\n  \"size\": -3,\n  \"frac\": 1.5,\n  \"alpha\": 1\n}");
  ASSERT_TRUE(doc);
  auto root = doc->root();
  auto noshare = root.get("noshare")->as_bool();
  ASSERT_FALSE(noshare);
  EXPECT_EQ(noshare.error().text, "invalid type: string \"yes\", expected a boolean at line 2 column 14");
  auto size = root.get("size")->as_u64();
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().text, "invalid value: integer `-3`, expected u64 at line 3 column 11");
  auto frac = root.get("frac")->as_u64();
  ASSERT_FALSE(frac);
  EXPECT_EQ(frac.error().text, "invalid type: floating point `1.5`, expected u64 at line 4 column 11");
  // Integers are accepted where a floating-point number is expected.
  EXPECT_EQ(root.get("alpha")->as_f32().value(), 1.0f);
  auto missing = root.get("sha256");
  ASSERT_FALSE(missing);
  // A missing member is reported at the position of the object that lacks it.
  EXPECT_EQ(missing.error().text, "missing field `sha256` at line 1 column 1");
  // Unlike get, find succeeds on an absent key and returns an empty optional.
  EXPECT_FALSE(root.find("nope").value().has_value());
  auto not_object = root.get("size")->get("x");
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().text, "invalid type: integer `-3`, expected a map at line 3 column 11");
}

TEST(Json, NestedNodesFollowMembersAndItems) {
  auto doc = json::parse("[{\"id\":\"a\",\"z\":4294967296},\n {\"id\":\"b\",\"z\":7}]");
  ASSERT_TRUE(doc);
  auto items = doc->root().items().value();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].get("id")->as_string().value(), "b");
  EXPECT_EQ(items[1].get("z")->where(), (json::Pos{2, 16}));
  EXPECT_EQ(items[1].get("z")->as_u32().value(), 7u);
  auto big = items[0].get("z")->as_u32();
  ASSERT_FALSE(big);
  // 4294967296 is 2^32, one past the largest u32; the same value reads as an i64 below.
  EXPECT_EQ(big.error().text, "invalid value: integer `4294967296`, expected u32 at line 1 column 16");
  auto members = items[0].members().value();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key, "id");
  EXPECT_EQ(members[1].node().as_i64().value(), 4294967296);
}

TEST(Json, WritersMatchTheFileLayouts) {
  Json settings = Json::object();
  // f32 values are written as the shortest text that reads back to the same float, so 0.97f gives
  // 0.97.
  settings["sticky_unfocused_alpha"] = json::f32(0.97f);
  settings["one"] = json::f32(1.0f);
  settings["flag"] = false;
  settings["lang"] = nullptr;
  settings["list"] = Json::array();
  settings["paths"] = Json::array({"/a", "/b"});
  // Whole floats keep a .0, empty arrays stay on one line, and each level of nesting indents two
  // spaces.
  EXPECT_EQ(json::dump_pretty(settings).value(),
            "{\n  \"sticky_unfocused_alpha\": 0.97,\n  \"one\": 1.0,\n  \"flag\": false,\n  \"lang\": null,\n"
            "  \"list\": [],\n  \"paths\": [\n    \"/a\",\n    \"/b\"\n  ]\n}");
  Json fired = {{"fired", Json::object()}};
  EXPECT_EQ(json::dump_compact(fired).value(), "{\"fired\":{}}");
  // An integer is written without a fraction even when floats stand beside it.
  EXPECT_EQ(json::dump_compact(Json::array({json::f32(0.1f), json::f32(123.25f), -5})).value(), "[0.1,123.25,-5]");
}

TEST(Json, WriterRefusesInvalidUtf8) {
  Json j = {{"vault", std::string("/home/\xFF")}};
  auto r = json::dump_pretty(j);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("invalid UTF-8"), std::string::npos) << r.error().text;
}

TEST(Json, WrittenTextReadsBackEqual) {
  // -9007199254740993 is one past -2^53, where a double would lose it, and 18446744073709551615 is
  // the largest u64. Both must come back exact, as must the tab, the quotes and the raw control
  // byte in the string.
  Json j = {{"s", "tab\there \"q\" \x01 é"}, {"n", -9007199254740993LL}, {"u", 18446744073709551615ULL},
            {"f", json::f32(0.3f)}};
  auto text = json::dump_compact(j).value();
  auto back = json::parse(text);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(back->value, j);
}
