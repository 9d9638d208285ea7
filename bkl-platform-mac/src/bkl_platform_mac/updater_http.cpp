// The updater's network half: the manifest request and the streamed, digested download.
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "bkl_core/probes.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/updater.hpp"
#include "updater_digest.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::updater {

using bkl_core::Error;
using bkl_core::fail;

namespace {

bool has_prefix_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

void global_init() {
  static std::once_flag once;
  // call_once runs the library-wide initialisation a single time even when several threads make
  // requests.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// One request's handle with the client settings every update request shares.
Easy make_easy(const std::string& url, const Agent& agent, char* error_buf) {
  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buf);
  // Keeps libcurl from raising signals in this process, for instance for name-lookup timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR instead of
  // passing the error page to the write callback.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Plain http is accepted for the first request only when the agent allows loopback http.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, agent.allow_loopback_http ? "http,https" : "https");
  // A redirect may never downgrade to plain http, not even in a loopback test.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(agent.connect_timeout.count()));
  // The transfer is aborted when it stays below low_speed_bytes per second for the low_speed_time
  // period.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(agent.low_speed_bytes));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(agent.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(DOWNLOAD_BUFFER));
  return easy;
}

// The error buffer holds libcurl's detailed message for the failed transfer; the generic text for
// the code is used only when the buffer is empty.
std::string curl_text(CURLcode code, const char* error_buf) {
  if (error_buf[0] != '\0') return error_buf;
  return curl_easy_strerror(code);
}

// [SECTION] Manifest

struct ManifestSink {
  std::string body{};
  bool cut{false};
};

// Keeps at most MANIFEST_BODY_LIMIT bytes: with a limit of 1000, a 900-byte body and a 300-byte
// chunk, 100 bytes are appended, cut is set and 0 is returned, which libcurl reports as
// CURLE_WRITE_ERROR.
size_t manifest_write(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<ManifestSink*>(user);
  size_t len = size * n;
  size_t room = MANIFEST_BODY_LIMIT - sink->body.size();
  if (len > room) {
    sink->body.append(data, room);
    sink->cut = true;
    return 0;  // stops the transfer; the body is cut at the limit
  }
  sink->body.append(data, len);
  return len;
}

// [SECTION] Download

struct DownloadSink {
  // part is the temporary file, fd its descriptor once opened, total the bytes written so far and
  // limit the size the caller expects.
  fs::path part{};
  int fd{-1};
  Sha256 digest{};
  uint64_t total{0};
  uint64_t limit{0};
  const Progress* progress{nullptr};
  // Set by the callback when it stops the transfer, holding the reason.
  std::optional<std::string> error{};

  ~DownloadSink() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops until every byte is written, since write may accept only part of the buffer.
bool write_all(int fd, const char* data, size_t len, std::string& error) {
  while (len > 0) {
    ssize_t w = ::write(fd, data, len);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error = fmt::format("disk write failed: {}", Error::io(errno).text);
      return false;
    }
    if (w == 0) {
      error = "disk write failed: failed to write whole buffer";
      return false;
    }
    data += w;
    len -= static_cast<size_t>(w);
  }
  return true;
}

size_t download_write(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  size_t len = size * n;
  if (sink->fd < 0) {
    // Created at the first byte, so a request that fails outright touches no file.
    sink->fd = ::open(sink->part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (sink->fd < 0) {
      sink->error = fmt::format("temp file create failed: {}", Error::io(errno).text);
      return 0;
    }
  }
  // total never exceeds limit, so the subtraction does not wrap; with limit 100 and total 90, a
  // 20-byte chunk is refused.
  if (len > sink->limit - sink->total) {
    sink->error = fmt::format("download larger than the manifest size ({} bytes)", sink->limit);
    return 0;
  }
  sink->digest.update(data, len);
  std::string err;
  if (!write_all(sink->fd, data, len, err)) {
    sink->error = std::move(err);
    return 0;
  }
  sink->total += len;
  // Reports the running byte total after each chunk, when a callback is set.
  if (*sink->progress) (*sink->progress)(sink->total);
  return len;
}

}  // namespace

Agent agent() {
  Agent a;
  if (auto v = bkl_core::probes::read("BKL_UPDATE_URL")) {
    a.allow_loopback_http = has_prefix_nocase(*v, "http://") && bkl_core::updater::url_allowed(*v);
  }
  return a;
}

bool location_allowed(std::string_view url, const Agent& agent) {
  if (!bkl_core::updater::url_allowed(url)) return false;
  return has_prefix_nocase(url, "https://") || agent.allow_loopback_http;
}

namespace {

constexpr std::string_view REQUEST_FAILED = "manifest request failed", READ_FAILED = "manifest read failed";

// Builds a NotReceived error whose text is "step: detail", with os code 0, and keeps the detail on
// its own as well.
std::unexpected<ManifestError> not_received(std::string_view step, std::string detail) {
  return std::unexpected(ManifestError{{fmt::format("{}: {}", step, detail), 0}, ManifestFailure::NotReceived,
                                       std::move(detail)});
}

}  // namespace

std::expected<UpdateManifest, ManifestError> fetch_manifest(const std::string& url, const Agent& agent) {
  if (!location_allowed(url, agent)) {
    return not_received(REQUEST_FAILED, fmt::format("refused location (https only): {}", url));
  }
  char error_buf[CURL_ERROR_SIZE] = {0};
  Easy easy = make_easy(url, agent, error_buf);
  if (!easy) return not_received(REQUEST_FAILED, "client setup failed");
  ManifestSink sink;
  // The total time limit applies only to the manifest; the download has no overall limit, only the
  // low-speed one.
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(agent.manifest_total.count()));
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, manifest_write);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(easy.get());
  // A transfer stopped by manifest_write at the size limit is not a network failure; its cut body
  // goes on to the UTF-8 and parse checks.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.cut)) {
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // A status below 400 with some body received means the request was answered and the failure
    // came while reading.
    bool in_body = status > 0 && status < 400 && !sink.body.empty();
    // A connection the system refused or could not route is said in the system's words, which
    // the user reads in their own language; the log keeps the client's fuller words.
    long os_errno = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &os_errno);
    if (rc == CURLE_COULDNT_CONNECT && os_errno != 0) {
      const Error system = Error::io(int(os_errno));
      return std::unexpected(ManifestError{{fmt::format("{}: {}", REQUEST_FAILED, curl_text(rc, error_buf)), system.os_code},
                                           ManifestFailure::NotReceived, system.text});
    }
    return not_received(in_body ? READ_FAILED : REQUEST_FAILED, curl_text(rc, error_buf));
  }
  if (!bkl_core::utf8::is_valid(sink.body)) return not_received(READ_FAILED, "stream did not contain valid UTF-8");
  auto manifest = bkl_core::updater::parse_manifest(sink.body);
  if (!manifest) {
    // A body that arrived but does not parse is Unusable rather than NotReceived, and keeps the
    // parser's error.
    return std::unexpected(ManifestError{manifest.error(), ManifestFailure::Unusable, manifest.error().text});
  }
  return std::move(*manifest);
}

