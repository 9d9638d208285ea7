/*
 * Reads the update manifest, checks the address it points to, and compares dotted version numbers.
 * read_manifest pulls version, url, sha256, optional notes and size from the JSON and rejects a
 * bad address, digest or size; parse_manifest prefixes its error text with "latest.json parse
 * failed". manifest_url takes BKL_UPDATE_URL only when url_allowed accepts it, and newer_than
 * hands a manifest's version and the running one to version_newer.
 */
#include "bkl_core/updater.hpp"

#include <fmt/core.h>

#include <cstdio>

#include "bkl_core/json.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_core::updater {

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_loopback_host(std::string_view host) {
  if (host == "[::1]") return true;
  if (host.size() == 9 && starts_with_nocase(host, "localhost")) return true;
  // Dotted IPv4 with four decimal parts and the first one 127.
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string_view p = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (p.empty() || p.size() > 3) return false;
    int v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255 || (parts == 0 && v != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

std::optional<uint64_t> parse_part(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Rejects before v * 10 + d would pass UINT64_MAX: 18446744073709551615 is accepted, one more
    // fails.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Error manifest_error(std::string_view what) { return Error::msg(fmt::format("latest.json parse failed: {}", what)); }

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

[[nodiscard]] Result<UpdateManifest> read_manifest(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  json::Node root = doc->root();
  UpdateManifest m;
  auto version = BKL_TRY(root.get("version"));
  m.version = BKL_TRY(version.as_string());
  auto url = BKL_TRY(root.get("url"));
  m.url = BKL_TRY(url.as_string());
  auto sha = BKL_TRY(root.get("sha256"));
  m.sha256 = BKL_TRY(sha.as_string());
  auto notes = BKL_TRY(root.find("notes"));
  // An absent or null "notes" leaves m.notes as it was; every other field is required.
  if (notes && !notes->is_null()) m.notes = BKL_TRY(notes->as_string());
  auto size = BKL_TRY(root.get("size"));
  m.size = BKL_TRY(size.as_u64());

  // The digest arrives over the same channel as the download location, so both must come
  // from an authenticated server and be well-formed before anything is fetched.
  if (!url_allowed(m.url)) return std::unexpected(url.error_here("`url` must be an https address"));
  if (!is_hex64(m.sha256)) return std::unexpected(sha.error_here("`sha256` must be 64 hexadecimal digits"));
  if (m.size == 0) return std::unexpected(size.error_here("`size` must be positive"));
  return m;
}

}  // namespace

// Splits on every dot and needs each part to be digits with an optional '+': "1.2.3" gives {1, 2,
// 3}, while "1..2", "1.2-rc" and "" give nullopt.
std::optional<std::vector<uint64_t>> version_numbers(std::string_view version) {
  std::vector<uint64_t> out;
  size_t start = 0;
  for (;;) {
    size_t dot = version.find('.', start);
    auto part = parse_part(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!part) return std::nullopt;
    out.push_back(*part);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool url_allowed(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  bool https = starts_with_nocase(url, "https://");
  bool http = !https && starts_with_nocase(url, "http://");
  if (!https && !http) return false;
  std::string_view rest = url.substr(https ? 8 : 7);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An '@' in the authority refuses user information in either scheme.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  // Any https host is allowed; plain http only reaches a loopback host.
  if (https) return true;
  std::string_view host = authority;
  // A bracketed host may be followed only by a port: "[::1]:8080" checks "[::1]", while "[::1]x"
  // is refused.
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return is_loopback_host(host);
}

std::string manifest_url() {
  std::optional<std::string> v = probes::read("BKL_UPDATE_URL");
  if (!v) return std::string(DEFAULT_MANIFEST_URL);
  if (!url_allowed(*v)) {
    bkl_core::trace::err_c("bkl-core: BKL_UPDATE_URL ignored (https only, or http to a loopback address)\n");
    return std::string(DEFAULT_MANIFEST_URL);
  }
  return *v;
}

Result<UpdateManifest> parse_manifest(std::string_view text) {
  auto m = read_manifest(text);
  if (!m) return std::unexpected(manifest_error(m.error().text));
  return m;
}

// Compares numerically part by part, so "1.10" is newer than "1.9"; when one list is a prefix of
// the other the longer wins, so "1.2.0" counts as newer than "1.2". An unreadable version on
// either side gives false.
bool version_newer(std::string_view candidate, std::string_view current) {
  auto a = version_numbers(candidate);
  auto b = version_numbers(current);
  if (!a || !b) return false;
  for (size_t i = 0; i < a->size() && i < b->size(); ++i)
    if ((*a)[i] != (*b)[i]) return (*a)[i] > (*b)[i];
  return a->size() > b->size();
}

bool newer_than(std::string_view running, const UpdateManifest& manifest) {
  return version_newer(manifest.version, running);
}

}  // namespace bkl_core::updater
