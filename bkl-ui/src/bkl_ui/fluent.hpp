#pragma once
// A reader and formatter for the part of the Fluent message format our catalogues use:
// messages with single- or multi-line patterns, `{ $var }` arguments, string literals and
// selectors on an argument. Terms, attributes, message references, functions and number
// keys are refused, so a catalogue that needs them fails loudly instead of formatting wrong.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_ui::fluent {

struct SelectExpr;

struct Element {
  enum class Kind { Text, Var, Literal, Select } kind{Kind::Text};
  std::string value{};                      // the text, the argument name or the literal's value
  std::shared_ptr<const SelectExpr> select{};  // for Kind::Select
};

using Pattern = std::vector<Element>;

struct Variant {
  std::string key{};
  Pattern pattern{};
  bool is_default{false};
};

struct SelectExpr {
  Element selector{};  // Kind::Var or Kind::Literal
  std::vector<Variant> variants{};
};

struct Message {
  std::string id{};
  Pattern value{};
};

// Messages in file order. Errors carry the line number of the offending text.
[[nodiscard]] bkl_core::Result<std::vector<Message>> parse(std::string_view source);

// Argument values are always texts here.
using Args = std::map<std::string, std::string, std::less<>>;

// Formats as Fluent's reference runtime does with isolation on: the value of a placeable is
// wrapped in U+2068 ... U+2069 when its pattern has more than one element and it is not a
// string literal. A missing argument is written as "{$name}".
std::string format(const Pattern& pattern, const Args* args);

// The argument names and selector keys a pattern uses, for comparing catalogues.
std::vector<std::string> signature(const Pattern& pattern);

}  // namespace bkl_ui::fluent
