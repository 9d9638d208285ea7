#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "bkl_core/transfer.hpp"
#include "store_fixture.hpp"

using namespace bkl_core;
using store_fixture::read_file;
using store_fixture::TempDir;
using store_fixture::write_file;
namespace fs = std::filesystem;

namespace {

struct ZipEntry {
  std::string content;
  uLong method{0};
  uLong dos_date{0};
  uLong external_fa{0};
  uLong version_made_by{0};
  uLong flag{0};
};

// Reads an archive back; fails the test when it is not a valid ZIP file.
std::map<std::string, ZipEntry> read_zip(const fs::path& path) {
  std::map<std::string, ZipEntry> out;
  unzFile uf = unzOpen64(path.c_str());
  EXPECT_NE(uf, nullptr) << path;
  if (!uf) return out;
  for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
    unz_file_info64 info{};
    char name[1024];
    EXPECT_EQ(unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    ZipEntry e;
    e.method = info.compression_method;
    e.dos_date = info.dosDate;
    e.external_fa = info.external_fa;
    e.version_made_by = info.version;
    e.flag = info.flag;
    EXPECT_EQ(unzOpenCurrentFile(uf), UNZ_OK);
    char buf[4096];
    for (int n; (n = unzReadCurrentFile(uf, buf, sizeof buf)) > 0;) e.content.append(buf, static_cast<size_t>(n));
    unzCloseCurrentFile(uf);
    out.emplace(name, std::move(e));
  }
  unzClose(uf);
  return out;
}

uLong dos_time(std::time_t t) {
  std::tm u{};
  gmtime_r(&t, &u);
  return (static_cast<uLong>(u.tm_year + 1900 - 1980) << 25) | (static_cast<uLong>(u.tm_mon + 1) << 21) |
         (static_cast<uLong>(u.tm_mday) << 16) | (static_cast<uLong>(u.tm_hour) << 11) |
         (static_cast<uLong>(u.tm_min) << 5) | static_cast<uLong>(u.tm_sec / 2);
}

std::vector<std::string> names_of(const std::map<std::string, ZipEntry>& zip) {
  std::vector<std::string> names;
  for (const auto& [n, e] : zip) names.push_back(n);
  return names;
}

}  // namespace

// Notes at any depth and images of "assets" folders below the root are exported; hidden names,
// conflict copies, other files and upper-case ".MD" are not.
TEST(Transfer, ExportWritesExactlyNotesAndAssetImages) {
  TempDir d;
  fs::path v = d / "vault";
  for (const char* f : {"a.md", "assets/p.png", "Work/b.md", "Work/assets/q.JPG", "x.png", "notes.txt",
                        ".brisklet/settings.json", "c.sync-conflict-x.md", "Note.MD", "d (conflicted copy).md",
                        "Work/other/r.png", ".hidden/e.md"})
    write_file(v / f, std::string("content of ") + f);
  fs::path out = d / "out.zip";
  std::time_t before = std::time(nullptr);
  auto n = transfer::export_vault_zip(v, out);
  std::time_t after = std::time(nullptr);
  ASSERT_TRUE(n) << n.error().text;
  EXPECT_EQ(*n, 4u);
  // The user is told notes, not files: the images are counted apart.
  auto counted = transfer::export_vault_zip_counted(v, d / "counted.zip");
  ASSERT_TRUE(counted) << counted.error().text;
  EXPECT_EQ(*counted, (transfer::ExportCounts{2, 2}));

  auto zip = read_zip(out);
  EXPECT_EQ(names_of(zip), (std::vector<std::string>{"Work/assets/q.JPG", "Work/b.md", "a.md", "assets/p.png"}));
  std::set<uLong> dates;
  for (const auto& [name, e] : zip) {
    EXPECT_EQ(e.content, "content of " + name);
    EXPECT_EQ(e.method, static_cast<uLong>(Z_DEFLATED)) << name;
    EXPECT_EQ(e.external_fa, static_cast<uLong>(0100644) << 16) << name;
    EXPECT_EQ(e.version_made_by >> 8, 3u) << name;  // made by Unix
    EXPECT_EQ(e.flag & (1u << 11), 1u << 11) << name;  // UTF-8 names
    dates.insert(e.dos_date);
  }
  ASSERT_EQ(dates.size(), 1u);
  bool in_window = false;
  for (std::time_t t = before; t <= after; ++t) in_window = in_window || *dates.begin() == dos_time(t);
  EXPECT_TRUE(in_window) << "entries carry the UTC time of the export";
}

