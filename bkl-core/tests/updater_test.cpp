/*
 * Tests the updater's manifest parsing, version comparison and update-URL rules with table-driven
 * gtest cases. A helper builds a JSON manifest around a fixed digest, and each case can append
 * fields after it. Good manifests must yield their fields; bad ones must fail with a fixed-prefix
 * message that names the fault and its position. URL cases run with the update variable set, unset
 * or empty, then check a table of accepted and refused addresses.
 */
#include <gtest/gtest.h>

#include "bkl_core/updater.hpp"
#include "store_fixture.hpp"

using namespace bkl_core;
using store_fixture::EnvGuard;

namespace {
// Sixty-four hex characters, the length of a well-formed SHA-256 digest, so only the field under
// test makes a manifest invalid.
const std::string SHA(64, 'a');

std::string manifest(std::string_view extra_fields) {
  return std::string("{\n  \"version\": \"0.3.1\",\n  \"url\": \"https://example.org/Brisklet-0.3.1.dmg\",\n") +
         "  \"sha256\": \"" + SHA + "\"" + std::string(extra_fields) + "\n}";
}
}  // namespace

TEST(Updater, ParsesManifestWithOptionalNotesAndExtraKeys) {
  // Size must parse into an unsigned count. Notes are optional and default to empty.
  auto m = updater::parse_manifest(manifest(",\n  \"size\": 1234"));
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->version, "0.3.1");
  EXPECT_EQ(m->url, "https://example.org/Brisklet-0.3.1.dmg");
  EXPECT_EQ(m->sha256, SHA);
  EXPECT_EQ(m->notes, std::nullopt);
  EXPECT_EQ(m->size, 1234u);

  // Keys the parser does not know, such as pub_date, are accepted and ignored, and an explicit
  // null for notes reads the same as an absent one.
  m = updater::parse_manifest(manifest(",\n  \"size\": 1,\n  \"notes\": null,\n  \"pub_date\": \"2026-12-01\""));
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->notes, std::nullopt);
  m = updater::parse_manifest(manifest(",\n  \"notes\": \"Fixes\",\n  \"size\": 7"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->notes, "Fixes");
}

// Every rejected manifest says so with the fixed prefix and where the problem is.
TEST(Updater, RejectsBadManifests) {
  struct Row {
    std::string text;
    const char* mentions;
  };
  // Each row pairs a bad text with a fragment its error must contain. Size is required and must be
  // a positive integer, duplicate keys are refused, the digest must be 64 hex characters, and the
  // URL must use https.
  const Row rows[] = {
      {manifest(""), "missing field `size`"},
      {manifest(",\n  \"size\": -5"), "line 5"},
      {manifest(",\n  \"size\": 1.5"), "line 5"},
      {manifest(",\n  \"size\": 0"), "size"},
      {manifest(",\n  \"size\": 9,\n  \"size\": 9"), "duplicate field `size`"},
      {manifest(",\n  \"size\": 9") + " trailing", "line"},
      {"[]", "line 1"},
      {R"({"version":"1","url":"http://example.org/x.dmg","sha256":")" + SHA + R"(","size":1})", "url"},
      {R"({"version":"1","url":"https://example.org/x.dmg","sha256":"abc","size":1})", "sha256"},
      {R"({"version":"1","url":"https://example.org/x.dmg","sha256":")" + std::string(64, 'g') + R"(","size":1})",
       "sha256"},
  };
  for (const auto& r : rows) {
    auto m = updater::parse_manifest(r.text);
    ASSERT_FALSE(m) << r.text;
    EXPECT_TRUE(m.error().text.starts_with("latest.json parse failed: ")) << m.error().text;
    EXPECT_NE(m.error().text.find(r.mentions), std::string::npos) << m.error().text;
    EXPECT_NE(m.error().text.find(" at line "), std::string::npos) << m.error().text;
    EXPECT_NE(m.error().text.find(" column "), std::string::npos) << m.error().text;
  }
}

TEST(Updater, VersionNewerTable) {
  struct Row { const char* candidate; const char* current; bool newer; };
  // Components compare as numbers, so "0.10.0" beats "0.9.9". A version with an extra trailing
  // component counts as newer, while a suffix, an empty current version or an empty component
  // makes the result false.
  const Row rows[] = {{"0.3.1", "0.3.0", true},  {"0.3.0", "0.3.0", false}, {"0.3.0", "0.3", true},
                      {"0.3", "0.3.0", false},   {"0.10.0", "0.9.9", true}, {"0.3.1-beta", "0.3.0", false},
                      {"1.0", "", false},        {"1..0", "0.1", false},    {"+1.0", "0.9", true}};
  for (const auto& r : rows) EXPECT_EQ(updater::version_newer(r.candidate, r.current), r.newer) << r.candidate << " vs " << r.current;
  updater::UpdateManifest m;
  m.version = "0.3.1";
  // The current version comes first; the manifest's version is the candidate.
  EXPECT_TRUE(updater::newer_than("0.3.0", m));
  EXPECT_FALSE(updater::newer_than("0.3.1", m));
}

// Only https, or plain http to this machine, may steer where updates come from.
TEST(Updater, ManifestLocationAndAllowedUrls) {
  {
    EnvGuard env("BKL_UPDATE_URL", std::nullopt);
    EXPECT_EQ(updater::manifest_url(), updater::DEFAULT_MANIFEST_URL);
  }
  {
    EnvGuard env("BKL_UPDATE_URL", std::string(""));
    EXPECT_EQ(updater::manifest_url(), updater::DEFAULT_MANIFEST_URL);
  }
  {
    EnvGuard env("BKL_UPDATE_URL", std::string("http://127.0.0.1:8080/latest.json"));
    EXPECT_EQ(updater::manifest_url(), "http://127.0.0.1:8080/latest.json");
  }
  {
    // A plain-http address to another host is refused: the default is used instead, and a warning
    // naming the variable goes to stderr.
    EnvGuard env("BKL_UPDATE_URL", std::string("http://evil.example/latest.json"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(updater::manifest_url(), updater::DEFAULT_MANIFEST_URL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BKL_UPDATE_URL"), std::string::npos);
  }
  EXPECT_TRUE(updater::DEFAULT_MANIFEST_URL.starts_with("https://"));
  EXPECT_TRUE(updater::DEFAULT_MANIFEST_URL.ends_with("/download/latest.json"));

  struct Row { const char* url; bool ok; };
  // The scheme is matched without regard to case. Plain http is allowed only to localhost, any
  // 127.x address or [::1]. Hosts that only start with those names, user-info before an @, an
  // empty or spaced host, and other schemes are all refused.
  const Row rows[] = {
      {"https://example.org/latest.json", true},  {"HTTPS://example.org/x", true},
      {"http://localhost/x", true},               {"http://localhost:9000/x", true},
      {"http://127.0.0.1/x", true},               {"http://127.1.2.3:80", true},
      {"http://[::1]:8000/x", true},              {"http://example.org/x", false},
      {"http://127.0.0.1.evil.example/x", false}, {"http://127.0.0.1@evil.example/x", false},
      {"http://localhost.evil.example/", false},  {"http://128.0.0.1/", false},
      {"file:///etc/passwd", false},              {"ftp://example.org/x", false},
      {"https://", false},                        {"https://exa mple.org/", false},
      {"", false},                                {"https://user@example.org/", false},
  };
  for (const auto& r : rows) EXPECT_EQ(updater::url_allowed(r.url), r.ok) << r.url;
}