// Appends rather than replacing an extension: "x.zip" becomes "x.zip.part".
fs::path part_path(const fs::path& dest) {
  fs::path p = dest;
  p += ".part";
  return p;
}

Result<std::string> download(const std::string& url, const fs::path& dest, uint64_t expected_size,
                             const Progress& progress, const Agent& agent) {
  if (!location_allowed(url, agent)) {
    return fail(fmt::format("download request failed: refused location (https only): {}", url));
  }
  // A zero size or one above DOWNLOAD_LIMIT is refused before any request is made.
  if (expected_size == 0 || expected_size > DOWNLOAD_LIMIT) {
    return fail(fmt::format("download request failed: size {} outside 1..{} bytes", expected_size, DOWNLOAD_LIMIT));
  }
  char error_buf[CURL_ERROR_SIZE] = {0};
  Easy easy = make_easy(url, agent, error_buf);
  if (!easy) return fail("download request failed: client setup failed");
  DownloadSink sink;
  sink.part = part_path(dest);
  sink.limit = expected_size;
  sink.progress = &progress;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, download_write);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(easy.get());
  // Checked first: when download_write returns 0, libcurl reports only a generic write error,
  // while the sink's message says why.
  if (sink.error) return fail(*sink.error);
  if (rc != CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Nothing of a successful response arrived: the request itself failed.
    if (rc == CURLE_HTTP_RETURNED_ERROR || (sink.total == 0 && (status < 200 || status >= 300))) {
      return fail(fmt::format("download request failed: {}", curl_text(rc, error_buf)));
    }
    return fail(fmt::format("download interrupted: {} ({} bytes received)", curl_text(rc, error_buf), sink.total));
  }
  if (sink.total != expected_size) {
    return fail(fmt::format("download incomplete ({} of {} bytes)", sink.total, expected_size));
  }
  // The body is on disk before the file takes its final name.
  int synced = ::fsync(sink.fd) == 0 ? 0 : errno;
  int closed = ::close(sink.fd) == 0 ? 0 : errno;
  // Cleared so the sink's destructor does not close the descriptor again.
  sink.fd = -1;
  if (synced != 0 || closed != 0) {
    return fail(fmt::format("disk write failed: {}", Error::io(synced != 0 ? synced : closed).text));
  }
  // The .part file replaces any file already at dest.
  if (::rename(sink.part.c_str(), dest.c_str()) != 0) {
    return fail(fmt::format("rename into place failed: {}", Error::io(errno).text));
  }
  std::string hex = sink.digest.hex();
  bkl_core::trace::err_c("bkl-updater: download complete %llu bytes (manifest %llu) -> %s sha256=%s\n",
               static_cast<unsigned long long>(sink.total), static_cast<unsigned long long>(expected_size),
               dest.c_str(), hex.c_str());
  return hex;
}

}  // namespace bkl_platform_mac::updater
