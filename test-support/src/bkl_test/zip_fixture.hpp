#pragma once
// Release archives for the updater tests, written entry by entry so a test can put in what no
// packager would: absolute names, "..", links, devices, setuid bits.
#include <minizip/zip.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bkl_test {

struct ZipEntry {
  std::string name{};
  std::string data{};
  uint32_t mode{S_IFREG | 0644};  // Unix mode stored in the entry's external attributes
};

// `level` 0 stores the entries uncompressed (quick for large fixtures).
inline bool write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries, int level = 6) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  bool ok = true;
  for (const auto& e : entries) {
    zip_fileinfo info{};
    info.external_fa = static_cast<uLong>(e.mode) << 16;
    constexpr uLong MADE_BY_UNIX = (3u << 8) | 20u;
    ok = ok && zipOpenNewFileInZip4_64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, level == 0 ? 0 : Z_DEFLATED, level, 0,
                                       -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, MADE_BY_UNIX, 0,
                                       0) == ZIP_OK;
    if (!e.data.empty()) {
      ok = ok && zipWriteInFileInZip(z, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    }
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  }
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

// A release of version `version`: the program (a shell script here) and a data file.
inline std::vector<ZipEntry> release(const std::string& version) {
  return {
      {"Brisklet/", "", S_IFDIR | 0755},
      {"Brisklet/bin/brisklet", "#!/bin/sh\necho " + version + "\n", S_IFREG | 0755},
      {"Brisklet/share/brisklet/version", version, S_IFREG | 0644},
  };
}

}  // namespace bkl_test
