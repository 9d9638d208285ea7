#include "bkl_platform_mac/notify_out.hpp"

#include <fmt/core.h>

#include <charconv>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/utf8.hpp"

namespace bkl_platform_mac::notify_out {

DisabledCache CACHE;

namespace {

constexpr std::string_view TARGET_BUNDLE = "com.apple.ScriptEditor";
constexpr std::string_view TARGET_PATH_SUFFIX = "/Script Editor.app";
constexpr std::chrono::seconds CACHE_FOR{30};

}  // namespace

std::string escape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string notification_script(std::string_view title, std::string_view body) {
  return fmt::format("display notification \"{}\" with title \"{}\"", escape_literal(body), escape_literal(title));
}

bool notify(Sys& sys, std::string_view title, std::string_view body) {
  return notify_all(sys, {Notification{std::string(title), std::string(body)}});
}

bool notify_all(Sys& sys, const std::vector<Notification>& items) {
  if (items.empty()) return true;
  std::vector<std::string> args;
  args.reserve(items.size() * 2);
  for (const auto& n : items) {
    args.emplace_back("-e");
    args.push_back(notification_script(n.title, n.body));
  }
  auto r = sys.run_tool("osascript", args);
  if (!r.launched) {
    bkl_core::diag_log::say("degrade", fmt::format("bkl-platform-mac: osascript launch failed (reminder best-effort, not blocking): {}",
                        r.launch_error));
    return false;
  }
  if (r.success) return true;
  std::string err{bkl_core::unicode::trim(bkl_core::utf8::lossy(r.err))};
  // A tool killed at its time limit may have said nothing; the line still says why it failed.
  if (err.empty() && r.timed_out) err = "timed out";
  bkl_core::diag_log::say("degrade", fmt::format("bkl-platform-mac: osascript notification failed (reminder best-effort, not blocking): {}", err));
  return false;
}

bool notifications_disabled(Sys& sys, DisabledCache& cache) {
  std::lock_guard lock(cache.mutex);
  if (cache.checked &&
      std::chrono::duration_cast<std::chrono::seconds>(sys.steady_now() - *cache.checked) < CACHE_FOR) {
    return cache.disabled;
  }
  auto r = sys.run_tool("defaults", {"read", "com.apple.ncprefs"});
  bool disabled = false;
  if (r.launched && r.success) {
    disabled = ncprefs_apps::blocks_target(ncprefs_apps::parse(bkl_core::utf8::lossy(r.out)));
  }
  cache.checked = sys.steady_now();
  cache.disabled = disabled;
  return disabled;
}

void force_from_probe(Sys& sys) {
  const auto* probe = bkl_core::probes::lookup("BKL_NOTIFY_FORCE");
  if (!probe || !bkl_core::probes::announced_read(*probe)) return;
  notify(sys, "Brisklet", "Notification chain test (BKL_NOTIFY_FORCE)");
  fmt::print(stderr, "bkl-platform-mac: forced test notification sent\n");
}

namespace ncprefs_apps {

namespace {

enum class Kind { Auth, Bundle, Path };
struct Entry {
  Kind kind;
  std::string value;
};

constexpr std::string_view AUTH_PREFIX = "auth = ";
constexpr std::string_view BUNDLE_PREFIX = "\"bundle-id\" = ";
constexpr std::string_view PATH_PREFIX = "path = ";

std::vector<Entry> entries(std::string_view listing) {
  std::vector<Entry> out;
  while (!listing.empty()) {
    auto nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    listing = nl == std::string_view::npos ? std::string_view{} : listing.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = bkl_core::unicode::trim_start(line);
    if (line.starts_with(AUTH_PREFIX)) {
      out.push_back({Kind::Auth, value_after_eq(line)});
    } else if (line.size() > 13 && line.starts_with(BUNDLE_PREFIX)) {
      out.push_back({Kind::Bundle, value_after_eq(line)});
    } else if (line.starts_with(PATH_PREFIX)) {
      out.push_back({Kind::Path, value_after_eq(line)});
    }
  }
  return out;
}

// An optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> parse_auth(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  if (s[0] == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string value_after_eq(std::string_view line) {
  line = bkl_core::unicode::trim(line);
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view v = bkl_core::unicode::trim(line.substr(eq + 1));
  auto first = v.find('"');
  auto last = v.rfind('"');
  if (first != std::string_view::npos && last > first) return std::string(v.substr(first + 1, last - first - 1));
  while (v.ends_with(';')) v.remove_suffix(1);
  return std::string(v);
}

std::vector<PrefApp> parse(std::string_view listing) {
  auto es = entries(listing);
  std::vector<PrefApp> apps;
  std::size_t i = 0;
  while (i < es.size()) {
    const Entry& e = es[i];
    if (e.kind == Kind::Path) {
      ++i;
      continue;
    }
    PrefApp app;
    if (e.kind == Kind::Auth) {
      // An auth entry belongs to the bundle id right after it; with anything else both go.
      if (i + 1 >= es.size() || es[i + 1].kind != Kind::Bundle) {
        i += 2;
        continue;
      }
      if (auto v = parse_auth(e.value)) {
        app.auth_parsed = true;
        app.auth = *v;
      }
      ++i;
    }
    app.bundle_id = es[i].value;
    ++i;
    if (i < es.size() && es[i].kind == Kind::Path) {
      app.path = es[i].value;
      ++i;
    }
    apps.push_back(std::move(app));
  }
  return apps;
}

bool blocks_target(const std::vector<PrefApp>& apps) {
  for (const auto& a : apps) {
    bool target = equals_ascii_ci(a.bundle_id, TARGET_BUNDLE) ||
                  (a.path.size() > 17 && a.path.ends_with(TARGET_PATH_SUFFIX));
    if (target && a.auth_parsed && (a.auth & 0x2) == 0) return true;
  }
  return false;
}

}  // namespace ncprefs_apps

}  // namespace bkl_platform_mac::notify_out
