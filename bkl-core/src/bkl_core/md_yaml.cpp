/*
 * Reads a YAML text into a small Node tree by driving libyaml's event parser, and writes single
 * text values in a form that reads back unchanged. build turns events into nested Nodes, refusing
 * a second document, nesting past MAX_DEPTH and repeated keys; with_document lends the finished
 * tree to a callback. resolve and resolve_plain give scalars their YAML 1.2 core-schema kind from
 * tag, style and text, and parse_int and parse_bool convert that text. emit_text picks among
 * plain, single-quoted, literal-block and double-quoted forms, running candidates through the
 * reader itself with reads_back before taking them.
 */
#include "md_yaml.hpp"

#include <fmt/core.h>
#include <yaml.h>

#include <unordered_set>
#include <vector>

#include "utf8.hpp"

namespace bkl_core::md::yaml {

namespace {

bool all_of(std::string_view s, size_t from, bool (*pred)(char)) {
  for (size_t i = from; i < s.size(); ++i) {
    if (!pred(s[i])) return false;
  }
  return true;
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Core-schema integers: "0o17", "0x1F", or decimal digits with an optional sign, as in "+12"; a
// sign before a prefix, as in "-0x1", makes no integer.
bool is_core_int(std::string_view t) {
  if (t.size() > 2 && t[0] == '0' && t[1] == 'o') return all_of(t, 2, is_oct);
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x') return all_of(t, 2, is_hex);
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  return t.size() > i && all_of(t, i, is_dec);
}

// Also matches every signed decimal integer; resolve_plain tests integers first, so "12" is Int
// while "1.", ".5" and "1e3" are Float.
bool is_core_float(std::string_view t) {
  if (t == ".nan" || t == ".NaN" || t == ".NAN") return true;
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  std::string_view r = t.substr(i);
  if (r == ".inf" || r == ".Inf" || r == ".INF") return true;
  // [0-9]+ ( . [0-9]* )?  |  . [0-9]+   then an optional exponent.
  size_t k = 0, int_digits = 0, frac_digits = 0;
  while (k < r.size() && is_dec(r[k])) ++k, ++int_digits;
  if (k < r.size() && r[k] == '.') {
    ++k;
    while (k < r.size() && is_dec(r[k])) ++k, ++frac_digits;
  }
  // A lone "." or sign has no digits and is text.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (k < r.size() && (r[k] == 'e' || r[k] == 'E')) {
    ++k;
    if (k < r.size() && (r[k] == '-' || r[k] == '+')) ++k;
    size_t e = k;
    while (k < r.size() && is_dec(r[k])) ++k;
    if (k == e) return false;
  }
  return k == r.size();
}

constexpr std::string_view CORE = "tag:yaml.org,2002:";

}  // namespace

namespace {

struct ParserGuard {
  yaml_parser_t* p;
  // Frees the parser on every return from build, error returns included.
  ~ParserGuard() { yaml_parser_delete(p); }
};
struct EventGuard {
  yaml_event_t* e;
  ~EventGuard() { yaml_event_delete(e); }
};

std::string reader_error(const yaml_parser_t& p) {
  const char* what = p.problem ? p.problem : "invalid YAML";
  // libyaml's marks count from zero; the messages count from one.
  return fmt::format("{} at line {} column {}", what, p.problem_mark.line + 1, p.problem_mark.column + 1);
}

// A text that is equal for two keys exactly when the reader takes them as the same key.
void key_repr(const Node& n, std::string& out) {
  // A kind and a length go before each text, so "1" (an integer) and '1' (a text) are different
  // keys, and the texts of concatenated children cannot run together.
  switch (n.type) {
    case Node::Type::Scalar: {
      Scalar s = resolve(&n);
      out += fmt::format("s{}:{}:", static_cast<int>(s.kind), s.text.size());
      out += s.text;
      return;
    }
    // Aliases compare by anchor name, not by the node they refer to.
    case Node::Type::Alias:
      out += fmt::format("a{}:", n.text.size());
      out += n.text;
      return;
    case Node::Type::Mapping:
    case Node::Type::Sequence:
      out += n.type == Node::Type::Mapping ? "{" : "[";
      for (const Node& c : n.items) key_repr(c, out);
      out += n.type == Node::Type::Mapping ? "}" : "]";
      return;
  }
}

Status check_unique_keys(const Node& map) {
  std::unordered_set<std::string> seen;
  // Items alternate key and value, so the even indices are the keys.
  for (size_t i = 0; i < map.items.size(); i += 2) {
    std::string repr;
    key_repr(map.items[i], repr);
    if (!seen.insert(std::move(repr)).second) {
      return fail(fmt::format("duplicate key at line {} column {}", map.items[i].line, map.items[i].column));
    }
  }
  return ok();
}

std::string_view str_of(const yaml_char_t* s) {
  // libyaml leaves tag and anchor pointers null when absent; these become an empty view.
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view{};
}

// Builds the document tree from the parser's events. The open collections are kept as
// pointers: only the innermost one grows, so none of them moves while it is open.
Status build(std::string_view text, std::optional<Node>& root) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return fail("YAML reader could not be created");
  ParserGuard pg{&parser};
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The input is read as UTF-8 whatever its first bytes suggest.
  yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
  std::vector<Node*> open;
  unsigned documents = 0;
  // Attaches a node to the innermost open collection, or makes it the root when none is open, and
  // returns where it now lives.
  auto add = [&](Node&& n) -> Node* {
    if (open.empty()) {
      root = std::move(n);
      return &*root;
    }
    open.back()->items.push_back(std::move(n));
    return &open.back()->items.back();
  };
  for (;;) {
    yaml_event_t ev;
    // A failed parse fills no event, so the guard that frees it is made only after success.
    if (!yaml_parser_parse(&parser, &ev)) return fail(reader_error(parser));
    EventGuard eg{&ev};
    Node n;
    // Every node records its position, counted from one, for the duplicate-key message.
    n.line = ev.start_mark.line + 1;
    n.column = ev.start_mark.column + 1;
    switch (ev.type) {
      case YAML_STREAM_END_EVENT:
        return ok();
      case YAML_DOCUMENT_START_EVENT:
        // Counted so that "a\n---\nb" fails instead of the second document replacing the root.
        if (++documents > 1) return fail("more than one YAML document");
        break;
      case YAML_SCALAR_EVENT:
        n.text.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        n.tag = str_of(ev.data.scalar.tag);
        // Style is kept because only plain scalars are resolved from their text; quoted ones are
        // text.
        n.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        add(std::move(n));
        break;
      case YAML_ALIAS_EVENT:
        n.type = Node::Type::Alias;
        n.text = str_of(ev.data.alias.anchor);
        add(std::move(n));
        break;
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT:
        // Checked before the collection is added, so the stack of open collections never grows
        // past MAX_DEPTH.
        if (open.size() >= MAX_DEPTH) {
          return fail(fmt::format("nesting deeper than {} at line {} column {}", MAX_DEPTH, n.line, n.column));
        }
        if (ev.type == YAML_MAPPING_START_EVENT) {
          n.type = Node::Type::Mapping;
          n.tag = str_of(ev.data.mapping_start.tag);
        } else {
          n.type = Node::Type::Sequence;
          n.tag = str_of(ev.data.sequence_start.tag);
        }
        open.push_back(add(std::move(n)));
        break;
      case YAML_MAPPING_END_EVENT:
        // Keys are compared once the mapping is complete, before it leaves the stack.
        BKL_TRYV(check_unique_keys(*open.back()));
        open.pop_back();
        break;
      case YAML_SEQUENCE_END_EVENT:
        open.pop_back();
        break;
      // Stream start, document end and the other events add nothing to the tree.
      default:
        break;
    }
  }
}

}  // namespace

