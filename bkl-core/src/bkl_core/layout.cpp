#include "layout.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "diag_log.hpp"
#include "fsutil.hpp"
#include "json.hpp"
#include "utf8.hpp"
#include "vault.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_core::layout {

namespace fs = std::filesystem;

namespace {

// A variable counts when it exists and is valid text, even when empty.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !utf8::is_valid(v)) return std::nullopt;
  return std::string(v);
}

[[nodiscard]] Result<std::optional<std::string>> optional_text(const json::Node& obj, std::string_view key) {
  auto node = BKL_TRY(obj.find(key));
  if (!node || node->is_null()) return std::optional<std::string>{};
  return std::optional<std::string>{BKL_TRY(node->as_string())};
}

[[nodiscard]] Result<StickyLayout> read_layout(const json::Node& obj) {
  StickyLayout l;
  l.id = BKL_TRY(BKL_TRY(obj.get("id")).as_string());
  l.x = BKL_TRY(BKL_TRY(obj.get("x")).as_f32());
  l.y = BKL_TRY(BKL_TRY(obj.get("y")).as_f32());
  l.w = BKL_TRY(BKL_TRY(obj.get("w")).as_f32());
  l.h = BKL_TRY(BKL_TRY(obj.get("h")).as_f32());
  l.docked = BKL_TRY(optional_text(obj, "docked"));
  l.color = BKL_TRY(optional_text(obj, "color"));
  l.z = BKL_TRY(BKL_TRY(obj.get("z")).as_u32());
  if (auto mh = BKL_TRY(obj.find("manual_h")); mh && !mh->is_null()) l.manual_h = BKL_TRY(mh->as_f32());
  return l;
}

json::Json optional_json(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

}  // namespace

std::string fnv1a_hex(std::string_view text) {
  uint32_t h = 0x811c9dc5u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return fmt::format("{:08x}", h);
}

std::string device_key_from_env() {
  std::string host = env_text("COMPUTERNAME").or_else([] { return env_text("HOSTNAME"); }).value_or("pc");
  std::string user = env_text("USERNAME").value_or("");
  return fnv1a_hex(host + "/" + user);
}

LayoutStore LayoutStore::create(fs::path vault) { return LayoutStore{std::move(vault), device_key_from_env()}; }

fs::path LayoutStore::file_path() const {
  return root / ".brisklet" / fmt::format("desktop-{}.layout.json", device);
}

namespace {

// One record of the array, or none for a record whose coordinate was written as null (a
// non-finite number, by earlier versions): that sticker loses its place only.
Result<std::optional<StickyLayout>> read_item(const json::Node& item) {
  for (std::string_view key : {"x", "y", "w", "h"}) {
    if (auto v = item.find(key); v && *v && (*v)->is_null()) return std::optional<StickyLayout>{};
  }
  return std::optional<StickyLayout>{BKL_TRY(read_layout(item))};
}

// The texts of the top-level array's elements, found by following brackets and strings only, so
// that damage the JSON reader refuses for the whole text (a number out of range, a duplicate
// key, a bad escape, a trailing comma) stays inside the one element that holds it. None when the
// text does not begin as an array; an element cut off by the end of the text is the last one.
std::optional<std::vector<std::string_view>> array_elements(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || text[i] != '[') return std::nullopt;
  std::vector<std::string_view> out;
  size_t start = ++i;
  int depth = 0;
  bool in_string = false;
  auto element = [&](size_t end) {
    std::string_view e = text.substr(start, end - start);
    const size_t first = e.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos) out.push_back(e.substr(first));
  };
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if (depth == 0 && (c == ',' || c == ']')) {
      element(i);
      if (c == ']') return out;
      start = i + 1;
    }
  }
  element(text.size());
  return out;
}

}  // namespace

Result<std::vector<StickyLayout>> parse_layouts(std::string_view text) {
  auto doc = BKL_TRY(json::parse(text));
  auto items = BKL_TRY(doc.root().items());
  std::vector<StickyLayout> out;
  for (const auto& item : items) {
    if (auto l = BKL_TRY(read_item(item))) out.push_back(std::move(*l));
  }
  return out;
}

