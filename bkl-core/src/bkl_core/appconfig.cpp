/*
 * Reads and writes the per-user AppConfig as JSON. parse_app_config passes each member of the root
 * object to read_member, and load turns any read or parse failure into defaults. save serializes
 * before touching the disk. push_recent_vault uses same_path, built on components, to decide which
 * recent vaults count as one.
 */
#include "appconfig.hpp"

#include <algorithm>

#include "fsutil.hpp"
#include "json.hpp"
#include "probes.hpp"
#include "utf8.hpp"
#include "vault.hpp"

namespace bkl_core::appconfig {

namespace fs = std::filesystem;

namespace {

// Splits on '/' into non-empty pieces, with "/" first for an absolute path. Example: "/a//./b/"
// gives {"/", "a", "b"}, while "./a" keeps its leading "." and gives {".", "a"}.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  if (p.starts_with('/')) out.push_back("/");
  size_t i = 0;
  // The bound includes size() so the piece after the last '/' is read; an empty path makes one
  // pass and yields nothing.
  while (i <= p.size()) {
    size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = p.size();
    std::string_view c = p.substr(i, end - i);
    bool leading = i == 0;
    if (!c.empty() && (c != "." || leading)) out.push_back(c);
    i = end + 1;
  }
  return out;
}

[[nodiscard]] Result<json::Json> path_json(const fs::path& p) {
  if (!utf8::is_valid(p.native())) return fail("path contains invalid UTF-8 characters");
  return json::Json(p.native());
}

// Unknown keys are passed over, a null vault clears it, and a value of the wrong type fails the
// whole parse.
[[nodiscard]] Status read_member(AppConfig& c, const json::Member& m) {
  auto node = m.node();
  if (m.key == "vault") {
    if (node.is_null())
      c.vault.reset();
    else
      c.vault = fs::path(BKL_TRY(node.as_string()));
  } else if (m.key == "daily_heading") {
    c.daily_heading = BKL_TRY(node.as_string());
  } else if (m.key == "recent_vaults") {
    std::vector<fs::path> list;
    for (const auto& item : BKL_TRY(node.items())) list.emplace_back(BKL_TRY(item.as_string()));
    c.recent_vaults = std::move(list);
  }
  return ok();
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return components(a.native()) == components(b.native()); }

fs::path AppConfig::default_path() { return probes::config::root() / "app.json"; }

Result<AppConfig> parse_app_config(std::string_view text) {
  auto doc = BKL_TRY(json::parse(text));
  AppConfig c;
  // Members are applied in order, so a repeated key keeps its last value.
  for (const auto& m : BKL_TRY(doc.root().members())) BKL_TRYV(read_member(c, m));
  return c;
}

Result<std::string> to_json(const AppConfig& c) {
  json::Json o = json::Json::object();
  o["vault"] = c.vault ? BKL_TRY(path_json(*c.vault)) : json::Json(nullptr);
  o["daily_heading"] = c.daily_heading;
  json::Json recent = json::Json::array();
  for (const auto& p : c.recent_vaults) recent.push_back(BKL_TRY(path_json(p)));
  o["recent_vaults"] = std::move(recent);
  return json::dump_pretty(o);
}

AppConfig AppConfig::load(const fs::path& file) {
  auto text = fsutil::read_utf8(file);
  if (!text) return AppConfig{};
  return parse_app_config(*text).value_or(AppConfig{});
}

Status AppConfig::save(const fs::path& file) const {
  // Serializing first makes a path that is not valid UTF-8 fail before any folder is made.
  auto bytes = BKL_TRY(to_json(*this));
  if (file.has_parent_path()) BKL_TRYV(fsutil::create_dir_all(file.parent_path()));
  return vault::atomic_write(file, bytes);
}

void AppConfig::push_recent_vault(const fs::path& v) {
  // Example with [a, b, c, d, e]: pushing c gives [c, a, b, d, e]; pushing a new f gives [f, a, b,
  // c, d].
  std::erase_if(recent_vaults, [&](const fs::path& p) { return same_path(p, v); });
  recent_vaults.insert(recent_vaults.begin(), v);
  if (recent_vaults.size() > MAX_RECENT_VAULTS) recent_vaults.resize(MAX_RECENT_VAULTS);
}

}  // namespace bkl_core::appconfig