Status with_document(std::string_view text, const std::function<Status(const Node*)>& use) {
  std::optional<Node> root;
  BKL_TRYV(build(text, root));
  // The tree is local to this call, so use must not keep pointers into it; root is null for a text
  // with no node.
  return use(root ? &*root : nullptr);
}

Kind resolve_plain(std::string_view t) {
  // An empty plain scalar is null, so "k:" reads as a null value.
  if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") return Kind::Null;
  if (t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE") return Kind::Bool;
  if (is_core_int(t)) return Kind::Int;
  if (is_core_float(t)) return Kind::Float;
  return Kind::Str;
}

// Callers check first that the kind is Bool, so any other text here is a false spelling.
bool parse_bool(std::string_view t) { return t == "true" || t == "True" || t == "TRUE"; }

std::optional<int64_t> parse_int(std::string_view t) {
  if (!is_core_int(t)) return std::nullopt;
  unsigned base = 10;
  bool neg = false;
  // Prefixed forms carry no sign, since is_core_int allows none before a prefix.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'o' || t[1] == 'x')) {
    base = t[1] == 'o' ? 8 : 16;
    t.remove_prefix(2);
  } else if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  // Accumulate the magnitude, which may reach 2^63 for the most negative value.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (char c : t) {
    // (c | 0x20) lowercases A to F, so either case gives 10 to 15.
    unsigned d = is_dec(c) ? static_cast<unsigned>(c - '0')
                           : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    // Equivalent to v * base + d <= limit, tested without overflowing: "9223372036854775808"
    // fails, while its negative gives INT64_MIN.
    if (v > (limit - d) / base) return std::nullopt;
    v = v * base + d;
  }
  // 2^63 has no positive int64 to negate, so that magnitude maps straight to INT64_MIN.
  if (neg) return v == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

