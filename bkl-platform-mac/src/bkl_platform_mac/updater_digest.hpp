#pragma once
// A streaming SHA-256 over OpenSSL's digest interface.
#include <cstddef>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace bkl_platform_mac::updater {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t len);
  // Lower-case hex of the digest of everything fed so far; the object is spent afterwards.
  std::string hex();

 private:
  EVP_MD_CTX* ctx_{nullptr};
};

}  // namespace bkl_platform_mac::updater
