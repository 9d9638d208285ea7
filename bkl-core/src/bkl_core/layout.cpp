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

Lenient parse_layouts_lenient(std::string_view text) {
  Lenient out;
  auto doc = json::parse(text);
  if (!doc) {
    out.first_error = doc.error();
    return out;
  }
  auto items = doc->root().items();
  if (!items) {
    out.first_error = items.error();
    return out;
  }
  for (const auto& item : *items) {
    // A coordinate written as null (a non-finite number, by earlier versions) loses that
    // sticker's place only; it opens where a new sticker would.
    bool lost = false;
    for (std::string_view key : {"x", "y", "w", "h"}) {
      if (auto v = item.find(key); v && *v && (*v)->is_null()) lost = true;
    }
    if (lost) continue;
    // A record that does not read (a number out of range, a missing field) is left out alone.
    if (auto l = read_layout(item)) {
      out.layouts.push_back(std::move(*l));
    } else if (!out.first_error) {
      out.first_error = l.error();
    }
  }
  return out;
}

Result<std::vector<StickyLayout>> parse_layouts(std::string_view text) {
  auto parsed = parse_layouts_lenient(text);
  if (parsed.first_error) return std::unexpected(*parsed.first_error);
  return std::move(parsed.layouts);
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

Result<std::vector<StickyLayout>> LayoutStore::load(bool* damaged) const {
  if (damaged) *damaged = false;
  auto text = fsutil::read_utf8(file_path());
  if (!text) {
    if (text.error().os_code == ENOENT) return std::vector<StickyLayout>{};
    return std::unexpected(text.error());
  }
  auto parsed = parse_layouts_lenient(*text);
  if (!parsed.first_error) return std::move(parsed.layouts);
  if (damaged) *damaged = true;
  std::string msg =
      parsed.layouts.empty()
          ? fmt::format("bkl-core: layout.json parse failed (degraded to empty layout): device={} {}", device,
                        parsed.first_error->text)
          : fmt::format("bkl-core: layout.json parse failed (kept the {} records that read; the file stays until a "
                        "sticker changes): device={} {}",
                        parsed.layouts.size(), device, parsed.first_error->text);
  bkl_core::trace::err("{}\n", msg);
  diag_log::diag_write("degrade", msg);
  return std::move(parsed.layouts);
}

Status LayoutStore::save(const std::vector<StickyLayout>& layouts) const {
  auto path = file_path();
  BKL_TRYV(bkl_core::vault::hidden_dir(root));
  auto bytes = BKL_TRY(to_json(layouts));
  return vault::atomic_write(path, bytes);
}

}  // namespace bkl_core::layout
