// The manifest request and the download against a loopback server: the network is never used.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "bkl_platform_mac/updater.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/loopback_http.hpp"
#include "bkl_test/temp_dir.hpp"

namespace fs = std::filesystem;
namespace up = bkl_platform_mac::updater;
using bkl_test::HttpReply;
using bkl_test::LoopbackHttp;

namespace {

constexpr const char* ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The short limits keep every request in these tests within a few seconds; the stall test lowers
// manifest_total further.
up::Agent loopback_agent() {
  up::Agent a;
  a.allow_loopback_http = true;
  a.connect_timeout = std::chrono::milliseconds(2000);
  a.manifest_total = std::chrono::milliseconds(3000);
  a.low_speed_time = std::chrono::seconds(1);
  return a;
}

std::string manifest_json(const std::string& url) {
  return R"({"version": "0.4.0", "url": ")" + url + R"(", "sha256": ")" + std::string(ABC_SHA256) +
         R"(", "size": 3, "notes": "Faster"})";
}


std::string payload(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

}  // namespace

TEST(UpdaterNet, FetchesAndParsesTheManifest) {
  LoopbackHttp server;
  server.route("/latest.json", HttpReply{.body = manifest_json("https://example.org/Brisklet-0.4.0.zip")});
  auto m = up::fetch_manifest(server.url("/latest.json"), loopback_agent());
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->version, "0.4.0");
  EXPECT_EQ(m->size, 3u);
  EXPECT_EQ(m->notes, "Faster");
}

// Each way a manifest request can go wrong, with the start of the text it must give.
TEST(UpdaterNet, ManifestFailuresNameTheirStep) {
  LoopbackHttp server;
  // Valid JSON of 2 MiB; cut at 1 MiB it is not.
  std::string big = R"({"notes": ")" + std::string(2 * 1024 * 1024, 'x') + "\", " + manifest_json("https://e.org/a.zip").substr(1);
  server.route("/big.json", HttpReply{.body = big});
  // A lone byte 0xE9 is not valid UTF-8; the row expects it to fail as a read, not as a parse.
  server.route("/latin1.json", HttpReply{.body = "{\"version\": \"\xe9\"}"});
  server.route("/garbage.json", HttpReply{.body = "not json"});
  // The redirect points back at this same loopback server over plain http, so it is refused even
  // with the loopback allowance.
  server.route("/to-http.json",
               HttpReply{.status = 302, .headers = {{"Location", server.url("/latest.json")}}});
  server.route("/latest.json", HttpReply{.body = manifest_json("https://example.org/a.zip")});
  up::Agent https_only = loopback_agent();
  https_only.allow_loopback_http = false;
  using K = up::ManifestFailure;
  // Each row gives a url, an agent, the expected text prefix and the expected failure kind.
  struct Row {
    std::string url;
    up::Agent agent;
    std::string prefix;
    K kind;  // which line the shell shows the user, with what they can do about it
  } rows[] = {
      {server.url("/missing.json"), loopback_agent(), "manifest request failed: ", K::NotReceived},
      {server.url("/big.json"), loopback_agent(), "latest.json parse failed: ", K::Unusable},
      {server.url("/latin1.json"), loopback_agent(), "manifest read failed: ", K::NotReceived},
      {server.url("/garbage.json"), loopback_agent(), "latest.json parse failed: ", K::Unusable},
      // Plain http needs the loopback allowance, and a redirect never leads to plain http.
      {server.url("/latest.json"), https_only, "manifest request failed: refused location", K::NotReceived},
      {server.url("/to-http.json"), loopback_agent(), "manifest request failed: ", K::NotReceived},
      {"http://example.org/latest.json", loopback_agent(), "manifest request failed: refused location", K::NotReceived},
      {"ftp://127.0.0.1/latest.json", loopback_agent(), "manifest request failed: refused location", K::NotReceived},
  };
  for (const auto& r : rows) {
    auto m = up::fetch_manifest(r.url, r.agent);
    ASSERT_FALSE(m) << r.url;
    EXPECT_TRUE(m.error().text.starts_with(r.prefix)) << r.url << ": " << m.error().text;
    EXPECT_EQ(m.error().kind, r.kind) << r.url;
    // The detail is the text without the step's name, for a line that names the step in words.
    EXPECT_TRUE(m.error().text.ends_with(m.error().detail)) << r.url;
    // For NotReceived, the detail must not repeat the word "manifest", because the step is named
    // elsewhere in words.
    if (r.kind == K::NotReceived) {
      EXPECT_EQ(m.error().detail.find("manifest"), std::string::npos) << m.error().detail;
    }
  }
  // The redirecting route is requested exactly once.
  EXPECT_EQ(server.hits("/to-http.json"), 1);
}