Scalar resolve(const Node* node) {
  // A missing node reads as null, like an absent value.
  if (!node) return {Kind::Null, {}};
  if (node->type != Node::Type::Scalar) return {};
  std::string_view text = node->text;
  std::string_view tag = node->tag;
  if (tag.empty()) return {node->plain ? resolve_plain(text) : Kind::Str, text};
  // The non-specific tag "!" forces text, as in "! 12".
  if (tag == "!") return {Kind::Str, text};
  // Any tag outside the core set gives Invalid, which the header readers reject.
  if (!tag.starts_with(CORE)) return {Kind::Invalid, text};
  std::string_view name = tag.substr(CORE.size());
  if (name == "str") return {Kind::Str, text};
  // An explicit core tag requires the text to have that form.
  Kind as_plain = resolve_plain(text);
  if (name == "null" && as_plain == Kind::Null) return {Kind::Null, text};
  if (name == "bool" && as_plain == Kind::Bool) return {Kind::Bool, text};
  if (name == "int" && as_plain == Kind::Int) return {Kind::Int, text};
  // Every integer text is also a valid float, so "!!float 3" passes.
  if (name == "float" && (as_plain == Kind::Float || as_plain == Kind::Int)) return {Kind::Float, text};
  return {Kind::Invalid, text};
}

std::optional<std::string_view> key_text(const Node* key) {
  // A non-scalar key gives nothing and callers skip it; a tag on the key is not looked at here.
  if (!key || key->type != Node::Type::Scalar) return std::nullopt;
  return std::string_view(key->text);
}

// ---- emitter ----

