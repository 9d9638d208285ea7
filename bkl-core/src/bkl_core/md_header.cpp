/*
 * Turns the text between a note's "---" lines into a Frontmatter along one of two paths. A line
 * scanner accepts only the exact form the writer emits and builds the record directly. Any other
 * header, or one the scanner refuses, goes through the YAML tree from the yaml module, which
 * checks types, repeated keys and the required id. Both paths give each value its meaning through
 * the same read_* helpers and apply, so a value reads alike either way. A header above the YAML
 * size limit is accepted only when to_md, given the parsed record, writes it back byte for byte.
 */
#include "md_header.hpp"

#include <fmt/core.h>

#include "md_yaml.hpp"

namespace bkl_core::md::header {

namespace {

using datetime::LocalDateTime;
using yaml::Kind;

// ---- the meaning of one value, shared by both readers ----

Status read_time(const char* key, const yaml::Scalar& s, std::optional<LocalDateTime>& out) {
  // A null value ("done:" or "done: ~") clears the field rather than failing, so an empty key
  // means no date.
  if (s.kind == Kind::Null) {
    out.reset();
    return ok();
  }
  if (s.kind != Kind::Str) return fail(fmt::format("{}: invalid type, expected a date-time", key));
  auto t = LocalDateTime::parse_rfc3339(s.text);
  if (!t) return fail(fmt::format("{}: {}", key, t.error().text));
  // Kept as the machine's local reading of the same instant; the offset written in the file is not
  // kept.
  out = t->to_local();
  return ok();
}

Status read_text(const char* key, const yaml::Scalar& s, std::optional<std::string>& out) {
  if (s.kind == Kind::Null) {
    out.reset();
    return ok();
  }
  // Only text passes; a colour or repeat written as a number or boolean is refused rather than
  // turned into text.
  if (s.kind != Kind::Str) return fail(fmt::format("{}: invalid type, expected a string", key));
  out = std::string(s.text);
  return ok();
}

Status read_bool(const char* key, const yaml::Scalar& s, bool& out) {
  // The kind is already checked, so parse_bool only has to tell the true spellings from the false
  // ones.
  if (s.kind != Kind::Bool) return fail(fmt::format("{}: invalid type, expected a boolean", key));
  out = yaml::parse_bool(s.text);
  return ok();
}

Status read_id(const yaml::Scalar& s, std::string& out) {
  // Any scalar is taken as its text, so "id: 004213" reads as "004213".
  if (s.kind == Kind::Invalid) return fail("id: invalid type, expected a scalar");
  out = std::string(s.text);
  return ok();
}

// Points at the stamp named by key, or gives nullptr for any other name, so callers can skip or
// reject unknown stamp keys.
int64_t* stamp_field(model::Stamps& st, std::string_view key) {
  return key == "title" ? &st.title : key == "body" ? &st.body : key == "done" ? &st.done : key == "due" ? &st.due : nullptr;
}

Status read_stamp(std::string_view key, const yaml::Scalar& s, int64_t& out) {
  // Only a scalar that resolves to an integer and fits in int64 passes; parse_int refuses
  // 9223372036854775808, for example.
  std::optional<int64_t> n = s.kind == Kind::Int ? yaml::parse_int(s.text) : std::nullopt;
  if (!n) return fail(fmt::format("stamps.{}: invalid value, expected a 64-bit integer", key));
  out = *n;
  return ok();
}

// Keys in the order the writer emits them.
constexpr std::string_view KEYS[] = {"id", "done", "due", "color", "repeat", "pinned", "follow_spaces", "stamps"};
// Index of "stamps" in KEYS; its value is a mapping, so it is handled apart from apply.
constexpr unsigned STAMPS = 7;

// Gives std::size(KEYS) for a key that is none of them.
unsigned key_index(std::string_view key) {
  unsigned i = 0;
  while (i < std::size(KEYS) && KEYS[i] != key) ++i;
  return i;
}

// Takes an index as key_index returns it; neither reader passes stamps or unknown keys here.
Status apply(unsigned idx, const yaml::Scalar& s, Frontmatter& fm) {
  switch (idx) {
    case 0: return read_id(s, fm.id);
    case 1: return read_time("done", s, fm.done);
    case 2: return read_time("due", s, fm.due);
    case 3: return read_text("color", s, fm.color);
    case 4: return read_text("repeat", s, fm.repeat);
    case 5: return read_bool("pinned", s, fm.pinned);
    case 6: return read_bool("follow_spaces", s, fm.follow_spaces);
    default: return fail("unexpected key");
  }
}

[[nodiscard]] Status read_stamps(const yaml::Node* v, model::Stamps& out) {
  // Cleared first, so any stamp the mapping leaves out reads as zero.
  out = {};
  if (v && v->type == yaml::Node::Type::Mapping) {
    for (size_t i = 0; i + 1 < v->items.size(); i += 2) {
      auto key = yaml::key_text(&v->items[i]);
      if (!key) continue;
      int64_t* field = stamp_field(out, *key);
      if (!field) continue;  // unknown keys inside stamps are ignored
      BKL_TRYV(read_stamp(*key, yaml::resolve(&v->items[i + 1]), *field));
    }
    return ok();
  }
  // "stamps:" with nothing after it.
  if (yaml::resolve(v).kind == Kind::Null) return ok();
  return fail("stamps: invalid type, expected a mapping");
}

// A value of the canonical form: plain text that needs no parser, or single-quoted printable
// ASCII without quotes inside.
std::optional<yaml::Scalar> canonical_value(std::string_view v) {
  // A plain value keeps the kind its text resolves to, so "pinned: false" is a boolean and "id:
  // 42" an integer that read_id still takes as text.
  if (yaml::obviously_plain(v)) return yaml::Scalar{yaml::resolve_plain(v), v};
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    std::string_view inner = v.substr(1, v.size() - 2);
    for (char c : inner) {
      // With no quote allowed inside, no '' escape can occur, and the inner text is the value as
      // it stands.
      if (c < 0x20 || c > 0x7E || c == '\'') return std::nullopt;
    }
    return yaml::Scalar{Kind::Str, inner};
  }
  return std::nullopt;
}

// True when the writer, given `fm`, writes exactly `header`.
bool in_writer_form(std::string_view header, const Frontmatter& fm) {
  model::Note n;
  n.id = fm.id;
  n.done = fm.done;
  n.due = fm.due;
  n.color = fm.color;
  n.repeat = fm.repeat;
  n.pinned = fm.pinned;
  n.follow_spaces = fm.follow_spaces;
  n.stamps = fm.stamps;
  // With an empty title the file is "---\n", the header, "\n---\n" and a title line; the compares
  // check the bytes from offset 4 through the closing marker.
  const std::string file = to_md(n);
  return file.size() >= header.size() + 9 && file.compare(4, header.size(), header) == 0 &&
         file.compare(4 + header.size(), 5, "\n---\n") == 0;
}

// Declared ahead so that read_general, outside the unnamed namespace, can call it.
Result<Frontmatter> read_yaml(std::string_view header);

}  // namespace