TEST(UpdaterNet, StalledManifestEndsAtTheTotalLimit) {
  LoopbackHttp server;
  // The server stops sending after 5 bytes. The 300 ms total below is shorter than the 1 s
  // low_speed_time, so the total limit is what ends the request.
  server.route("/latest.json", HttpReply{.body = manifest_json("https://e.org/a.zip"), .stall_after = 5});
  up::Agent a = loopback_agent();
  a.manifest_total = std::chrono::milliseconds(300);
  auto t0 = std::chrono::steady_clock::now();
  auto m = up::fetch_manifest(server.url("/latest.json"), a);
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().text.starts_with("manifest read failed: ")) << m.error().text;
  // A hang guard: the limit is 300 ms; a read that ignored it would wait for the stalled server.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

// The file takes its final name only after the last byte; until then it is the ".part"
// sibling. Progress reports running totals up to the size.
TEST(UpdaterNet, DownloadStreamsIntoPartAndRenamesAtTheEnd) {
  bkl_test::TempDir dir;
  LoopbackHttp server;
  std::string body = payload(300'000);
  // The 300,000 bytes go out in 20,000-byte chunks, and the server holds at the gate after 100,000
  // bytes, which is five chunks.
  server.route("/a.zip", HttpReply{.body = body, .chunk = 20'000, .gate_after = 100'000});
  fs::path dest = dir / "Brisklet-0.4.0.zip";
  std::vector<uint64_t> seen;
  std::atomic<uint64_t> received{0};
  // The observer waits for the server to reach the gate. It then polls up to 500 × 10 ms = 5 s for
  // the progress callback to report 100,000, checks that only the ".part" file exists, and opens
  // the gate so the download can finish.
  std::thread observer([&] {
    ASSERT_TRUE(server.wait_at_gate());
    for (int i = 0; i < 500 && received.load() < 100'000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(received.load(), 100'000u);
    EXPECT_TRUE(fs::exists(dir / "Brisklet-0.4.0.zip.part"));
    EXPECT_FALSE(fs::exists(dest));
    server.open_gate();
  });
  auto digest = up::download(server.url("/a.zip"), dest, body.size(), [&](uint64_t n) {
                               seen.push_back(n);
                               // The atomic is needed because the callback writes on the
                               // downloading thread while the observer reads it.
                               received = n;
                             },
                             loopback_agent());
  // Join before the asserts, so the observer's checks have all run and the thread is not left
  // running if an assert returns early.
  observer.join();
  ASSERT_TRUE(digest) << digest.error().text;
  EXPECT_EQ(*digest, *up::file_sha256(dest));
  EXPECT_EQ(bkl_test::read_file(dest), body);
  EXPECT_FALSE(fs::exists(up::part_path(dest)));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), body.size());
  // With 20,000-byte chunks the progress callback must run more than once, not just once at the
  // end.
  EXPECT_GT(seen.size(), 1u);
}

