#include <gtest/gtest.h>

#include <set>

#include "bkl_core/transfer.hpp"
#include "bkl_core/utf8.hpp"
#include "store_fixture.hpp"

using namespace bkl_core;
using store_fixture::read_file;
using store_fixture::TempDir;
using store_fixture::write_file;
namespace fs = std::filesystem;

namespace {
std::string note(std::string_view id, std::string_view body) {
  return "---\nid: " + std::string(id) + "\n---\nTitle\n" + std::string(body);
}
}  // namespace

// Images get free names with the references rewritten; header-less notes and known ids are
// skipped; notes from every depth land flat in the inbox.
TEST(TransferImport, CopiesImagesUnderFreeNamesAndRewritesReferences) {
  TempDir d;
  fs::path v = d / "vault", src = d / "src";
  write_file(v / "assets/p.png", "old image");
  write_file(v / "known.md", note("aaaaaa", "in vault"));
  write_file(src / "assets/p.png", "new image");
  write_file(src / "assets/r.gif", "gif");
  write_file(src / "assets/readme.txt", "not an image");
  write_file(src / "Deep/assets/noext", "no extension");
  write_file(src / "one.md", note("bbbbbb", "![x](assets/p.png) and ![y](assets/r.gif)"));
  write_file(src / "Deep/two.md", note("cccccc", "see ](assets/p.png)"));
  write_file(src / "Deep/three.md", note("cccccc", "same new id"));
  write_file(src / "plain.md", "no header at all");
  write_file(src / "dup.md", note("aaaaaa", "already in vault"));
  write_file(src / "assets/inside.md", note("dddddd", "notes in assets folders are not notes"));
  write_file(src / ".hidden/h.md", note("eeeeee", "hidden"));
  write_file(src / "x.sync-conflict-1.md", note("ffffff", "conflict copy"));

  auto counts = transfer::import_md_files(v, src);
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_EQ(*counts, (transfer::ImportCounts{3, 2, 2}));

  EXPECT_EQ(read_file(v / "assets/p.png"), "old image");
  EXPECT_EQ(read_file(v / "assets/p-2.png"), "new image");
  EXPECT_EQ(read_file(v / "assets/r.gif"), "gif");
  EXPECT_FALSE(fs::exists(v / "assets/readme.txt"));
  EXPECT_EQ(read_file(v / "one.md"), note("bbbbbb", "![x](assets/p-2.png) and ![y](assets/r.gif)"));
  // Deep has no p.png of its own: its note's reference is not another folder's to rewrite.
  EXPECT_EQ(read_file(v / "two.md"), note("cccccc", "see ](assets/p.png)"));
  EXPECT_EQ(read_file(v / "three.md"), note("cccccc", "same new id"));
  for (const char* absent : {"plain.md", "dup.md", "inside.md", "h.md", "x.sync-conflict-1.md"})
    EXPECT_FALSE(fs::exists(v / absent)) << absent;
  for (const auto& e : fs::directory_iterator(v))
    EXPECT_FALSE(e.path().string().ends_with(".tmp") || e.path().string().ends_with(".part")) << e.path();
}

// Each note's references are rewritten once, from its own folder's renames: a new name that
// is another image's old name is not rewritten again, and same-named images of two folders
// keep their notes apart. An image whose name cannot be placed is left out alone.
TEST(TransferImport, ReferencesFollowTheirOwnFoldersImagesOnce) {
  TempDir d;
  fs::path v = d / "vault", src = d / "src";
  write_file(v / "assets/p.png", "vault p");
  write_file(src / "assets/p.png", "src p");
  write_file(src / "assets/p-2.png", "src p-2");
  write_file(src / "a.md", note("aaaaaa", "![](assets/p.png)"));
  write_file(src / "b.md", note("bbbbbb", "![](assets/p-2.png)"));
  write_file(src / "One/assets/q.png", "one q");
  write_file(src / "Two/assets/q.png", "two q");
  write_file(src / "One/c.md", note("cccccc", "![](assets/q.png)"));
  write_file(src / "Two/e.md", note("eeeeee", "![](assets/q.png)"));
  write_file(src / "Odd/assets/x\\y.png", "odd");
  write_file(src / "Odd/f.md", note("ffffff", "![](assets/x\\y.png) ![](assets/q.png)"));

  auto counts = transfer::import_md_files(v, src);
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_EQ(counts->imported, 5u);
  EXPECT_EQ(counts->images, 4u);
  EXPECT_EQ(counts->images_failed, 1u);

  auto image_of = [&](const char* file) {
    const std::string text = read_file(v / file);
    const size_t at = text.find("](assets/") + 9;
    return read_file(v / "assets" / text.substr(at, text.find(')', at) - at));
  };
  EXPECT_EQ(image_of("a.md"), "src p");
  EXPECT_EQ(image_of("b.md"), "src p-2");
  EXPECT_EQ(image_of("c.md"), "one q");
  EXPECT_EQ(image_of("e.md"), "two q");
  EXPECT_EQ(read_file(v / "f.md"), note("ffffff", "![](assets/x\\y.png) ![](assets/q.png)"));
  EXPECT_EQ(read_file(v / "assets/p.png"), "vault p");
}