Result<Frontmatter> read_general(std::string_view header) {
  if (header.size() <= yaml::MAX_HEADER_BYTES) return read_yaml(header);
  // What the store writes must read back at any size (an imported id or colour can be long);
  // only hand-edited headers are held to the limit.
  Frontmatter fm = BKL_TRY(read_yaml(header));
  if (!in_writer_form(header, fm)) return fail("front matter too large");
  return fm;
}

namespace {

Result<Frontmatter> read_yaml(std::string_view header) {
  Frontmatter fm;
  BKL_TRYV(yaml::with_document(header, [&](const yaml::Node* root) -> Status {
    // A null root is a header with no node at all, such as one holding only comments.
    if (!root) return fail("missing field `id`");
    if (root->type != yaml::Node::Type::Mapping) return fail("invalid type, expected a mapping");
    unsigned seen = 0;
    for (size_t i = 0; i + 1 < root->items.size(); i += 2) {
      auto key = yaml::key_text(&root->items[i]);
      if (!key) continue;
      unsigned idx = key_index(*key);
      if (idx == std::size(KEYS)) continue;  // unknown keys are accepted and not kept
      // The YAML layer already rejects keys that read alike; this bit set catches keys with the
      // same text that it treats as distinct, such as "id" and "!foo id", whose tags differ.
      if (seen & (1u << idx)) return fail(fmt::format("duplicate field `{}`", *key));
      seen |= 1u << idx;
      const yaml::Node* v = &root->items[i + 1];
      if (idx == STAMPS) {
        BKL_TRYV(read_stamps(v, fm.stamps));
      } else {
        BKL_TRYV(apply(idx, yaml::resolve(v), fm));
      }
    }
    if (!(seen & 1u)) return fail("missing field `id`");
    return ok();
  }));
  return fm;
}

}  // namespace