TEST(Transfer, ExportOfEmptyVaultIsAValidEmptyArchive) {
  TempDir d;
  fs::create_directories(d / "vault");
  auto n = transfer::export_vault_zip(d / "vault", d / "empty.zip");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  // Just the end-of-central-directory record with no entries (minizip's reader refuses
  // empty archives, so the bytes are checked directly).
  EXPECT_EQ(read_file(d / "empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// A link loop must not make the walk run forever, and links must not pull in outside files.
TEST(Transfer, ExportNeverFollowsSymbolicLinks) {
  TempDir d;
  fs::path v = d / "vault";
  write_file(v / "a.md", "a");
  write_file(d / "outside/secret.md", "secret");
  write_file(d / "outside/assets/s.png", "img");
  fs::create_directory_symlink(v, v / "loop");
  fs::create_directory_symlink(d / "outside", v / "elsewhere");
  fs::create_symlink(d / "outside/secret.md", v / "linked.md");
  fs::create_directory_symlink(d / "outside/assets", v / "assets");
  auto n = transfer::export_vault_zip(v, d / "out.zip");
  ASSERT_TRUE(n) << n.error().text;
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(names_of(read_zip(d / "out.zip")), std::vector<std::string>{"a.md"});
}

TEST(Transfer, ExportFailureIsReported) {
  TempDir d;
  write_file(d / "vault/a.md", "a");
  EXPECT_FALSE(transfer::export_vault_zip(d / "vault", d / "missing-folder/out.zip"));
  EXPECT_FALSE(transfer::export_vault_zip(d / "no-vault", d / "out.zip"));
}

TEST(Transfer, SkippedNames) {
  struct Row { const char* name; bool skipped; };
  const Row rows[] = {{".brisklet", true}, {".x.md", true}, {"a.sync-conflict-20240101.md", true},
                      {"a (conflicted copy 2024).md", true}, {"a.md", false}, {"sync-conflict.md", false},
                      {"\xFF.md", false}};
  for (const auto& r : rows) EXPECT_EQ(transfer::skipped_name(r.name), r.skipped) << r.name;
}

// CSV: header dropped; each line gives its longest trimmed cell (last of equal ones) unless
// its first cell is empty. Plain text: one text per paragraph.
TEST(Transfer, MigrationTextTables) {
  using V = std::vector<std::string>;
  struct Row { const char* text; bool csv; V want; };
  const Row rows[] = {
      {"title,body\nBuy milk,Get two litres\n , only\na,bb,cc", true, V{"Get two litres", "cc"}},
      {"title,body\r\nx,yy\r\n", true, V{"yy"}},
      {"title,body", true, V{}},
      {"h\n\"a,b\",c", true, V{"b\""}},  // no quoting rules
      {"h\nsame,size", true, V{"size"}},
      {"h\n  padded  ,x", true, V{"padded"}},
      {"", true, V{}},
      {"first para\nline two\n   \nsecond", false, V{"first para\nline two", "second"}},
      {"one\n\n\n\ntwo\n", false, V{"one", "two"}},
      {"\n\n\n", false, V{}},
      {"no blank lines\nat all", false, V{"no blank lines\nat all"}},
      {"keeps\r\ncarriage\r\n\r\nnext", false, V{"keeps\r\ncarriage", "next"}},
      {"  lead\n", false, V{"lead"}},
  };
  for (const auto& r : rows) EXPECT_EQ(transfer::parse_migration_text(r.text, r.csv), r.want) << r.text;
}
