/*
 * Reads YAML text into a libfyaml document, turns scalars into core-schema kinds, and picks the
 * written form of a text value for the header emitter. Reading goes through with_document, which
 * reuses one Parser per thread and lets parse_with refuse streams with errors or a second
 * document; resolve and key_text then inspect the nodes the callback receives. Writing goes
 * through emit_text, which tries the cheapest forms first and, for forms it cannot judge by
 * itself, has reads_back parse "k: <form>" with the same reader, so the chosen form is one the
 * reader returns as the same text.
 */
#include "md_yaml.hpp"

#include <fmt/core.h>
#include <libfyaml.h>

#include <memory>

#include "utf8.hpp"

namespace bkl_core::md::yaml {

namespace {

// Owns a diagnostics object and a parser built on it; either pointer is null when its creation
// failed, and no parser is made without diagnostics. Copying is deleted because the destructor
// frees both.
struct Parser {
  fy_diag* diag{nullptr};
  fy_parser* parser{nullptr};

  Parser() {
    fy_diag_cfg dc;
    fy_diag_cfg_default(&dc);
    // The diagnostics get no output stream and collect their errors, so a failure becomes text for
    // the caller instead of being printed.
    dc.fp = nullptr;
    dc.colorize = false;
    diag = fy_diag_create(&dc);
    if (diag) fy_diag_set_collect_errors(diag, true);
    fy_parse_cfg cfg{};
    // No FYPCF_RESOLVE_DOCUMENT: aliases stay unexpanded. Duplicate keys stay errors and the
    // depth limit stays on (their flags are never set).
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG | FYPCF_DEFAULT_VERSION_1_2 |
                                                FYPCF_JSON_NONE | FYPCF_DISABLE_MMAP_OPT);
    cfg.diag = diag;
    parser = diag ? fy_parser_create(&cfg) : nullptr;
  }
  ~Parser() {
    if (parser) fy_parser_destroy(parser);
    if (diag) fy_diag_destroy(diag);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Formats the first collected error with its position; the fallback text stands in for a missing
  // message, and is returned alone, without a position, when nothing was collected.
  std::string first_error(const char* fallback) const {
    void* it = nullptr;
    if (fy_diag_error* e = fy_diag_errors_iterate(diag, &it)) {
      return fmt::format("{} at line {} column {}", e->msg ? e->msg : fallback, e->line, e->column);
    }
    return fallback;
  }
};

// Frees a loaded document when the guard leaves scope; a null document is skipped, so the guard
// can hold the result of a load that returned nothing.
struct DocGuard {
  fy_parser* parser;
  fy_document* doc;
  ~DocGuard() {
    if (doc) fy_parse_document_destroy(parser, doc);
  }
};

// True when every character from `from` to the end satisfies the predicate; an empty tail gives
// true, which is why callers check the length first.
bool all_of(std::string_view s, size_t from, bool (*pred)(char)) {
  for (size_t i = from; i < s.size(); ++i) {
    if (!pred(s[i])) return false;
  }
  return true;
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Core-schema integers: "0o" plus octal digits, "0x" plus hex digits (lower-case prefix only), or
// decimal digits with an optional sign. "0o", "+" and "" fail because a digit must follow, and
// "-0x1" fails since a sign only goes with decimal.
bool is_core_int(std::string_view t) {
  if (t.size() > 2 && t[0] == '0' && t[1] == 'o') return all_of(t, 2, is_oct);
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x') return all_of(t, 2, is_hex);
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  return t.size() > i && all_of(t, i, is_dec);
}

// Core-schema floats: three spellings each of NaN and of infinity, the latter with an optional
// sign, or digits with an optional fraction and exponent. "1.", ".5" and "2e-3" pass; "." fails
// for having no digits and "1e" for an exponent without digits. Plain integers such as "7" pass
// too, so resolve_plain tests for an integer first.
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

// The prefix of the core schema's full tag names; resolve strips it and compares the rest.
constexpr std::string_view CORE = "tag:yaml.org,2002:";

}  // namespace

namespace {

// Loads the first document and then tries a second, so a stream of two documents is refused; each
// load is followed by a check of the collected errors. The guard keeps the first document alive
// until `use` returns, so the root it receives is valid only during the callback. An empty stream
// gives a null root.
[[nodiscard]] Status parse_with(Parser& p, std::string_view text, const std::function<Status(fy_node*)>& use) {
  if (!p.parser) return fail("YAML reader could not be created");
  if (fy_parser_set_string(p.parser, text.data(), text.size()) != 0) return fail("YAML reader could not be started");
  DocGuard first{p.parser, fy_parse_load_document(p.parser)};
  if (fy_diag_got_error(p.diag)) return fail(p.first_error("invalid YAML"));
  if (first.doc) {
    DocGuard second{p.parser, fy_parse_load_document(p.parser)};
    if (fy_diag_got_error(p.diag)) return fail(p.first_error("invalid YAML"));
    if (second.doc) return fail("more than one YAML document");
  }
  return use(first.doc ? fy_document_root(first.doc) : nullptr);
}

}  // namespace

Status with_document(std::string_view text, const std::function<Status(fy_node*)>& use) {
  // One parser per thread, reset between documents: creating one costs about as much as
  // reading a typical header. A parser that collected errors is replaced, since its list only
  // grows; a nested call gets a parser of its own.
  thread_local std::unique_ptr<Parser> cached;
  thread_local bool busy = false;
  // The flag is set while the cached parser is in use, for instance when `use` calls emit_text and
  // its reads_back parses again; such a nested call builds a throwaway Parser instead of resetting
  // the one in use.
  if (busy) {
    Parser fresh;
    return parse_with(fresh, text, use);
  }
  // A cached parser whose creation failed is built again before use.
  if (!cached || !cached->parser) cached = std::make_unique<Parser>();
  // On every way out, an exception from `use` included, the guard clears the busy flag and either
  // resets the parser for the next document or drops it when it has collected errors or holds no
  // parser, so the next call creates a new one.
  struct Recycle {
    std::unique_ptr<Parser>& slot;
    bool& busy;
    ~Recycle() {
      busy = false;
      if (!slot->parser || fy_diag_got_error(slot->diag)) {
        slot.reset();
      } else {
        fy_parser_reset(slot->parser);
      }
    }
  } recycle{cached, busy};
  busy = true;
  return parse_with(*cached, text, use);
}

// Untagged plain scalars: empty text, "~" and three spellings of null, three spellings each of
// true and false, then integers, then floats, and text otherwise; "yes" and "on" stay text under
// this schema.
Kind resolve_plain(std::string_view t) {
  if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") return Kind::Null;
  if (t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE") return Kind::Bool;
  if (is_core_int(t)) return Kind::Int;
  if (is_core_float(t)) return Kind::Float;
  return Kind::Str;
}

// Meant for text resolve_plain has already classed as Bool: whatever is not a spelling of true
// gives false.
bool parse_bool(std::string_view t) { return t == "true" || t == "True" || t == "TRUE"; }

std::optional<int64_t> parse_int(std::string_view t) {
  if (!is_core_int(t)) return std::nullopt;
  unsigned base = 10;
  bool neg = false;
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
    // Setting bit 0x20 folds hex letters to lower case, so 'F' and 'f' both give 15.
    unsigned d = is_dec(c) ? static_cast<unsigned>(c - '0')
                           : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    // Refuses the next digit before the product can pass the limit: an unsigned
    // "9223372036854775808" fails on its last digit against 2^63-1, while "-9223372036854775808"
    // may reach 2^63.
    if (v > (limit - d) / base) return std::nullopt;
    v = v * base + d;
  }
  // 2^63 cannot be negated as an int64_t, so that magnitude maps straight to INT64_MIN.
  if (neg) return v == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

Scalar resolve(fy_node* node) {
  // A null node counts as a YAML null.
  if (!node) return {Kind::Null, {}};
  if (fy_node_get_type(node) != FYNT_SCALAR || fy_node_is_alias(node)) return {};
  size_t len = 0;
  const char* s = fy_node_get_scalar(node, &len);
  std::string_view text = s ? std::string_view(s, len) : std::string_view{};
  size_t tag_len = 0;
  const char* tag_p = fy_node_get_tag(node, &tag_len);
  std::string_view tag = tag_p ? std::string_view(tag_p, tag_len) : std::string_view{};
  const bool plain = fy_node_get_style(node) == FYNS_PLAIN;
  // Without a tag only a plain scalar is resolved; quoted and block scalars are always text, so
  // '123' stays a string.
  if (tag.empty()) return {plain ? resolve_plain(text) : Kind::Str, text};
  // "!" is the non-specific tag, which makes the scalar text.
  if (tag == "!") return {Kind::Str, text};
  // Any tag outside the core schema, such as a local one, is Invalid.
  if (!tag.starts_with(CORE)) return {Kind::Invalid, text};
  std::string_view name = tag.substr(CORE.size());
  if (name == "str") return {Kind::Str, text};
  // An explicit core tag requires the text to have that form.
  Kind as_plain = resolve_plain(text);
  if (name == "null" && as_plain == Kind::Null) return {Kind::Null, text};
  if (name == "bool" && as_plain == Kind::Bool) return {Kind::Bool, text};
  if (name == "int" && as_plain == Kind::Int) return {Kind::Int, text};
  // An explicit float tag also takes integer text, so "!!float 3" is a Float.
  if (name == "float" && (as_plain == Kind::Float || as_plain == Kind::Int)) return {Kind::Float, text};
  return {Kind::Invalid, text};
}

std::optional<std::string_view> key_text(fy_node* key) {
  if (!key || fy_node_get_type(key) != FYNT_SCALAR || fy_node_is_alias(key)) return std::nullopt;
  size_t len = 0;
  const char* s = fy_node_get_scalar(key, &len);
  // A scalar without text gives an empty view rather than none.
  return s ? std::string_view(s, len) : std::string_view{};
}

// [SECTION] Emitter

namespace {

// YAML's printable set, minus the characters a reader may take as line breaks or a byte-order
// mark; anything else goes into a double-quoted scalar as an escape.
bool is_safe_char(char32_t c) {
  // The tab is the one control character written raw; callers decide about the line feed.
  if (c == '\t') return true;
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;  // C1 controls, NEL among them
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  // Surrogate code points and values past U+10FFFF cannot appear in valid UTF-8 text.
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

// Tests every code point with is_safe_char, allowing the line feed only when `allow_lf` is set;
// ASCII bytes are tested directly, others are decoded by utf8::next, which moves `i` past the
// sequence.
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
  // The form is parsed as the value of a one-key document by the same reader; a parse error,
  // another structure, a non-text kind or different text all give false. A plain "a #b", for
  // example, reads back as "a" and fails.
  std::string doc = "k: ";
  doc += form;
  doc += '\n';
  bool same = false;
  auto st = with_document(doc, [&](fy_node* root) -> Status {
    if (!root || fy_node_get_type(root) != FYNT_MAPPING || fy_node_mapping_item_count(root) != 1) return ok();
    fy_node_pair* pair = fy_node_mapping_get_by_index(root, 0);
    Scalar s = resolve(fy_node_pair_value(pair));
    same = s.kind == Kind::Str && s.text == value;
    return ok();
  });
  return st && same;
}

// Doubles each single quote, "it's" becoming 'it''s'; single-quoted scalars have no other escape.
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
      // A carriage return is escaped like the line feed, since a reader may take it as a line
      // break.
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (is_safe_char(c)) {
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

// Writes a literal block: the header, then each line indented by two spaces, empty lines left
// unindented. Trailing line feeds choose the chomping: none gives "|-", one "|", more "|+" with
// the extra ones appended, the caller's final line feed completing the count. For "a\nb\n\n" the
// result is "|+\n  a\n  b\n".
std::string literal_block(std::string_view v) {
  size_t trailing = 0;
  while (trailing < v.size() && v[v.size() - 1 - trailing] == '\n') ++trailing;
  std::string_view core = v.substr(0, v.size() - trailing);
  std::string out = "|";
  // The indentation is stated when the first content line would otherwise set it wrongly.
  if (!core.empty() && (core[0] == ' ' || core[0] == '\n')) out += '2';
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  size_t pos = 0;
  for (;;) {
    size_t lf = core.find('\n', pos);
    std::string_view line = core.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    out += '\n';
    if (!line.empty()) {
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
  // A final ':' is refused because a colon at the end of a value is read as a mapping indicator.
  if (!alnum(v[0]) || v.back() == ':') return false;
  for (char c : v) {
    if (!(alnum(c) || c == '_' || c == '-' || c == '.' || c == '+' || c == ':')) return false;
  }
  return true;
}

void emit_text(std::string& out, std::string_view value) {
  const bool valid = utf8::is_valid(value);
  // Text with a line feed gets the literal block only when every other character may appear raw
  // and the block reads back unchanged; otherwise it is double-quoted.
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
    // Plain text that would resolve to another kind is quoted to stay text: "true" becomes 'true'
    // and "123" becomes '123'.
    if (resolve_plain(value) == Kind::Str) {
      out += value;
    } else {
      out += single_quoted(value);
    }
    return;
  }
  // Other single-line text of allowed characters is tried plain and then single-quoted, each
  // checked by parsing; leading spaces, for instance, make the plain form fail.
  if (valid && all_safe(value, false)) {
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
  // Invalid UTF-8 goes through utf8::lossy first, so double_quoted decodes only real code points.
  out += double_quoted(valid ? std::string(value) : utf8::lossy(value));
}

}  // namespace bkl_core::md::yaml
