/*
 * Turns JSON text into a Json value plus a PosTree that records the line and column of every
 * value, so that typed reads made later can say where in the file a bad value sits. parse checks
 * the whole text as UTF-8 first, then runs Parser, a recursive-descent reader that appends each
 * child's position to its parent's items in the same order the child goes into the value. Node
 * pairs a value pointer with its position node; items, members and find walk both in step,
 * indexing pos->items by the child's ordinal. The dump functions and f32 cover the writing side.
 */
#include "json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/core.h>

#include "utf8.hpp"

namespace bkl_core::json {

namespace {

// Containers nested deeper than this are refused with "recursion limit exceeded" instead of
// recursing further; value checks it before entering each array or object.
constexpr int MAX_DEPTH = 128;

// A recursive-descent reader of RFC 8259 JSON. Our own reader (rather than nlohmann's) so
// that every value keeps its position and a duplicate key is refused where it occurs.
class Parser {
 public:
  // The text must outlive the parser. i_ is a byte offset; line_ and col_ are the 1-based position
  // of i_ and change only in bump, so every advance must go through bump for later positions to be
  // right.
  explicit Parser(std::string_view text) : text_(text) {}

  // The whole text must be one value with optional whitespace around it: "1 2" reads 1, then fails
  // with "trailing characters" at the 2.
  Result<Doc> run() {
    Doc doc;
    skip_ws();
    BKL_TRYV(value(doc.value, doc.pos, 0));
    skip_ws();
    if (i_ < text_.size()) return fail_at("trailing characters");
    return doc;
  }

 private:
  std::string_view text_;
  std::size_t i_{0};
  std::size_t line_{1};
  std::size_t col_{1};

  Pos pos() const { return Pos{line_, col_}; }

  std::unexpected<Error> fail_at(std::string_view what, Pos p) const {
    return std::unexpected(Error::msg(fmt::format("{} at line {} column {}", what, p.line, p.column)));
  }
  std::unexpected<Error> fail_at(std::string_view what) const { return fail_at(what, pos()); }

  bool at_end() const { return i_ >= text_.size(); }
  // Only valid when !at_end(); every caller checks that first.
  char peek() const { return text_[i_]; }

  // Advances one byte, counting lines and characters (continuation bytes add no column).
  void bump() {
    // A byte of the form 10xxxxxx continues a multi-byte character, so col_ counts characters: "é"
    // is two bytes but one column.
    unsigned char c = static_cast<unsigned char>(text_[i_++]);
    if (c == '\n') {
      ++line_;
      col_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++col_;
    }
  }

  void skip_ws() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      bump();
    }
  }

  // A mismatch is reported at the word's first letter ("nulx" gives "expected value" at the n),
  // running out of text at the current byte ("nul" gives EOF).
  [[nodiscard]] Status literal(std::string_view word) {
    Pos start = pos();
    for (char w : word) {
      if (at_end()) return fail_at("EOF while parsing a value");
      if (peek() != w) return fail_at("expected value", start);
      bump();
    }
    return ok();
  }