std::optional<Frontmatter> read_canonical(std::string_view header) {
  // Carriage returns are outside the canonical form, so every CR LF header takes the YAML path.
  if (header.find('\r') != std::string_view::npos) return std::nullopt;
  Frontmatter fm;
  size_t pos = 0;
  auto next_line = [&](std::string_view& line) {
    if (pos > header.size()) return false;
    size_t lf = header.find('\n', pos);
    line = header.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    // After the last line pos passes the end; the next call then returns false, which also shows
    // that nothing follows.
    pos = lf == std::string_view::npos ? header.size() + 1 : lf + 1;
    return true;
  };
  std::string_view line;
  unsigned next_key = 0;
  bool stamps = false;
  while (!stamps && next_line(line)) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    unsigned idx = key_index(line.substr(0, colon));
    // Keys strictly in writing order, so none can repeat; id comes first.
    if (idx == std::size(KEYS) || idx < next_key || (next_key == 0 && idx != 0)) return std::nullopt;
    next_key = idx + 1;
    if (idx == STAMPS) {
      // The stamps key has nothing after its colon; its four entries follow on their own lines.
      if (line.size() != colon + 1) return std::nullopt;
      stamps = true;
      break;
    }
    // At least one character must follow ": ", so an empty value leaves the canonical form and the
    // YAML reader decides what it means.
    if (line.size() < colon + 3 || line[colon + 1] != ' ') return std::nullopt;
    auto value = canonical_value(line.substr(colon + 2));
    if (!value || !apply(idx, *value, fm)) return std::nullopt;
  }
  if (!stamps) return std::nullopt;
  // The four stamps, each once, in writing order, and nothing after them.
  for (std::string_view key : {"title", "body", "done", "due"}) {
    // Exactly two spaces, then the key, then ": "; "  title: 5" passes and "   title: 5" does not.
    if (!next_line(line) || !line.starts_with("  ") || !line.substr(2).starts_with(key)) return std::nullopt;
    std::string_view rest = line.substr(2 + key.size());
    if (!rest.starts_with(": ")) return std::nullopt;
    auto value = canonical_value(rest.substr(2));
    // stamp_field is never null here, since key is one of its four names.
    if (!value || !read_stamp(key, *value, *stamp_field(fm.stamps, key))) return std::nullopt;
  }
  // A trailing line feed leaves pos at header.size(), with an empty line still to read, so it is
  // refused too.
  if (pos <= header.size()) return std::nullopt;
  return fm;
}

Result<Frontmatter> read(std::string_view header) {
  // A header outside the canonical form, valid or not, gets its verdict and its error text from
  // the YAML path.
  if (auto fm = read_canonical(header)) return std::move(*fm);
  return read_general(header);
}

}  // namespace bkl_core::md::header
