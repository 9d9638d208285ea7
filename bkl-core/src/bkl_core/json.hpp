#pragma once
// The strict JSON layer over nlohmann-json that every state file of the store uses.
//
// Reading: `parse` accepts exactly one JSON value surrounded by optional white space. A
// duplicate key at any depth, text after the value and every syntax error fail with a text
// ending in "at line L column C" (1-based; columns count characters). The parsed tree keeps
// each value's position, so the typed accessors of `Node` report a wrong type or a missing
// required key at the value they looked at.
//
// Writing: `dump_pretty` (two-space indentation, one key per line) and `dump_compact` (no
// white space), both without a final line feed. A 32-bit float is stored through `f32` so
// that it prints as its shortest round-trip form (0.97f as 0.97, 1.0f as 1.0).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bkl_core/result.hpp"

namespace bkl_core::json {

using Json = nlohmann::ordered_json;

struct Pos {
  std::size_t line{1};
  std::size_t column{1};
  bool operator==(const Pos&) const = default;
};

// Positions of a parsed tree: `items` follows the members of an object or the elements of an
// array in their order.
struct PosTree {
  Pos pos{};
  std::vector<PosTree> items{};
};

struct Node;

// One member of an object, in file order.
struct Member {
  std::string_view key;
  const Json* value{nullptr};
  const PosTree* pos{nullptr};
  Node node() const;
};

// A read-only view of one parsed value with its position. Valid while its `Doc` lives.
struct Node {
  const Json* value{nullptr};
  const PosTree* pos{nullptr};

  Pos where() const { return pos->pos; }
  // "{what} at line L column C", placed at this value.
  Error error_here(std::string_view what) const;

  bool is_null() const { return value->is_null(); }
  [[nodiscard]] Result<bool> as_bool() const;
  [[nodiscard]] Result<std::string> as_string() const;
  // Integers must be whole numbers in range; a fraction or a negative unsigned is a type error.
  [[nodiscard]] Result<std::int64_t> as_i64() const;
  [[nodiscard]] Result<std::uint64_t> as_u64() const;
  [[nodiscard]] Result<std::uint32_t> as_u32() const;
  // Integers are accepted and converted.
  [[nodiscard]] Result<float> as_f32() const;
  // Fails unless this is an array / an object.
  [[nodiscard]] Result<std::vector<Node>> items() const;
  [[nodiscard]] Result<std::vector<Member>> members() const;
  // Object access: `get` requires the key ("missing field `k`" at the object), `find` returns
  // nothing when the key is absent. Both fail when this is not an object.
  [[nodiscard]] Result<Node> get(std::string_view key) const;
  [[nodiscard]] Result<std::optional<Node>> find(std::string_view key) const;
};

struct Doc {
  Json value{};
  PosTree pos{};
  // Node of the top value. Re-take it after moving the Doc.
  Node root() const { return Node{&value, &pos}; }
};

// Parses one whole text strictly (see above). Nesting deeper than 128 levels is an error.
[[nodiscard]] Result<Doc> parse(std::string_view text);

// Writers. They fail only on strings that are not valid UTF-8.
[[nodiscard]] Result<std::string> dump_pretty(const Json& value);
[[nodiscard]] Result<std::string> dump_compact(const Json& value);

// A 32-bit float as a JSON number that prints as the float's shortest round-trip text.
Json f32(float v);

}  // namespace bkl_core::json
