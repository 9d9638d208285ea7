/*
 * Writes and reads the clipboard form of a `Fragment`: a header line, then a flat run of
 * length-prefixed records. `encode` writes, for each block, a kind record (followed by an "image"
 * record for an image), an optional "src", and a "span"/"text" pair per content span; an optional
 * "next" comes last. `decode` expects that order and holds each kind until it knows whether an
 * image record follows. It rebuilds the drawn segments with `project_segs` only at the end. Any
 * record out of place fails the whole decode.
 */
#include "fragment.hpp"

#include <charconv>

#include "tokens.hpp"

namespace bkl_platform_mac::ntv::model::fragment {

namespace {

constexpr std::string_view HEADER = "brisklet-fragment 1\n";

// Every record is a tag, the length of what it holds, a line feed, the bytes and a line feed:
// text may hold any byte, line feeds and tabs included.
void record(std::string& out, std::string_view tag, std::string_view payload) {
  out += tag;
  out += ' ';
  out += std::to_string(payload.size());
  out += '\n';
  out += payload;
  out += '\n';
}

struct Reader {
  std::string_view rest;

  // The next record's tag and payload; none at the end or on bytes that are no record.
  std::optional<std::pair<std::string_view, std::string_view>> next() {
    const size_t nl = rest.find('\n');
    const size_t sp = rest.find(' ');
    if (nl == std::string_view::npos || sp == std::string_view::npos || sp > nl) return std::nullopt;
    size_t len = 0;
    const auto [end, ec] = std::from_chars(rest.data() + sp + 1, rest.data() + nl, len);
    // Example: "text 3\nabc\n" gives sp 4, nl 6, len 3; the 4 bytes after the line feed cover the
    // payload plus its closing line feed at index 10.
    if (ec != std::errc{} || end != rest.data() + nl || rest.size() - nl - 1 < len + 1 || rest[nl + 1 + len] != '\n') {
      return std::nullopt;
    }
    const std::string_view tag = rest.substr(0, sp);
    const std::string_view payload = rest.substr(nl + 1, len);
    // Skips the header line, the payload and the payload's own trailing line feed.
    rest.remove_prefix(nl + 2 + len);
    return std::pair{tag, payload};
  }
};

std::optional<NtvPara> para_of(std::string_view token, std::optional<std::string_view> image) {
  NtvPara p = tokens::para_from_token(token);
  if (p.is<NtvPara::Image>()) {
    if (!image) return std::nullopt;
    auto [alt, path] = tokens::img_from_attr(*image);
    p.v = NtvPara::Image{std::move(alt), std::move(path)};
  }
  return p;
}

void put_para(std::string& out, std::string_view tag, const NtvPara& p) {
  record(out, tag, tokens::para_token(p));
  if (const auto* im = p.as<NtvPara::Image>()) record(out, "image", tokens::img_value(im->alt, im->path));
}

}  // namespace

std::string encode(const Fragment& f) {
  std::string out(HEADER);
  for (size_t i = 0; i < f.blocks.size(); ++i) {
    const NtvBlock& b = f.blocks[i];
    put_para(out, "block", b.para);
    // `src` may be shorter than `blocks`; a block with no entry writes no "src", and decode leaves
    // that entry empty.
    if (i < f.src.size() && f.src[i]) record(out, "src", *f.src[i]);
    for (const MdSpan& s : content_spans(b)) {
      // A plain span has no token and writes an empty payload, which decode turns back into no
      // token.
      record(out, "span", tokens::sem_token(s.style).value_or(""));
      record(out, "text", s.text);
    }
  }
  if (f.next) put_para(out, "next", *f.next);
  return out;
}

std::optional<Fragment> decode(std::string_view bytes) {
  if (!bytes.starts_with(HEADER)) return std::nullopt;
  Reader r{bytes.substr(HEADER.size())};
  Fragment f;
  std::vector<std::vector<MdSpan>> spans;
  std::optional<MdStyle> style;
  // A kind whose image value follows in the next record.
  std::optional<std::pair<std::string_view, std::string_view>> held;
  // Settling pushes the block, its src slot and its span list together, so the three stay the same
  // length.
  const auto settle_held = [&](std::optional<std::string_view> image) -> bool {
    if (!held) return true;
    const std::optional<NtvPara> p = para_of(held->second, image);
    if (!p) return false;
    if (held->first == "next") {
      f.next = *p;
    } else {
      f.blocks.push_back(NtvBlock{{}, *p});
      f.src.emplace_back();
      spans.emplace_back();
    }
    held.reset();
    return true;
  };
  while (!r.rest.empty()) {
    const auto rec = r.next();
    if (!rec) return std::nullopt;
    const auto [tag, payload] = *rec;
    if (tag == "image") {
      if (!held || !settle_held(payload)) return std::nullopt;
      continue;
    }
    // Any record but "image" settles a held kind without an image; an image kind then fails in
    // `para_of`.
    if (!settle_held(std::nullopt)) return std::nullopt;
    if (tag == "block" || tag == "next") {
      held = std::pair{tag, payload};
    } else if (tag == "src" && !f.blocks.empty()) {
      f.src.back() = std::string(payload);
    } else if (tag == "span" && !f.blocks.empty()) {
      style = tokens::md_from_token(payload.empty() ? std::nullopt : std::optional<std::string_view>(payload));
    } else if (tag == "text" && style) {
      spans.back().push_back(MdSpan{std::string(payload), *style});
      style.reset();
    } else {
      return std::nullopt;
    }
  }
  // A "span" left without its "text" at the end is no fragment.
  if (!settle_held(std::nullopt) || style) return std::nullopt;
  for (size_t i = 0; i < f.blocks.size(); ++i) f.blocks[i].spans = blocks::project_segs(f.blocks[i].para, spans[i]);
  return f;
}

}  // namespace bkl_platform_mac::ntv::model::fragment