// A download that does not deliver exactly the manifest's bytes never gets its final name.
TEST(UpdaterNet, DownloadFailuresLeaveNoFinalFile) {
  bkl_test::TempDir dir;
  LoopbackHttp server;
  std::string body = payload(50'000);
  // The connection drops after 12,000 bytes, which is three 4,000-byte chunks.
  server.route("/drop.zip", HttpReply{.body = body, .chunk = 4'000, .drop_after = 12'000});
  // Without a length header the client can only count bytes; the row gives it a manifest size of
  // 20,000 for a 50,000-byte body.
  server.route("/long.zip", HttpReply{.body = body, .content_length = false});
  server.route("/short.zip", HttpReply{.body = body.substr(0, 30'000)});
  // Few bytes before the stall, so the client's speed average falls below the floor at once.
  server.route("/stall.zip", HttpReply{.body = body, .stall_after = 500});
  server.route("/to-http.zip", HttpReply{.status = 302, .headers = {{"Location", server.url("/short.zip")}}});
  struct Row {
    std::string path;
    uint64_t size;
    std::string expect;  // the start of the error text
  } rows[] = {
      {"/drop.zip", body.size(), "download interrupted: "},
      {"/long.zip", 20'000, "download larger than the manifest size (20000 bytes)"},
      {"/short.zip", body.size(), "download incomplete (30000 of 50000 bytes)"},
      {"/stall.zip", body.size(), "download interrupted: "},
      {"/missing.zip", body.size(), "download request failed: "},
      {"/to-http.zip", body.size(), "download request failed: "},
  };
  for (const auto& r : rows) {
    // Each row writes to its own file, for example "x-drop.zip", so a leftover file from one row
    // cannot affect another.
    fs::path dest = dir / ("x-" + r.path.substr(1));
    auto d = up::download(server.url(r.path), dest, r.size, {}, loopback_agent());
    ASSERT_FALSE(d) << r.path;
    EXPECT_TRUE(d.error().text.starts_with(r.expect)) << r.path << ": " << d.error().text;
    EXPECT_FALSE(fs::exists(dest)) << r.path;
  }
  // The dropped connection reports what arrived, and leaves it in the ".part" file.
  auto d = up::download(server.url("/drop.zip"), dir / "d.zip", body.size(), {}, loopback_agent());
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().text.find("(12000 bytes received)"), std::string::npos) << d.error().text;
  // The ".part" file keeps exactly the 12,000 bytes that arrived before the drop.
  EXPECT_EQ(fs::file_size(dir / "d.zip.part"), 12'000u);
}

TEST(UpdaterNet, DownloadRefusesSizesAndLocationsBeforeConnecting) {
  bkl_test::TempDir dir;
  LoopbackHttp server;
  server.route("/a.zip", HttpReply{.body = "abc"});
  // DOWNLOAD_LIMIT + 1 is one byte over the limit, so it is refused as a size before any request
  // is made.
  auto too_big = up::download(server.url("/a.zip"), dir / "a.zip", up::DOWNLOAD_LIMIT + 1, {}, loopback_agent());
  ASSERT_FALSE(too_big);
  EXPECT_TRUE(too_big.error().text.starts_with("download request failed: size"));
  up::Agent https_only = loopback_agent();
  https_only.allow_loopback_http = false;
  auto plain = up::download(server.url("/a.zip"), dir / "a.zip", 3, {}, https_only);
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().text.starts_with("download request failed: refused location"));
  // Zero hits shows that neither refused call reached the server.
  EXPECT_EQ(server.hits("/a.zip"), 0);
  // The same url with the loopback allowance succeeds, and the digest it returns equals
  // ABC_SHA256.
  auto ok = up::download(server.url("/a.zip"), dir / "a.zip", 3, {}, loopback_agent());
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(*ok, ABC_SHA256);
}

TEST(UpdaterNet, FileDigestAndComparison) {
  bkl_test::TempDir dir;
  bkl_test::write_file(dir / "abc", "abc");
  EXPECT_EQ(up::file_sha256(dir / "abc"), ABC_SHA256);
  auto missing = up::file_sha256(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("open failed: "));
  // A directory opens but cannot be read, so its error names the read step, not the open step.
  auto folder = up::file_sha256(dir.path);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().text.starts_with("read failed: "));

  // digest_matches ignores letter case but not a trailing space or newline.
  std::string upper = ABC_SHA256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(up::digest_matches(upper, ABC_SHA256));
  EXPECT_FALSE(up::digest_matches(std::string(ABC_SHA256) + " ", ABC_SHA256));
  EXPECT_FALSE(up::digest_matches(std::string(ABC_SHA256) + "\n", ABC_SHA256));
}

TEST(UpdaterNet, LoopbackHttpOnlyWhenTheManifestLocationIsLoopback) {
  struct Row {
    const char* env;
    bool loopback_http;
  } rows[] = {
      {"http://127.0.0.1:9/latest.json", true},
      {"http://localhost/latest.json", true},
      {"https://127.0.0.1/latest.json", false},
      {"http://example.org/latest.json", false},
      {"", false},
  };
  for (const auto& r : rows) {
    // EnvGuard sets the variable only for this loop iteration.
    bkl_test::EnvGuard env("BKL_UPDATE_URL", std::string(r.env));
    EXPECT_EQ(up::agent().allow_loopback_http, r.loopback_http) << r.env;
  }
  bkl_test::EnvGuard unset("BKL_UPDATE_URL", std::nullopt);
  EXPECT_FALSE(up::agent().allow_loopback_http);
  // A default Agent refuses plain http even to 127.0.0.1.
  up::Agent plain;
  EXPECT_TRUE(up::location_allowed("https://example.org/a.zip", plain));
  EXPECT_FALSE(up::location_allowed("http://127.0.0.1/a.zip", plain));
}
