/*
 * Reads a Fluent catalogue into messages and renders their patterns as text. parse normalises line
 * ends, checks UTF-8 and hands the text to Parser, a single-pass recursive-descent reader whose
 * only state is the source and the cursor pos_. Each helper advances pos_ past what it consumed,
 * and lookaheads either work on a copy of the offset or restore pos_ afterwards. Patterns are
 * first gathered as Pieces so that dedent can remove the indentation shared by continuation lines.
 * format walks the resulting Element trees through write_pattern and write_expr, which recurse
 * into select variants, and signature lists the argument names and variant keys a pattern uses.
 */
#include "bkl_ui/fluent.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include <fmt/core.h>

#include "bkl_core/utf8.hpp"

namespace bkl_ui::fluent {
namespace {

using bkl_core::Result;

// First-strong isolate (U+2068) and pop-directional isolate (U+2069), written around placeable
// values by write_pattern.
constexpr std::string_view FSI = "\u2068";
constexpr std::string_view PDI = "\u2069";

// ASCII only, so identifiers and keys that start with a non-ASCII letter are not recognised.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }

// One piece of a pattern before dedenting: text, a placeable, or the line break and
// indentation that start a continuation line.
struct Piece {
  // Indent pieces hold the line ends and leading blanks of a continuation line; dedent later cuts
  // the shared indentation from their end.
  enum class Kind { Text, Indent, Placeable } kind{Kind::Text};
  std::string text{};
  Element placeable{};
};

// Reads one normalised source. resource consumes the whole text or stops at the first error.
class Parser {
 public:
  explicit Parser(std::string source) : src_(std::move(source)) {}

  // Top level: blank lines, comments and messages at column zero. It returns at the first error,
  // so messages parsed before it are dropped.
  [[nodiscard]] Result<std::vector<Message>> resource() {
    std::vector<Message> out;
    while (!eof()) {
      char c = cur();
      if (c == '\n') {
        ++pos_;
      } else if (c == ' ') {
        // A line of blanks between entries; anything else indented here is stray text.
        skip_blank_inline();
        if (!eof() && cur() != '\n') return error("unexpected indented text");
      } else if (c == '#') {
        // One to three '#' must be followed by a blank, a line end or the end of input. "##
        // Section" is therefore a comment, while "####" or "#x" is an error.
        size_t n = 0;
        while (n < 3 && peek_at(pos_ + n) == '#') ++n;
        char after = peek_at(pos_ + n);
        if (after != ' ' && after != '\n' && after != '\0') return error("malformed comment");
        skip_to_line_end();
      } else if (c == '-') {
        return error("terms are not supported");
      } else if (is_alpha(c)) {
        auto msg = message();
        if (!msg) return std::unexpected(msg.error());
        out.push_back(std::move(*msg));
      } else {
        return error("expected a message");
      }
    }
    return out;
  }

 private:
  std::string src_;
  size_t pos_{0};

  bool eof() const { return pos_ >= src_.size(); }
  char cur() const { return eof() ? '\0' : src_[pos_]; }
  char peek_at(size_t p) const { return p < src_.size() ? src_[p] : '\0'; }

  size_t line_no() const { return size_t(std::count(src_.begin(), src_.begin() + long(pos_), '\n')) + 1; }
  std::unexpected<bkl_core::Error> error(std::string_view what) const {
    return bkl_core::fail(fmt::format("{} at line {}", what, line_no()));
  }

  void skip_to_line_end() {
    while (!eof() && cur() != '\n') ++pos_;
  }
  size_t skip_blank_inline() {
    size_t start = pos_;
    while (cur() == ' ') ++pos_;
    return pos_ - start;
  }
  // Blanks and line ends.
  void skip_blank() {
    while (cur() == ' ' || cur() == '\n') ++pos_;
  }

  // Returns empty and leaves the cursor in place when the next character is not an ASCII letter;
  // otherwise it takes letters, digits, '_' and '-'.
  std::string identifier() {
    size_t start = pos_;
    if (!is_alpha(cur())) return {};
    while (is_ident_char(cur())) ++pos_;
    return src_.substr(start, pos_ - start);
  }

  // resource calls this only at a letter, so the id is never empty. The value may start on the
  // same line or on an indented line below it.
  [[nodiscard]] Result<Message> message() {
    Message msg;
    msg.id = identifier();
    skip_blank_inline();
    if (cur() != '=') return error(fmt::format("expected \"=\" after \"{}\"", msg.id));
    ++pos_;
    auto value = maybe_pattern();
    if (!value) return std::unexpected(value.error());
    if (value->empty()) return error(fmt::format("message \"{}\" has no value", msg.id));
    msg.value = std::move(*value);
    // An attribute line would follow here; we have none and refuse them.
    size_t save = pos_;
    while (cur() == '\n' || cur() == ' ') ++pos_;
    // The lookahead skips blank lines and indentation, and only a leading '.' is an error. pos_ is
    // restored so resource sees the next entry.
    if (cur() == '.') return error("attributes are not supported");
    pos_ = save;
    return msg;
  }

