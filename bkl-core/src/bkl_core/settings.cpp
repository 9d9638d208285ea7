#include "settings.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string_view>

#include "diag_log.hpp"
#include "fsutil.hpp"
#include "json.hpp"
#include "utf8.hpp"
#include "vault.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_core::settings {

namespace fs = std::filesystem;

namespace {

// NaN would be written as null and make every later load fall back to defaults.
float finite_or_default(float alpha) { return std::isfinite(alpha) ? alpha : DEFAULT_UNFOCUSED_ALPHA; }

[[nodiscard]] Status read_member(Settings& s, const json::Member& m) {
  auto node = m.node();
  if (m.key == "sticky_unfocused_alpha") {
    s.sticky_unfocused_alpha = finite_or_default(BKL_TRY(node.as_f32()));
  } else if (m.key == "filename_date_prefix") {
    s.filename_date_prefix = BKL_TRY(node.as_bool());
  } else if (m.key == "calendar_sync_enabled") {
    s.calendar_sync_enabled = BKL_TRY(node.as_bool());
  } else if (m.key == "reminders_sync_enabled") {
    s.reminders_sync_enabled = BKL_TRY(node.as_bool());
  } else if (m.key == "daily_append") {
    s.daily_append = BKL_TRY(node.as_bool());
  } else if (m.key == "noshare") {
    s.noshare = BKL_TRY(node.as_bool());
  } else if (m.key == "theme") {
    s.theme = BKL_TRY(node.as_string());
  } else if (m.key == "git_history") {
    s.git_history = BKL_TRY(node.as_bool());
  } else if (m.key == "check_updates") {
    s.check_updates = BKL_TRY(node.as_bool());
  } else if (m.key == "language") {
    if (node.is_null())
      s.language.reset();
    else
      s.language = BKL_TRY(node.as_string());
  }
  return ok();
}

}  // namespace

fs::path settings_path(const fs::path& vault) { return vault / ".brisklet" / "settings.json"; }

std::optional<std::string> clamp_language(const std::optional<std::string>& tag) {
  if (tag && (*tag == "en" || *tag == "zh-Hans" || *tag == "zh-Hant")) return tag;
  return std::nullopt;
}

Result<Settings> parse_settings(std::string_view text) {
  auto doc = BKL_TRY(json::parse(text));
  Settings s;
  for (const auto& m : BKL_TRY(doc.root().members())) BKL_TRYV(read_member(s, m));
  return s;
}

Result<std::string> to_json(const Settings& in) {
  float alpha = finite_or_default(in.sticky_unfocused_alpha);
  if (alpha < 0.1f) alpha = 0.1f;
  if (alpha > 1.0f) alpha = 1.0f;
  json::Json o = json::Json::object();
  o["sticky_unfocused_alpha"] = json::f32(alpha);
  o["filename_date_prefix"] = in.filename_date_prefix;
  o["calendar_sync_enabled"] = in.calendar_sync_enabled;
  o["reminders_sync_enabled"] = in.reminders_sync_enabled;
  o["daily_append"] = in.daily_append;
  o["noshare"] = in.noshare;
  o["theme"] = in.theme;
  o["git_history"] = in.git_history;
  o["check_updates"] = in.check_updates;
  if (auto lang = clamp_language(in.language)) o["language"] = *lang;
  return json::dump_pretty(o);
}

namespace {
bool reads_back(std::string_view bytes) { return utf8::is_valid(bytes) && parse_settings(bytes).has_value(); }
}  // namespace

namespace {

// Whether the line of this failure (of one file) is due: said once, then at most every 10 s.
// Loads run on any thread, so the cells are the process's own, under a lock.
bool failure_due(const std::string& failure) {
  static std::mutex mu;
  static diag_log::ThrottledLines<uint64_t> said;
  std::lock_guard lock(mu);
  return said.due(failure, uint64_t{10}, static_cast<uint64_t>(std::time(nullptr)));
}

}  // namespace

Settings Settings::load(const fs::path& vault) {
  auto text = fsutil::read_utf8(settings_path(vault));
  if (!text) return Settings{};
  auto parsed = parse_settings(*text);
  if (parsed) return *parsed;
  std::string msg =
      "bkl-core: settings.json parse failed (falling back to defaults -- noshare etc. revert to defaults, check "
      "the file): " +
      parsed.error().text;
  // Start-up reads the file in several places; one failure of one file is said once.
  if (!failure_due(settings_path(vault).string() + "\n" + msg)) return Settings{};
  bkl_core::trace::err("{}\n", msg);
  diag_log::diag_write("degrade", msg);
  return Settings{};
}

Status Settings::save(const fs::path& vault) const {
  auto bytes = BKL_TRY(to_json(*this));
  auto dir = BKL_TRY(bkl_core::vault::hidden_dir(vault));
  auto path = settings_path(vault);
  // The first save over a file that does not read back keeps its bytes beside it. A link is
  // not followed: the bytes of a file outside the vault must not be copied into it.
  if (auto old = fsutil::read_regular_nofollow(path); old && !old->empty()) {
    if (!reads_back(*old)) BKL_TRYV(vault::atomic_write(dir / "settings.json.bad", *old));
  }
  return vault::atomic_write(path, bytes);
}

}  // namespace bkl_core::settings