  // The position is taken before dispatch, so an array's or object's position is its opening
  // bracket. depth counts the containers around the value.
  [[nodiscard]] Status value(Json& out, PosTree& where, int depth) {
    where.pos = pos();
    if (at_end()) return fail_at("EOF while parsing a value");
    switch (peek()) {
      case 'n':
        BKL_TRYV(literal("null"));
        out = nullptr;
        return ok();
      case 't':
        BKL_TRYV(literal("true"));
        out = true;
        return ok();
      case 'f':
        BKL_TRYV(literal("false"));
        out = false;
        return ok();
      case '"': {
        std::string s;
        BKL_TRYV(string(s));
        out = std::move(s);
        return ok();
      }
      case '[':
        if (depth >= MAX_DEPTH) return fail_at("recursion limit exceeded");
        return array(out, where, depth + 1);
      case '{':
        if (depth >= MAX_DEPTH) return fail_at("recursion limit exceeded");
        return object(out, where, depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        return fail_at("expected value");
    }
  }

  // Each element's PosTree is pushed right after its value, so pos->items[k] describes element k;
  // items() relies on this. "[1,]" is refused as a trailing comma.
  [[nodiscard]] Status array(Json& out, PosTree& where, int depth) {
    out = Json::array();
    bump();  // [
    skip_ws();
    if (at_end()) return fail_at("EOF while parsing a list");
    if (peek() == ']') {
      bump();
      return ok();
    }
    for (;;) {
      Json item;
      PosTree item_pos;
      BKL_TRYV(value(item, item_pos, depth));
      out.push_back(std::move(item));
      where.items.push_back(std::move(item_pos));
      skip_ws();
      if (at_end()) return fail_at("EOF while parsing a list");
      if (peek() == ',') {
        bump();
        skip_ws();
        if (!at_end() && peek() == ']') return fail_at("trailing comma");
        continue;
      }
      if (peek() == ']') {
        bump();
        return ok();
      }
      return fail_at("expected `,` or `]`");
    }
  }

  [[nodiscard]] Status object(Json& out, PosTree& where, int depth) {
    out = Json::object();
    // ordered_map looks keys up linearly; members are appended directly and duplicates found
    // through a set, so large objects (the reminders map) parse in linear time.
    auto& members = out.get_ref<Json::object_t&>();
    // Keys already read in this object; a repeated key fails at its own opening quote, not at the
    // first one. where.items follows members order, which members() and find() depend on.
    std::unordered_set<std::string> seen;
    bump();  // {
    skip_ws();
    if (at_end()) return fail_at("EOF while parsing an object");
    if (peek() == '}') {
      bump();
      return ok();
    }
    for (;;) {
      if (at_end()) return fail_at("EOF while parsing an object");
      if (peek() != '"') return fail_at("key must be a string");
      Pos key_pos = pos();
      std::string key;
      BKL_TRYV(string(key));
      if (!seen.insert(key).second) return fail_at(fmt::format("duplicate field `{}`", key), key_pos);
      skip_ws();
      if (at_end()) return fail_at("EOF while parsing an object");
      if (peek() != ':') return fail_at("expected `:`");
      bump();
      skip_ws();
      Json item;
      PosTree item_pos;
      BKL_TRYV(value(item, item_pos, depth));
      members.emplace_back(std::move(key), std::move(item));
      where.items.push_back(std::move(item_pos));
      skip_ws();
      if (at_end()) return fail_at("EOF while parsing an object");
      if (peek() == ',') {
        bump();
        skip_ws();
        if (!at_end() && peek() == '}') return fail_at("trailing comma");
        continue;
      }
      if (peek() == '}') {
        bump();
        return ok();
      }
      return fail_at("expected `,` or `}`");
    }
  }

  // Exactly four hex digits of either case, giving 0 to 0xFFFF: "00e9" yields 233.
  [[nodiscard]] Result<unsigned> hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail_at("EOF while parsing a string");
      char c = peek();
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return fail_at("invalid escape");
      v = v * 16 + d;
      bump();
    }
    return v;
  }

  // The opening quote is under i_ on entry. Escapes are decoded; a raw byte below 0x20 is refused.
  [[nodiscard]] Status string(std::string& out) {
    bump();  // opening quote
    for (;;) {
      if (at_end()) return fail_at("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        bump();
        return ok();
      }
      if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        Pos esc = pos();
        bump();
        if (at_end()) return fail_at("EOF while parsing a string");
        char e = peek();
        bump();
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            unsigned cp = BKL_TRY(hex4());
            // A low surrogate with no high surrogate before it is refused, reported at the
            // backslash.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("lone leading surrogate in hex escape", esc);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (text_.substr(i_, 2) != "\\u") return fail_at("unexpected end of hex escape", esc);
              bump();
              bump();
              unsigned lo = BKL_TRY(hex4());
              if (lo < 0xDC00 || lo > 0xDFFF) return fail_at("lone leading surrogate in hex escape", esc);
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            utf8::append(out, static_cast<char32_t>(cp));
            break;
          }
          default:
            return fail_at("invalid escape", esc);
        }
        continue;
      }
      // Copy a run of ordinary bytes at once; validity was checked for the whole text.
      std::size_t start = i_;
      while (!at_end()) {
        unsigned char b = static_cast<unsigned char>(peek());
        if (b == '"' || b == '\\' || b < 0x20) break;
        bump();
      }
      out.append(text_.substr(start, i_ - start));
    }
  }

  // Checks the JSON number grammar first ("01", "1.", "1e" and a bare "-" are refused), then
  // converts. Integers without '.' or an exponent become int64 when negative and uint64 otherwise,
  // so "5" is stored unsigned.
  [[nodiscard]] Status number(Json& out) {
    Pos start_pos = pos();
    std::size_t start = i_;
    bool negative = false;
    bool integral = true;
    if (peek() == '-') {
      negative = true;
      bump();
    }
    auto digits = [&] {
      std::size_t n = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        bump();
        ++n;
      }
      return n;
    };
    if (at_end()) return fail_at("EOF while parsing a value");
    if (peek() == '0') {
      bump();
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail_at("invalid number");
    } else if (digits() == 0) {
      return fail_at("invalid number");
    }
    if (!at_end() && peek() == '.') {
      integral = false;
      bump();
      if (digits() == 0) return fail_at(at_end() ? "EOF while parsing a value" : "invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      bump();
      if (!at_end() && (peek() == '+' || peek() == '-')) bump();
      if (digits() == 0) return fail_at(at_end() ? "EOF while parsing a value" : "invalid number");
    }
    std::string_view lit = text_.substr(start, i_ - start);
    const char* b = lit.data();
    const char* e = lit.data() + lit.size();
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(b, e, v).ec == std::errc{}) {
          out = v;
          return ok();
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(b, e, v).ec == std::errc{}) {
          out = v;
          return ok();
        }
      }
      // Too large for 64 bits: kept as a floating-point number, as JSON readers commonly do.
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // A value that does not fit a double ("1e400") is refused at the number's first character. An
    // integer past 64 bits such as 18446744073709551616 lands here and is kept as a double.
    if (r.ec != std::errc{} || !std::isfinite(d)) return fail_at("number out of range", start_pos);
    out = d;
    return ok();
  }
};