  // Offset past a run of blank lines starting at `p` (which is at a line end); `p` itself when
  // the next line is not blank.
  size_t peek_blank_block(size_t p, std::string& blank) const {
    // Each blank line adds one '\n' to `blank`, counting the line end at `p` itself. From "\n\n
    // x" at offset 0, `blank` becomes two line ends and the result is 2, the start of the "  x"
    // line.
    while (true) {
      size_t line_start = p;
      while (peek_at(p) == ' ') ++p;
      if (peek_at(p) == '\n') {
        blank += '\n';
        ++p;
        continue;
      }
      // Trailing blanks at the end of input return the end offset, which callers treat as no
      // continuation.
      if (p >= src_.size()) return p;
      return line_start;
    }
  }

  // Whether the line at `p` continues a pattern: an indented line that does not start with a
  // character that opens variants, attributes or closes a placeable, or any line starting
  // with a placeable.
  bool is_value_continuation(size_t p) const {
    size_t q = p;
    while (peek_at(q) == ' ') ++q;
    char c = peek_at(q);
    // A placeable continues the pattern even without indentation.
    if (c == '{') return true;
    // An unindented line of other text starts a new entry.
    if (q == p) return false;
    return c != '\0' && c != '\n' && c != '}' && c != '.' && c != '[' && c != '*';
  }

  // A pattern on the same line as its "=" or "]", or starting on the next indented line; an
  // empty result when there is none.
  [[nodiscard]] Result<Pattern> maybe_pattern() {
    // Looks past blanks without moving pos_; any text left on this line gives an inline pattern.
    size_t p = pos_;
    while (peek_at(p) == ' ') ++p;
    if (p < src_.size() && peek_at(p) != '\n') {
      pos_ = p;
      return pattern(false);
    }
    // End of input right after "=" or "]" means no value, and the caller reports it.
    if (peek_at(p) != '\n') return Pattern{};
    std::string blank;
    size_t q = peek_blank_block(p, blank);
    // Otherwise the value starts on the first non-blank line below, if that line is a
    // continuation. When there is none, pos_ stays before the line end.
    if (q < src_.size() && is_value_continuation(q)) {
      pos_ = q;
      return pattern(true);
    }
    return Pattern{};
  }

  // When `block` is set, the first line is itself indented and its indent counts toward `common`.
  // For an inline start, its leading blanks were already skipped, so only continuation lines set
  // `common`.
  [[nodiscard]] Result<Pattern> pattern(bool block) {
    std::vector<Piece> pieces;
    size_t common = std::numeric_limits<size_t>::max();
    if (block) {
      size_t indent = skip_blank_inline();
      pieces.push_back(Piece{Piece::Kind::Indent, std::string(indent, ' '), {}});
      common = indent;
    }
    // Ends at the end of input, or at a line end whose next non-blank line is not a continuation;
    // pos_ is then left on that line end.
    while (!eof()) {
      char c = cur();
      if (c == '\n') {
        std::string blank;
        size_t q = peek_blank_block(pos_, blank);
        if (q < src_.size() && is_value_continuation(q)) {
          pos_ = q;
          size_t indent = skip_blank_inline();
          common = std::min(common, indent);
          // The blank lines kept in front of the indent preserve paragraph breaks inside a
          // multi-line value.
          pieces.push_back(Piece{Piece::Kind::Indent, blank + std::string(indent, ' '), {}});
          continue;
        }
        break;
      }
      if (c == '{') {
        auto el = placeable();
        if (!el) return std::unexpected(el.error());
        pieces.push_back(Piece{Piece::Kind::Placeable, {}, std::move(*el)});
        continue;
      }
      // This '}' was not opened in this pattern, because placeable consumes its own closing brace.
      if (c == '}') return error("unbalanced \"}\"");
      // Plain text runs up to the next line end or brace, so braces never become part of text.
      size_t start = pos_;
      while (!eof() && cur() != '\n' && cur() != '{' && cur() != '}') ++pos_;
      pieces.push_back(Piece{Piece::Kind::Text, src_.substr(start, pos_ - start), {}});
    }
    return dedent(std::move(pieces), common);
  }