// An existing note file is never replaced: the imported one takes the next free name.
TEST(TransferImport, NeverReplacesAnExistingNoteFile) {
  TempDir d;
  fs::path v = d / "vault", src = d / "src";
  write_file(v / "Plan.md", "a file someone wrote, without a header");
  write_file(v / "Plan-2.md", note("111111", "taken too"));
  write_file(src / "Plan.md", note("222222", "imported"));
  write_file(src / "Sub/Plan.md", note("333333", "imported from a sub-folder"));
  auto counts = transfer::import_md_files(v, src);
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_EQ(counts->imported, 2u);
  EXPECT_EQ(read_file(v / "Plan.md"), "a file someone wrote, without a header");
  EXPECT_EQ(read_file(v / "Plan-2.md"), note("111111", "taken too"));
  std::set<std::string> got{read_file(v / "Plan-3.md"), read_file(v / "Plan-4.md")};
  EXPECT_EQ(got, (std::set<std::string>{note("222222", "imported"), note("333333", "imported from a sub-folder")}));
}

// Importing a folder into itself, into a folder inside it, or from inside the vault is
// refused before anything is written.
TEST(TransferImport, RefusesOverlappingFolders) {
  TempDir d;
  fs::path v = d / "vault";
  write_file(v / "assets/p.png", "img");
  write_file(v / "Work/b.md", note("bbbbbb", "b"));
  fs::create_directory_symlink(v, d / "vault-link");
  for (const fs::path& src : {v, v / "Work", d.path, d / "vault-link"}) {
    auto r = transfer::import_md_files(v, src);
    EXPECT_FALSE(r) << src;
  }
  EXPECT_FALSE(fs::exists(v / "assets/p-2.png"));
  EXPECT_FALSE(transfer::import_md_files(v, d / "missing"));
}

// Links inside the source are not followed: nothing outside the chosen folder is read.
TEST(TransferImport, NeverFollowsSymbolicLinks) {
  TempDir d;
  fs::path v = d / "vault", src = d / "src";
  fs::create_directories(v);
  write_file(d / "outside/secret.md", note("999999", "secret"));
  write_file(d / "outside/assets/s.png", "img");
  write_file(src / "a.md", note("aaaaaa", "a"));
  fs::create_directory_symlink(d / "outside", src / "linked");
  fs::create_directory_symlink(d / "outside/assets", src / "assets");
  fs::create_symlink(d / "outside/secret.md", src / "secret.md");
  fs::create_directory_symlink(src, src / "loop");
  auto counts = transfer::import_md_files(v, src);
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_EQ(*counts, (transfer::ImportCounts{1, 0, 0}));
  EXPECT_FALSE(fs::exists(v / "secret.md"));
}

// A file the import cannot take (here text that is not UTF-8, as a UTF-16 export of another tool
// is) is counted and named; the files after it are still imported.
TEST(TransferImport, AFileThatCannotBeImportedIsNamedAndTheRestStillComeIn) {
  TempDir d;
  fs::path v = d / "vault", src = d / "src";
  fs::create_directories(v);
  write_file(src / "a.md", note("aaaaaa", "first"));
  write_file(src / "b-utf16.md", std::string("\xff\xfe-\0-\0-\0\n\0", 10));
  write_file(src / "c.md", note("cccccc", "third"));
  auto counts = transfer::import_md_files(v, src);
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_EQ(counts->imported, 2u);
  EXPECT_EQ(counts->failed, 1u);
  EXPECT_EQ(counts->first_failed, "b-utf16.md");
  EXPECT_EQ(counts->first_step, transfer::FileStep::Read);
  EXPECT_EQ(counts->first_error, Error::msg(std::string(utf8::NOT_UTF8)));
  EXPECT_TRUE(fs::exists(v / "a.md"));
  EXPECT_TRUE(fs::exists(v / "c.md"));
}

// A file the vault cannot take is counted at the step that failed, with the system's error: here an
// image, where a file holds the place of the vault's image folder.
TEST(TransferImport, AFileTheVaultCannotTakeIsCountedAtTheWriteStep) {
  TempDir d;
  fs::path v = d / "vault", src = d / "src";
  write_file(v / "assets", "a file where the image folder goes");
  write_file(src / "assets/pic.png", "png");
  write_file(src / "a.md", note("aaaaaa", "first"));
  auto counts = transfer::import_md_files(v, src);
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_EQ(counts->imported, 1u);
  EXPECT_EQ(counts->failed, 1u);
  EXPECT_EQ(counts->first_failed, "assets/pic.png");
  EXPECT_EQ(counts->first_step, transfer::FileStep::Write);
  EXPECT_NE(counts->first_error.os_code, 0) << counts->first_error.text;
}