// Names a value for error messages; a string is shown escaped, with invalid UTF-8 replaced rather
// than letting dump throw.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

Node Member::node() const { return Node{value, pos}; }

// Same "at line L column C" shape as the parser's errors, so load-time and read-time messages look
// alike.
Error Node::error_here(std::string_view what) const {
  Pos p = where();
  return Error::msg(fmt::format("{} at line {} column {}", what, p.line, p.column));
}

namespace {
std::unexpected<Error> type_error(const Node& n, std::string_view expected) {
  return std::unexpected(n.error_here(fmt::format("invalid type: {}, expected {}", describe(*n.value), expected)));
}
}  // namespace

Result<bool> Node::as_bool() const {
  if (!value->is_boolean()) return type_error(*this, "a boolean");
  return value->get<bool>();
}

Result<std::string> Node::as_string() const {
  if (!value->is_string()) return type_error(*this, "a string");
  return value->get<std::string>();
}

// nlohmann reports unsigned numbers as integers too, hence the extra test. Since the parser stores
// non-negative integers unsigned, positive input takes the second branch: up to
// 9223372036854775807 is accepted, one more is "invalid value".
Result<std::int64_t> Node::as_i64() const {
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return std::unexpected(error_here(fmt::format("invalid value: {}, expected i64", describe(*value))));
  }
  return type_error(*this, "i64");
}

// A negative integer is an "invalid value"; a float, string or other kind is an "invalid type".
Result<std::uint64_t> Node::as_u64() const {
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    return std::unexpected(error_here(fmt::format("invalid value: {}, expected u64", describe(*value))));
  }
  return type_error(*this, "u64");
}

