/*
 * Computes SHA-256 digests of files and compares hex digests. Sha256 owns an OpenSSL digest
 * context set up in its constructor, fed by update and finalised once by hex. file_sha256 reads a
 * file in DOWNLOAD_BUFFER-sized chunks through one such object, and digest_matches compares two
 * hex strings without regard to ASCII letter case.
 */
#include "updater_digest.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bkl_platform_mac/updater.hpp"

namespace bkl_platform_mac::updater {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // When allocation fails, ctx_ stays null, update does nothing and hex returns an empty string.
  if (ctx_) EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, size_t len) {
  if (ctx_) EVP_DigestUpdate(ctx_, data, len);
}

std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!ctx_ || EVP_DigestFinal_ex(ctx_, md, &n) != 1) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    // High nibble first: a byte 0x3c becomes "3c", so the 32 bytes of a SHA-256 digest give 64
    // characters.
    out.push_back(HEX[md[i] >> 4]);
    out.push_back(HEX[md[i] & 0xF]);
  }
  return out;
}

Result<std::string> file_sha256(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bkl_core::fail(fmt::format("open failed: {}", bkl_core::Error::io(errno).text));
  Sha256 digest;
  std::vector<char> buf(DOWNLOAD_BUFFER);
  for (;;) {
    ssize_t r = ::read(fd, buf.data(), buf.size());
    // A read cut short by a signal is retried.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Saved before close, which may overwrite errno.
      int e = errno;
      ::close(fd);
      return bkl_core::fail(fmt::format("read failed: {}", bkl_core::Error::io(e).text));
    }
    if (r == 0) break;
    digest.update(buf.data(), static_cast<size_t>(r));
  }
  ::close(fd);
  return digest.hex();
}

bool digest_matches(std::string_view expected, std::string_view actual) {
  if (expected.size() != actual.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < expected.size(); ++i)
    if (lower(expected[i]) != lower(actual[i])) return false;
  return true;
}

}  // namespace bkl_platform_mac::updater