  // Cuts `common` characters from the end of each Indent piece, which are its blanks. With common
  // 4, "\n    " becomes "\n", so "key = Hello" above a "    world" line yields the single text
  // "Hello\nworld". Adjacent text pieces are merged into one element.
  static Pattern dedent(std::vector<Piece> pieces, size_t common) {
    Pattern out;
    for (auto& p : pieces) {
      if (p.kind == Piece::Kind::Placeable) {
        out.push_back(std::move(p.placeable));
        continue;
      }
      if (p.kind == Piece::Kind::Indent) {
        // Indentation beyond `common` stays in the text. A first-line indent of exactly `common`
        // leaves nothing and is skipped.
        size_t keep = p.text.size() - std::min(p.text.size(), common);
        p.text.resize(keep);
        if (p.text.empty()) continue;
      }
      if (!out.empty() && out.back().kind == Element::Kind::Text) {
        out.back().value += p.text;
        continue;
      }
      out.push_back(Element{Element::Kind::Text, std::move(p.text), {}});
    }
    // Trailing blanks and line ends are dropped from the last text, and that element is removed if
    // nothing is left.
    if (!out.empty() && out.back().kind == Element::Kind::Text) {
      auto& v = out.back().value;
      while (!v.empty() && (v.back() == ' ' || v.back() == '\n')) v.pop_back();
      if (v.empty()) out.pop_back();
    }
    return out;
  }

  // Entered at '{'. Blanks and line ends are allowed around the expression. Without "->" the
  // expression itself is returned. With "->" the variants follow, one per line, and the closing
  // '}' must come after the line end of the last one.
  [[nodiscard]] Result<Element> placeable() {
    ++pos_;  // '{'
    skip_blank();
    auto sel = inline_expression();
    if (!sel) return std::unexpected(sel.error());
    skip_blank();
    if (cur() == '-' && peek_at(pos_ + 1) == '>') {
      pos_ += 2;
      skip_blank_inline();
      if (cur() != '\n') return error("expected a line end after \"->\"");
      auto select = std::make_shared<SelectExpr>();
      select->selector = std::move(*sel);
      skip_blank();
      bool has_default = false;
      // Variant keys must start with a letter, so a numeric key such as [1] fails below as a
      // missing identifier.
      while (cur() == '[' || (cur() == '*' && peek_at(pos_ + 1) == '[')) {
        Variant v;
        if (cur() == '*') {
          // A second '*' variant is rejected here; having none is rejected after the loop.
          if (has_default) return error("more than one default variant");
          v.is_default = has_default = true;
          ++pos_;
        }
        ++pos_;  // '['
        skip_blank();
        v.key = identifier();
        if (v.key.empty()) return error("expected an identifier as variant key");
        skip_blank();
        if (cur() != ']') return error("expected \"]\"");
        ++pos_;
        auto value = maybe_pattern();
        if (!value) return std::unexpected(value.error());
        if (value->empty()) return error("variant without a value");
        v.pattern = std::move(*value);
        select->variants.push_back(std::move(v));
        // The variant's pattern stops only at a line end or the end of input. Anything else here
        // is text that does not belong to the value.
        if (cur() != '\n') return error("expected a line end after a variant");
        skip_blank();
      }
      if (select->variants.empty()) return error("select expression without variants");
      if (!has_default) return error("select expression without a default variant");
      if (cur() != '}') return error("expected \"}\"");
      ++pos_;
      return Element{Element::Kind::Select, {}, std::move(select)};
    }
    if (cur() != '}') return error("expected \"}\"");
    ++pos_;
    return std::move(*sel);
  }