// Every failure of as_u64, a negative integer included, is reported as an invalid type; a value
// above 4294967295 is an invalid value.
Result<std::uint32_t> Node::as_u32() const {
  auto v = as_u64();
  if (!v) return std::unexpected(error_here(fmt::format("invalid type: {}, expected u32", describe(*value))));
  if (*v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(error_here(fmt::format("invalid value: {}, expected u32", describe(*value))));
  }
  return static_cast<std::uint32_t>(*v);
}

// Integers are accepted too. Magnitudes above the largest float are refused, while smaller values
// may lose precision in the cast.
Result<float> Node::as_f32() const {
  if (!value->is_number()) return type_error(*this, "f32");
  double d = value->get<double>();
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::unexpected(error_here(fmt::format("invalid value: {}, expected f32", describe(*value))));
  }
  return static_cast<float>(d);
}

// The returned Nodes point into this value and its position tree, so they stay valid only while
// the Doc does and that Doc is not changed.
Result<std::vector<Node>> Node::items() const {
  if (!value->is_array()) return type_error(*this, "a sequence");
  std::vector<Node> out;
  out.reserve(value->size());
  for (std::size_t k = 0; k < value->size(); ++k) out.push_back(Node{&(*value)[k], &pos->items[k]});
  return out;
}

Result<std::vector<Member>> Node::members() const {
  if (!value->is_object()) return type_error(*this, "a map");
  std::vector<Member> out;
  out.reserve(value->size());
  std::size_t k = 0;
  for (auto it = value->begin(); it != value->end(); ++it, ++k) {
    out.push_back(Member{it.key(), &it.value(), &pos->items[k]});
  }
  return out;
}

// A linear scan that returns the first match; a parsed object holds no duplicate keys. Not finding
// the key is success with an empty optional; only a non-object is an error.
Result<std::optional<Node>> Node::find(std::string_view key) const {
  if (!value->is_object()) return type_error(*this, "a map");
  std::size_t k = 0;
  for (auto it = value->begin(); it != value->end(); ++it, ++k) {
    if (it.key() == key) return std::optional<Node>(Node{&it.value(), &pos->items[k]});
  }
  return std::optional<Node>{};
}

// A missing key is reported at the object's own position.
Result<Node> Node::get(std::string_view key) const {
  auto found = BKL_TRY(find(key));
  if (!found) return std::unexpected(error_here(fmt::format("missing field `{}`", key)));
  return *found;
}

// Checking UTF-8 up front lets the parser copy runs of raw bytes into strings unchecked. On
// failure the text is scanned again: a U+FFFD that did not come from its own three-byte encoding
// marks the first ill-formed byte, and lines and columns are counted by character as bump does.
Result<Doc> parse(std::string_view text) {
  if (!utf8::is_valid(text)) {
    // Point at the first ill-formed byte so the message still says where.
    std::size_t line = 1, col = 1, k = 0;
    while (k < text.size()) {
      std::size_t at = k;
      char32_t cp = utf8::next(text, k);
      if (cp == 0xFFFD && text.substr(at, 3) != "\xEF\xBF\xBD") break;
      if (cp == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return fail(fmt::format("invalid UTF-8 at line {} column {}", line, col));
  }
  return Parser(text).run();
}

namespace {
// An indent of -1 gives one line. dump throws on a string that is not valid UTF-8; the exception
// becomes an Error here.
[[nodiscard]] Result<std::string> dump_with(const Json& value, int indent) {
  try {
    return value.dump(indent);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
}  // namespace

Result<std::string> dump_pretty(const Json& value) { return dump_with(value, 2); }
Result<std::string> dump_compact(const Json& value) { return dump_with(value, -1); }

// NaN and infinities become null. Otherwise the float is printed in its shortest round-trip form
// and read back as a double, so 0.1f is written as 0.1 rather than 0.10000000149011612.
Json f32(float v) {
  if (!std::isfinite(v)) return Json(nullptr);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return Json(d);
}

}  // namespace bkl_core::json
