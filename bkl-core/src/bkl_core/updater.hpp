#pragma once
// The update manifest "latest.json": where it is fetched from, how it is read and checked,
// and whether the version it offers is newer than the running one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::updater {

struct UpdateManifest {
  std::string version{};
  std::string url{};
  std::string sha256{};  // 64 hexadecimal digits
  std::optional<std::string> notes{};
  uint64_t size{0};      // positive
  bool operator==(const UpdateManifest&) const = default;
};

// The built-in manifest location.
inline constexpr std::string_view DEFAULT_MANIFEST_URL = "https://updates.brisklet.app/download/latest.json";

// BKL_UPDATE_URL when it is set, non-empty and an allowed location (see `url_allowed`), else
// the built-in location. A refused value is reported on standard error.
std::string manifest_url();

// Whether an update location may be used: https, or plain http only to a loopback address
// (localhost, 127.0.0.0/8, [::1]) so tests can serve a manifest locally. Embedded credentials,
// white space and control characters are refused.
bool url_allowed(std::string_view url);

// Reads the manifest strictly; every problem gives "latest.json parse failed: {}" with the
// reader's description and its line and column. Besides the JSON shape, `url` must be allowed,
// `sha256` 64 hexadecimal digits and `size` positive.
[[nodiscard]] Result<UpdateManifest> parse_manifest(std::string_view text);

// A dotted version as numbers: each part digits only (one leading '+' allowed), no empty part,
// within 64 bits; none when any part fails.
std::optional<std::vector<uint64_t>> version_numbers(std::string_view version);

// Dotted versions compared part by part as numbers; a longer list with an equal prefix is
// newer; an unparsable version is never newer.
bool version_newer(std::string_view candidate, std::string_view current);
bool newer_than(std::string_view running, const UpdateManifest& manifest);

}  // namespace bkl_core::updater
