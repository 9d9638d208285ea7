/*
 * Attributes holds its entries in a key-sorted vector behind a shared pointer, which is null when
 * empty. with and without build a new vector instead of changing the shared one, so copies can
 * share storage and equality can first compare pointers. Lookups binary-search by key through
 * find_entry. attr_value_equal, describe and class_name compare and print the value variant.
 */
#include "bkl_sys/text/attributes.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace bkl_sys {

namespace {

const std::vector<Attributes::Entry>& empty_entries() {
  // entries() returns a reference, so the empty case needs a vector that outlives the call.
  static const std::vector<Attributes::Entry> EMPTY;
  return EMPTY;
}

template <class V>
auto find_entry(V& v, std::string_view key) {
  // Needs entries sorted by key; yields the entry with that key or the place to insert it.
  return std::lower_bound(v.begin(), v.end(), key, [](const Attributes::Entry& e, std::string_view k) { return e.first < k; });
}

}  // namespace

bool attr_value_equal(const AttrValue& a, const AttrValue& b) {
  if (a.index() != b.index()) return false;
  if (auto pa = std::get_if<ParagraphStylePtr>(&a)) {
    const auto& pb = std::get<ParagraphStylePtr>(b);
    // Paragraph styles match when they share a pointer (both null included) or both exist with
    // equal contents; other alternatives use the variant's ==.
    if (pa->get() == pb.get()) return true;
    return *pa && pb && **pa == *pb;
  }
  return a == b;
}

std::string describe(const AttrValue& v) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t n) const { return fmt::format("{}", n); }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    std::string operator()(const FontSpec& f) const {
      // The face follows monospace first, then system; a nonzero weight_index picks the heavier
      // face.
      std::string face = f.monospace ? (f.weight_index ? "DejaVuSansMono-Bold" : "DejaVuSansMono")
                         : f.system  ? (f.weight_index ? "System-SemiBold" : "System")
                                     : (f.weight_index ? "Inter-SemiBold" : "Inter-Regular");
      return fmt::format("\"{}\" {:.2f} pt.{}", face, f.size, f.oblique ? " oblique" : "");
    }
    std::string operator()(const Rgba& c) const {
      // Channels 0-255 are scaled to 0-1: 255 prints 1.0000 and 128 prints 0.5020.
      return fmt::format("sRGB {:.4f} {:.4f} {:.4f} {:.4f}", c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    }
    std::string operator()(const ParagraphStylePtr& p) const {
      if (!p) return "nil";
      return fmt::format("Alignment {}, LineSpacing {}, ParagraphSpacingBefore {}, ParagraphSpacing {}, HeadIndent {}, FirstLineHeadIndent {}",
                         static_cast<int>(p->alignment), p->line_spacing, p->paragraph_spacing_before, p->paragraph_spacing,
                         p->head_indent, p->first_line_head_indent);
    }
    std::string operator()(const AttachmentPtr& a) const { return a ? fmt::format("<{}>", a->class_name) : "nil"; }
  };
  return std::visit(Visitor{}, v);
}

std::string class_name(const AttrValue& v) {
  // Chosen by variant index; indices 1 and 2 are both numeric, and any index past 5 is read as an
  // attachment.
  switch (v.index()) {
    case 0: return "NSString";
    case 1:
    case 2: return "NSNumber";
    case 3: return "NSFont";
    case 4: return "NSColor";
    case 5: return "NSParagraphStyle";
    default: {
      const auto& a = std::get<AttachmentPtr>(v);
      return a ? a->class_name : "nil";
    }
  }
}

Attributes::Attributes(std::initializer_list<Entry> entries) {
  Attributes a;
  // Building through with keeps entries sorted and lets a repeated key keep its last value: {b: 1,
  // a: 2, b: 3} gives a: 2, b: 3.
  for (const auto& e : entries) a = a.with(e.first, e.second);
  entries_ = std::move(a.entries_);
}

const std::vector<Attributes::Entry>& Attributes::entries() const { return entries_ ? *entries_ : empty_entries(); }

const AttrValue* Attributes::get(std::string_view key) const {
  if (!entries_) return nullptr;
  auto it = find_entry(*entries_, key);
  return it != entries_->end() && it->first == key ? &it->second : nullptr;
}

std::optional<std::string> Attributes::get_string(std::string_view key) const {
  const AttrValue* v = get(key);
  if (!v) return std::nullopt;
  if (auto s = std::get_if<std::string>(v)) return *s;
  return std::nullopt;
}

const FontSpec* Attributes::font() const {
  const AttrValue* v = get(ATTR_FONT);
  return v ? std::get_if<FontSpec>(v) : nullptr;
}

const Rgba* Attributes::color(std::string_view key) const {
  const AttrValue* v = get(key);
  return v ? std::get_if<Rgba>(v) : nullptr;
}

const ParagraphStyle* Attributes::paragraph_style() const {
  const AttrValue* v = get(ATTR_PARAGRAPH_STYLE);
  if (!v) return nullptr;
  auto p = std::get_if<ParagraphStylePtr>(v);
  return p ? p->get() : nullptr;
}

const TextAttachment* Attributes::attachment() const {
  const AttrValue* v = get(ATTR_ATTACHMENT);
  if (!v) return nullptr;
  auto p = std::get_if<AttachmentPtr>(v);
  return p ? p->get() : nullptr;
}

int64_t Attributes::get_int(std::string_view key) const {
  const AttrValue* v = get(key);
  if (!v) return 0;
  if (auto n = std::get_if<int64_t>(v)) return *n;
  // Doubles are truncated toward zero, 2.9 giving 2 and -2.9 giving -2; absent keys and other
  // types give 0.
  if (auto d = std::get_if<double>(v)) return static_cast<int64_t>(*d);
  return 0;
}

Attributes Attributes::with(std::string_view key, AttrValue value) const {
  // Copies the entries, then replaces the key's value or inserts it at its sorted place.
  auto next = std::make_shared<std::vector<Entry>>(entries());
  auto it = find_entry(*next, key);
  if (it != next->end() && it->first == key) {
    it->second = std::move(value);
  } else {
    next->insert(it, Entry{std::string(key), std::move(value)});
  }
  return Attributes(std::move(next));
}

Attributes Attributes::without(std::string_view key) const {
  if (!get(key)) return *this;
  auto next = std::make_shared<std::vector<Entry>>(entries());
  next->erase(find_entry(*next, key));
  // An emptied set returns to the null pointer a default value has.
  if (next->empty()) return Attributes();
  return Attributes(std::move(next));
}

Attributes Attributes::merged(const Attributes& over) const {
  // Either side empty returns the other as is; otherwise each key of over is written on a copy, so
  // over wins on shared keys.
  if (over.empty()) return *this;
  if (empty()) return over;
  Attributes out = *this;
  for (const auto& [k, v] : over.entries()) out = out.with(k, v);
  return out;
}

bool Attributes::operator==(const Attributes& o) const {
  // Shared storage, or both empty, is equal at once; otherwise both sorted lists are compared in
  // order.
  if (entries_ == o.entries_) return true;
  const auto& a = entries();
  const auto& b = o.entries();
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || !attr_value_equal(a[i].second, b[i].second)) return false;
  }
  return true;
}

}  // namespace bkl_sys
