#pragma once
// The YAML layer under the note file format: a reader over libfyaml that never expands
// aliases, rejects duplicate keys and keeps its depth limit, the core-schema resolution of
// scalars, and the emitter's choice of scalar form. Internal to the md module.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/result.hpp"

struct fy_node;

namespace bkl_core::md::yaml {

// Headers larger than this are not handed to the YAML reader: its token memory grows with the
// input, and a synced file must not be able to exhaust memory at every scan.
constexpr size_t MAX_HEADER_BYTES = 64 * 1024;

// Parses `text` as exactly one YAML 1.2 document and hands its root (null for an empty stream)
// to `use` while the parser is alive. Errors are collected, never printed; the error text is
// the reader's message with its line and column.
[[nodiscard]] Status with_document(std::string_view text, const std::function<Status(fy_node* root)>& use);

// What a scalar means under the core schema (tags honoured, aliases refused).
enum class Kind { Null, Bool, Int, Float, Str, Invalid };
struct Scalar {
  Kind kind{Kind::Invalid};
  std::string_view text{};  // the scalar's content after quoting and folding
};
// Resolves a node that should be a scalar; mappings, sequences and aliases are Invalid.
Scalar resolve(fy_node* node);
// Core-schema resolution of an untagged plain scalar's text.
Kind resolve_plain(std::string_view text);
bool parse_bool(std::string_view text);
// Integer of the core schema (decimal with sign, 0o octal, 0x hex); none on overflow.
std::optional<int64_t> parse_int(std::string_view text);

// The text of a mapping key when it is a scalar that is not an alias.
std::optional<std::string_view> key_text(fy_node* key);

// Text whose plain form reads back unchanged without asking the parser: an ASCII letter or
// digit first, then only letters, digits and "_-.+:" (no ':' last). Its core-schema kind still
// decides whether it means text.
bool obviously_plain(std::string_view v);

// Appends `value` as the value of a top-level key (after "key: ", without a final line feed):
// plain when that reads back as the same text, else single-quoted; with a line feed a literal
// block; double-quoted with escapes when nothing else can carry it.
void emit_text(std::string& out, std::string_view value);

}  // namespace bkl_core::md::yaml