  // Accepts only argument references and string literals. Every other start of an expression
  // produces an error that names what is refused.
  [[nodiscard]] Result<Element> inline_expression() {
    char c = cur();
    if (c == '$') {
      ++pos_;
      std::string name = identifier();
      if (name.empty()) return error("expected an argument name after \"$\"");
      return Element{Element::Kind::Var, std::move(name), {}};
    }
    if (c == '"') {
      ++pos_;
      std::string value;
      while (true) {
        char d = cur();
        // A literal cannot span lines. A backslash at the end of input reaches the unknown-escape
        // error below.
        if (eof() || d == '\n') return error("unterminated string literal");
        ++pos_;
        if (d == '"') break;
        if (d != '\\') {
          value += d;
          continue;
        }
        char e = cur();
        ++pos_;
        if (e == '"' || e == '\\') {
          value += e;
        } else if (e == 'u' || e == 'U') {
          size_t n = e == 'u' ? 4 : 6;
          if (pos_ + n > src_.size()) return error("bad unicode escape");
          char32_t cp = 0;
          for (size_t i = 0; i < n; ++i) {
            char h = src_[pos_ + i];
            int d4 = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (d4 < 0) return error("bad unicode escape");
            cp = cp * 16 + char32_t(d4);
          }
          pos_ += n;
          // Values above U+10FFFF and surrogates are not encodable scalar values, so they become
          // U+FFFD.
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
          bkl_core::utf8::append(value, cp);
        } else {
          return error("unknown escape in string literal");
        }
      }
      return Element{Element::Kind::Literal, std::move(value), {}};
    }
    if (c == '{') return error("nested placeables are not supported");
    if (c == '-' || is_digit(c)) return error("numbers and terms are not supported");
    if (is_alpha(c)) return error("message references and functions are not supported");
    return error("expected an expression");
  }
};

// Declared ahead because write_expr and write_pattern call each other through select variants.
void write_pattern(std::string& out, const Pattern& pattern, const Args* args);

void write_expr(std::string& out, const Element& el, const Args* args) {
  switch (el.kind) {
    case Element::Kind::Text:
    case Element::Kind::Literal:
      out += el.value;
      return;
    // With no `args`, or when the name is absent from them, the reference is written back as
    // "{$name}".
    case Element::Kind::Var: {
      if (args) {
        if (auto it = args->find(el.value); it != args->end()) {
          out += it->second;
          return;
        }
      }
      out += "{$";
      out += el.value;
      out += '}';
      return;
    }
    case Element::Kind::Select: {
      const SelectExpr& s = *el.select;
      const std::string* value = nullptr;
      // A literal selector matches as written. An argument selector needs its value in `args`;
      // without it, only the default variant can apply.
      if (s.selector.kind == Element::Kind::Literal) {
        value = &s.selector.value;
      } else if (args) {
        if (auto it = args->find(s.selector.value); it != args->end()) value = &it->second;
      }
      if (value) {
        for (const auto& v : s.variants) {
          if (v.key == *value) return write_pattern(out, v.pattern, args);
        }
        // A count picks its plural form: "one" for 1, "other" for any other number.
        if (!value->empty() && std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
          const std::string_view form = *value == "1" ? "one" : "other";
          for (const auto& v : s.variants) {
            if (v.key == form) return write_pattern(out, v.pattern, args);
          }
        }
      }
      // The parser refuses selects without a default, so nothing is written only for expressions
      // built some other way.
      for (const auto& v : s.variants) {
        if (v.is_default) return write_pattern(out, v.pattern, args);
      }
      return;
    }
  }
}

// Text elements are never isolated, and neither is the sole element of a pattern. So "{ $n }"
// gives just the value, while "{ $n } items" gives U+2068, the value, U+2069 and then " items".
void write_pattern(std::string& out, const Pattern& pattern, const Args* args) {
  const bool several = pattern.size() > 1;
  for (const auto& el : pattern) {
    if (el.kind == Element::Kind::Text) {
      out += el.value;
      continue;
    }
    const bool isolate = several && el.kind != Element::Kind::Literal;
    if (isolate) out += FSI;
    write_expr(out, el, args);
    if (isolate) out += PDI;
  }
}

// Appends "$name" for each argument, "$name->" for each selector and "[key]" or "*[key]" for each
// variant, recursing into variant patterns. Duplicates are left for signature to remove.
void collect_signature(const Pattern& pattern, std::vector<std::string>& out) {
  for (const auto& el : pattern) {
    if (el.kind == Element::Kind::Var) out.push_back("$" + el.value);
    if (el.kind == Element::Kind::Select) {
      const auto& s = *el.select;
      out.push_back("$" + s.selector.value + "->");
      for (const auto& v : s.variants) {
        out.push_back(std::string(v.is_default ? "*[" : "[") + v.key + "]");
        collect_signature(v.pattern, out);
      }
    }
  }
}

}  // namespace

Result<std::vector<Message>> parse(std::string_view source) {
  // Line ends are normalised first, so every rule below sees "\n" only.
  std::string text;
  text.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays and ends up inside text.
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i];
  }
  if (!bkl_core::utf8::is_valid(text)) return bkl_core::fail("catalogue is not valid UTF-8");
  return Parser(std::move(text)).resource();
}

std::string format(const Pattern& pattern, const Args* args) {
  // A lone text needs no isolation and is returned as is. An empty pattern gives an empty string.
  if (pattern.size() == 1 && pattern[0].kind == Element::Kind::Text) return pattern[0].value;
  std::string out;
  write_pattern(out, pattern, args);
  return out;
}

std::vector<std::string> signature(const Pattern& pattern) {
  std::vector<std::string> out;
  collect_signature(pattern, out);
  // Sorted and de-duplicated, so two patterns that use the same names and keys compare equal,
  // whatever their order or repetition.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace bkl_ui::fluent