Lenient parse_layouts_lenient(std::string_view text) {
  Lenient out;
  auto whole = parse_layouts(text);
  if (whole) {
    out.layouts = std::move(*whole);
    return out;
  }
  out.first_error = whole.error();
  // Each element on its own: one that does not read is left out alone.
  for (std::string_view element : array_elements(text).value_or(std::vector<std::string_view>{})) {
    auto doc = json::parse(element);
    if (!doc) continue;
    if (auto l = read_item(doc->root()); l && *l) out.layouts.push_back(std::move(**l));
  }
  return out;
}

Result<std::string> to_json(const std::vector<StickyLayout>& layouts) {
  json::Json arr = json::Json::array();
  for (const auto& l : layouts) {
    // JSON has no non-finite numbers: a sticker without a finite place is left out (it opens
    // where a new sticker would) rather than written as null.
    if (!std::isfinite(l.x) || !std::isfinite(l.y) || !std::isfinite(l.w) || !std::isfinite(l.h)) continue;
    json::Json o = json::Json::object();
    o["id"] = l.id;
    o["x"] = json::f32(l.x);
    o["y"] = json::f32(l.y);
    o["w"] = json::f32(l.w);
    o["h"] = json::f32(l.h);
    o["docked"] = optional_json(l.docked);
    o["color"] = optional_json(l.color);
    o["z"] = l.z;
    if (l.manual_h && std::isfinite(*l.manual_h)) o["manual_h"] = json::f32(*l.manual_h);
    arr.push_back(std::move(o));
  }
  return json::dump_compact(arr);
}

namespace {

// Keeps the bytes of a layout file that did not read beside it, as "<file>.damaged" (then
// ".damaged.1", ...), before a save replaces them: the stickers it could not give back are still
// there for the user. The same bytes kept at an earlier start are kept once.
Result<fs::path> keep_damaged(const fs::path& file, std::string_view bytes) {
  const std::string base = file.filename().string() + ".damaged";
  return fsutil::at_free_name(
      file.parent_path(), [&](unsigned n) { return n == 0 ? base : fmt::format("{}.{}", base, n); },
      [&](const fs::path& target) -> Status {
        Status kept = vault::atomic_write_new(target, bytes);
        if (kept || kept.error().os_code != EEXIST) return kept;
        if (auto had = fsutil::read_regular_nofollow(target); had && *had == bytes) return ok();
        return kept;
      },
      1000);
}

void report(const std::string& msg) {
  bkl_core::trace::err("{}\n", msg);
  diag_log::diag_write("degrade", msg);
}

void report_kept(const Result<fs::path>& kept) {
  report(kept ? fmt::format("bkl-core: layout.json damaged; its bytes are kept in {}", kept->string())
              : fmt::format("bkl-core: layout.json damaged; its bytes could not be kept: {}", kept.error().text));
}

}  // namespace

Result<std::vector<StickyLayout>> LayoutStore::load(bool* damaged) const {
  if (damaged) *damaged = false;
  const fs::path path = file_path();
  auto text = fsutil::read_utf8(path);
  if (!text) {
    if (text.error().os_code == ENOENT) return std::vector<StickyLayout>{};
    // Bytes that are no text (a disk fault, another program's encoding) cannot be read at all;
    // they are kept before the next save replaces them.
    if (auto bytes = fsutil::read_regular_nofollow(path)) {
      if (damaged) *damaged = true;
      report_kept(keep_damaged(path, *bytes));
    }
    return std::unexpected(text.error());
  }
  if (auto whole = parse_layouts(*text)) return std::move(*whole);
  if (damaged) *damaged = true;
  auto parsed = parse_layouts_lenient(*text);
  report(parsed.layouts.empty()
             ? fmt::format("bkl-core: layout.json parse failed (degraded to empty layout): device={} {}", device,
                           parsed.first_error->text)
             : fmt::format("bkl-core: layout.json parse failed (kept the {} records that read; the file stays until "
                           "a sticker changes): device={} {}",
                           parsed.layouts.size(), device, parsed.first_error->text));
  report_kept(keep_damaged(path, *text));
  return std::move(parsed.layouts);
}

Status LayoutStore::save(const std::vector<StickyLayout>& layouts) const {
  auto path = file_path();
  BKL_TRYV(bkl_core::vault::hidden_dir(root));
  auto bytes = BKL_TRY(to_json(layouts));
  return vault::atomic_write(path, bytes);
}

}  // namespace bkl_core::layout
