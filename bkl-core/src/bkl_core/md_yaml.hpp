#pragma once
// The YAML layer under the note file format: a reader that builds the document from
// libyaml's events (aliases kept as aliases, never expanded; duplicate keys refused at any
// depth; a nesting limit), the core-schema resolution of scalars, and the emitter's choice of
// scalar form. Internal to the md module.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::md::yaml {

// Hand-edited headers larger than this are refused before parsing, so a synced file cannot
// make every scan build a huge document. Headers in the writer's own form are exempt.
constexpr size_t MAX_HEADER_BYTES = 1024 * 1024;
// Deepest nesting of mappings and sequences the reader accepts.
constexpr unsigned MAX_DEPTH = 64;

// One node of a parsed document. A mapping holds its keys and values alternating in `items`,
// a sequence its elements; an alias holds nothing (it is never resolved).
struct Node {
  enum class Type { Scalar, Mapping, Sequence, Alias };
  Type type{Type::Scalar};
  std::string text{};  // a scalar's content after quoting and folding
  std::string tag{};   // resolved tag, empty when none was written
  bool plain{false};   // a scalar written without quotes or block indicator
  size_t line{0};      // where the node starts, from 1
  size_t column{0};
  std::vector<Node> items{};
};

// Parses `text` as at most one YAML document and hands its root (null for an empty stream)
// to `use`. The error text is the reader's message with its line and column.
[[nodiscard]] Status with_document(std::string_view text, const std::function<Status(const Node* root)>& use);

// What a scalar means under the core schema (tags honoured, aliases refused).
enum class Kind { Null, Bool, Int, Float, Str, Invalid };
struct Scalar {
  Kind kind{Kind::Invalid};
  std::string_view text{};  // the scalar's content after quoting and folding
};
// Resolves a node that should be a scalar; mappings, sequences and aliases are Invalid.
Scalar resolve(const Node* node);
// Core-schema resolution of an untagged plain scalar's text.
Kind resolve_plain(std::string_view text);
bool parse_bool(std::string_view text);
// Integer of the core schema (decimal with sign, 0o octal, 0x hex); none on overflow.
std::optional<int64_t> parse_int(std::string_view text);

// The text of a mapping key when it is a scalar that is not an alias.
std::optional<std::string_view> key_text(const Node* key);

// Text whose plain form reads back unchanged without asking the parser: an ASCII letter or
// digit first, then only letters, digits and "_-.+:" (no ':' last). Its core-schema kind still
// decides whether it means text.
bool obviously_plain(std::string_view v);

// Appends `value` as the value of a top-level key (after "key: ", without a final line feed):
// plain when that reads back as the same text, else single-quoted; with a line feed a literal
// block; double-quoted with escapes when nothing else can carry it.
void emit_text(std::string& out, std::string_view value);

}  // namespace bkl_core::md::yaml