namespace {

// YAML's printable set, minus the characters a reader may take as line breaks or a byte-order
// mark; anything else goes into a double-quoted scalar as an escape.
bool is_safe_char(char32_t c) {
  if (c == '\t') return true;
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;  // C1 controls, NEL among them
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// Expects valid UTF-8; a line feed passes only with allow_lf, which the literal block needs.
bool all_safe(std::string_view v, bool allow_lf) {
  for (size_t i = 0; i < v.size();) {
    unsigned char b = static_cast<unsigned char>(v[i]);
    if (b < 0x80) {
      if (!(b == '\n' ? allow_lf : is_safe_char(b))) return false;
      ++i;
      continue;
    }
    if (!is_safe_char(utf8::next(v, i))) return false;
  }
  return true;
}

// True when "k: <form>" reads back as a text scalar equal to `value`.
bool reads_back(std::string_view form, std::string_view value) {
  std::string doc = "k: ";
  doc += form;
  doc += '\n';
  bool same = false;
  // A parse error leaves same false, as does a value that is null, not text, or followed by
  // further pairs.
  auto st = with_document(doc, [&](const Node* root) -> Status {
    if (!root || root->type != Node::Type::Mapping || root->items.size() != 2) return ok();
    Scalar s = resolve(&root->items[1]);
    same = s.kind == Kind::Str && s.text == value;
    return ok();
  });
  return st && same;
}

// Single quotes escape only themselves, by doubling, so it's becomes 'it''s'.
std::string single_quoted(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string double_quoted(std::string_view v) {
  // The text is valid UTF-8 here, so every code point is a real one.
  std::string out = "\"";
  for (size_t i = 0; i < v.size();) {
    size_t start = i;
    char32_t c = utf8::next(v, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (is_safe_char(c)) {
      // A printable code point keeps its original bytes.
      out.append(v.substr(start, i - start));
    } else if (c <= 0xFF) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c <= 0xFFFF) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
    }
  }
  out += '"';
  return out;
}

std::string literal_block(std::string_view v) {
  size_t trailing = 0;
  while (trailing < v.size() && v[v.size() - 1 - trailing] == '\n') ++trailing;
  std::string_view core = v.substr(0, v.size() - trailing);
  std::string out = "|";
  // The indentation is stated when the first content line would otherwise set it wrongly.
  if (!core.empty() && (core[0] == ' ' || core[0] == '\n')) out += '2';
  // Chomping: strip for no trailing line feed, clip for one, keep for more; with keep the extra
  // line feeds follow the last line, so "a\n\n" becomes "|+", "  a" and one more line feed.
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  size_t pos = 0;
  for (;;) {
    size_t lf = core.find('\n', pos);
    std::string_view line = core.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    out += '\n';
    if (!line.empty()) {
      // Content lines go in at two spaces of indentation; empty lines get none.
      out += "  ";
      out += line;
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  for (size_t k = 1; k < trailing; ++k) out += '\n';
  return out;
}

}  // namespace

bool obviously_plain(std::string_view v) {
  if (v.empty()) return false;
  auto alnum = [](char c) { return is_dec(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // A leading letter or digit rules out indicators such as '-', '#' or a quote; a final ':' would
  // make the text a mapping key.
  if (!alnum(v[0]) || v.back() == ':') return false;
  for (char c : v) {
    // An inner ':' stays plain, since no space can follow it in this set.
    if (!(alnum(c) || c == '_' || c == '-' || c == '.' || c == '+' || c == ':')) return false;
  }
  return true;
}

void emit_text(std::string& out, std::string_view value) {
  const bool valid = utf8::is_valid(value);
  // Multi-line text becomes a literal block when every character can be written raw and the block
  // reads back; otherwise double-quoted escapes keep it on one line.
  if (valid && value.find('\n') != std::string_view::npos) {
    if (all_safe(value, true)) {
      std::string lit = literal_block(value);
      if (reads_back(lit, value)) {
        out += lit;
        return;
      }
    }
    out += double_quoted(value);
    return;
  }
  if (valid && obviously_plain(value)) {
    // Text that looks plain but resolves as null, boolean or number, such as "true" or "12", is
    // quoted so it reads back as text.
    if (resolve_plain(value) == Kind::Str) {
      out += value;
    } else {
      out += single_quoted(value);
    }
    return;
  }
  if (valid && all_safe(value, false)) {
    // Plain is tried first; "# x" fails because it reads as a comment and a null value, and is
    // written as '# x'.
    if (reads_back(value, value)) {
      out += value;
      return;
    }
    std::string sq = single_quoted(value);
    if (reads_back(sq, value)) {
      out += sq;
      return;
    }
  }
  // Invalid UTF-8 is written as its lossy repair, so such a value does not read back byte for
  // byte.
  out += double_quoted(valid ? std::string(value) : utf8::lossy(value));
}

}  // namespace bkl_core::md::yaml
