#include <gtest/gtest.h>

#include <cerrno>

#include <string>

#include "bkl_core/assets.hpp"
#include "bkl_test/name_taker.hpp"
#include "bkl_test/no_noreplace.hpp"
#include "test_util.hpp"

namespace assets = bkl_core::assets;
using bkl_state_test::slurp;
using bkl_state_test::spit;
using bkl_test::TempDir;
namespace fs = std::filesystem;

TEST(Assets, ImageExtensions) {
  for (const char* yes : {"PNG", "Jpeg", "heic", "tif", "webp"}) EXPECT_TRUE(assets::ext_is_image(yes)) << yes;
  for (const char* no : {"svg", "png ", "", ".png", "pngx"}) EXPECT_FALSE(assets::ext_is_image(no)) << no;
}

TEST(Assets, Rand4IsTheDocumentedGenerator) {
  EXPECT_EQ(assets::rand4_from(0), "2bjr");
  EXPECT_EQ(assets::rand4_from(1), "mg00");
  EXPECT_EQ(assets::rand4_from(12345), "t8hw");
}

TEST(Assets, NewFilenameChecksTheExtension) {
  // 2026-05-01 09:30:15 at +08:00.
  auto now = bkl_core::datetime::LocalDateTime{1777599015, 0, 8 * 3600};
  for (const char* bad : {"", "PNG", "tar.gz", "a/b", "abcdefghi", "pn g"})
    EXPECT_FALSE(assets::new_asset_filename(now, bad)) << bad;
  for (std::string good : {"png", "jpeg", "mp4"}) {
    auto name = assets::new_asset_filename(now, good);
    ASSERT_TRUE(name) << good;
    // "20260501-093015-" + four characters of the alphabet + "." + extension.
    ASSERT_EQ(name->size(), 21 + good.size()) << *name;
    EXPECT_TRUE(name->starts_with("20260501-093015-")) << *name;
    EXPECT_TRUE(name->ends_with("." + good)) << *name;
    for (char c : name->substr(16, 4)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << *name;
  }
}

namespace {

// No ".part" file is left in the folder.
bool no_part_files(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().ends_with(".part")) return false;
  return true;
}

}  // namespace

TEST(Assets, AnImageTakesTheFirstFreeNumberedName) {
  TempDir tmp;
  auto written = assets::write_at_free_name(tmp.path, "photo.png", "1");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, tmp.path / "photo.png");

  spit(tmp.path / "photo-2.png", "b");
  EXPECT_EQ(*assets::write_at_free_name(tmp.path, "photo.png", "3"), tmp.path / "photo-3.png");
  EXPECT_EQ(slurp(tmp.path / "photo.png"), "1");
  EXPECT_EQ(slurp(tmp.path / "photo-2.png"), "b");
  EXPECT_EQ(slurp(tmp.path / "photo-3.png"), "3");

  // The last dot splits; a name without a dot keeps an empty extension after its number.
  spit(tmp.path / "a.b.png", "x");
  EXPECT_EQ(*assets::write_at_free_name(tmp.path, "a.b.png", "y"), tmp.path / "a.b-2.png");
  spit(tmp.path / "notes", "x");
  EXPECT_EQ(*assets::write_at_free_name(tmp.path, "notes", "y"), tmp.path / "notes-2.");

  // A dangling symbolic link is an entry too and is never replaced nor written through.
  fs::create_symlink(tmp.path / "nowhere", tmp.path / "link.png");
  EXPECT_EQ(*assets::write_at_free_name(tmp.path, "link.png", "z"), tmp.path / "link-2.png");
  EXPECT_FALSE(fs::exists(tmp.path / "nowhere"));

  // A missing folder is an error.
  EXPECT_FALSE(assets::write_at_free_name(tmp.path / "no/such", "z.png", "b"));
  EXPECT_TRUE(no_part_files(tmp.path));
}

TEST(Assets, TheTargetIsTheFirstNameAtWhichNothingIs) {
  TempDir tmp;
  EXPECT_EQ(assets::resolve_asset_target(tmp.path, "photo.png"), tmp.path / "photo.png");
  spit(tmp.path / "photo.png", "a");
  spit(tmp.path / "photo-2.png", "b");
  EXPECT_EQ(assets::resolve_asset_target(tmp.path, "photo.png"), tmp.path / "photo-3.png");
  // Names without an extension, or whose only dot starts them, are numbered with an empty one.
  spit(tmp.path / "notes", "n");
  EXPECT_EQ(assets::resolve_asset_target(tmp.path, "notes"), tmp.path / "notes-2.");
  spit(tmp.path / ".hidden", "h");
  EXPECT_EQ(assets::resolve_asset_target(tmp.path, ".hidden"), tmp.path / ".hidden-2.");
  // A dangling link is something there.
  fs::create_symlink(tmp.path / "nowhere", tmp.path / "link.png");
  EXPECT_EQ(assets::resolve_asset_target(tmp.path, "link.png"), tmp.path / "link-2.png");
  // Only a look: nothing is made.
  EXPECT_FALSE(fs::exists(tmp.path / "photo-3.png"));
}

// The write takes the name itself: a file that appeared at the target after the look (another
// program, another paste) is never replaced, and the ".part" file goes either way.
TEST(Assets, TheSafeWriteNeverReplacesAFileThatAppearedAfterTheLook) {
  TempDir tmp;
  const fs::path target = assets::resolve_asset_target(tmp.path, "shot.png");
  ASSERT_TRUE(assets::atomic_write_asset(target, "mine"));
  EXPECT_EQ(slurp(target), "mine");
  EXPECT_TRUE(no_part_files(tmp.path));

  const fs::path next = assets::resolve_asset_target(tmp.path, "shot.png");
  ASSERT_EQ(next, tmp.path / "shot-2.png");
  spit(next, "theirs");  // another program, between the look and the write
  auto clash = assets::atomic_write_asset(next, "mine too");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().os_code, EEXIST);
  EXPECT_EQ(slurp(next), "theirs");
  EXPECT_TRUE(no_part_files(tmp.path));
  // The writer that combines the two goes on to the next free name.
  EXPECT_EQ(*assets::write_at_free_name(tmp.path, "shot.png", "mine too"), tmp.path / "shot-3.png");

  // A write into a folder that is not there fails with the system's error.
  auto missing = assets::atomic_write_asset(tmp.path / "gone" / "x.png", "b");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code, ENOENT);
}

TEST(Assets, AnImageFailsRatherThanReplacingWhenEveryNumberIsTaken) {
  TempDir tmp;
  spit(tmp.path / "p.png", "x");
  for (int n = 2; n <= assets::MAX_NUMBERED; ++n) spit(tmp.path / ("p-" + std::to_string(n) + ".png"), "");
  EXPECT_FALSE(assets::write_at_free_name(tmp.path, "p.png", "new"));
  EXPECT_EQ(slurp(tmp.path / "p.png"), "x");
  EXPECT_TRUE(no_part_files(tmp.path));
  fs::remove(tmp.path / "p-9999.png");
  EXPECT_EQ(*assets::write_at_free_name(tmp.path, "p.png", "new"), tmp.path / "p-9999.png");
}

// Another program that puts its own file under a name while the image is being written there: the
// image takes the next free name and the other program's file is kept. The other program answers
// the first file made in the folder (the image's temporary file); a large image keeps the write
// going well past that answer.
TEST(Assets, AFileThatAppearsWhileTheImageIsWrittenIsKept) {
  TempDir tmp;
  bkl_test::NameTaker other(tmp.path, "photo.png", "theirs");
  const std::string image(32 << 20, 'i');
  auto used = assets::write_at_free_name(tmp.path, "photo.png", image);
  const bool theirs_made = other.made();
  ASSERT_TRUE(used);
  // Had the image been placed before the other program came, that program would have found the
  // name taken; either way nothing is lost.
  if (theirs_made) {
    // Compared without printing: the image would fill the log.
    const std::string at_name = slurp(tmp.path / "photo.png");
    EXPECT_TRUE(at_name == "theirs") << "photo.png holds " << at_name.size() << " bytes, not the other program's 6";
    EXPECT_EQ(*used, tmp.path / "photo-2.png");
  }
  EXPECT_EQ(fs::file_size(*used), image.size());
  EXPECT_TRUE(no_part_files(tmp.path));
}

// On a file system without the rename that refuses to replace, the image is placed all the same
// (by a hard link), and still never over a file.
TEST(Assets, WithoutTheNoReplaceRenameAnImageIsPlacedByALink) {
  TempDir tmp;
  spit(tmp.path / "photo.png", "theirs");
  auto got = bkl_test::run_without_noreplace_rename([&] {
    auto used = assets::write_at_free_name(tmp.path, "photo.png", "mine");
    return used ? used->filename().string() : "failed: " + used.error().text;
  });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "photo-2.png");
  EXPECT_EQ(slurp(tmp.path / "photo.png"), "theirs");
  EXPECT_EQ(slurp(tmp.path / "photo-2.png"), "mine");
  EXPECT_TRUE(no_part_files(tmp.path));
}

TEST(Assets, NamesThatAreNotOnePlainComponentAreRefused) {
  TempDir tmp;
  auto vault = tmp.path / "vault";
  spit(vault / "assets/ok.png", "img");
  spit(tmp.path / "x.png", "outside");  // reachable as ../x.png from the vault's assets folder
  spit(vault / "assets/.hidden.png", "h");
  spit(vault / "assets/a/b.png", "nested");
  fs::create_directories(vault / "List");
  for (const char* bad : {"../x.png", "a/b.png", ".hidden.png", "..", ".", "", "a\\b.png"}) {
    EXPECT_FALSE(assets::write_at_free_name(vault / "assets", bad, "x")) << bad;
    EXPECT_FALSE(assets::copy_asset_between(vault, vault / "List", bad)) << bad;
    EXPECT_FALSE(assets::read_asset(vault, std::string("assets/") + bad)) << bad;
  }
  EXPECT_FALSE(fs::exists(vault / "List/assets/x.png"));
  EXPECT_EQ(assets::read_asset(vault, "assets/ok.png"), "img");
  // Only the relative "assets/<name>" form is read.
  EXPECT_FALSE(assets::read_asset(vault, "/etc/passwd"));
  EXPECT_FALSE(assets::read_asset(vault, "ok.png"));
}

TEST(Assets, SymbolicLinksAreNotFollowedWhenReading) {
  TempDir tmp;
  auto vault = tmp.path / "vault";
  spit(tmp.path / "secret", "key");
  fs::create_directories(vault / "assets");
  fs::create_symlink(tmp.path / "secret", vault / "assets/leak.png");
  EXPECT_FALSE(assets::read_asset(vault, "assets/leak.png"));
  EXPECT_FALSE(assets::copy_asset_between(vault, vault / "List", "leak.png"));

  // An assets folder that is itself a link is not read through either.
  spit(tmp.path / "elsewhere/img.png", "x");
  fs::create_directories(vault / "Other");
  fs::create_directory_symlink(tmp.path / "elsewhere", vault / "Other/assets");
  EXPECT_FALSE(assets::read_asset(vault / "Other", "assets/img.png"));
}

TEST(Assets, CopyBetweenFolders) {
  TempDir tmp;
  auto src = tmp.path / "src";
  auto dst = tmp.path / "dst";
  spit(src / "assets/pic.png", "AAA");

  // Missing target folder: created, file written.
  auto r = assets::copy_asset_between(src, dst, "pic.png");
  EXPECT_EQ(r, (assets::CopiedAsset{"pic.png", true}));
  EXPECT_EQ(slurp(dst / "assets/pic.png"), "AAA");

  // Identical bytes already there: nothing written.
  EXPECT_EQ(assets::copy_asset_between(src, dst, "pic.png"), (assets::CopiedAsset{"pic.png", false}));

  // Different bytes under the name: a numbered copy, the other file untouched.
  spit(dst / "assets/pic.png", "BBB");
  EXPECT_EQ(assets::copy_asset_between(src, dst, "pic.png"), (assets::CopiedAsset{"pic-2.png", true}));
  EXPECT_EQ(slurp(dst / "assets/pic.png"), "BBB");
  EXPECT_EQ(slurp(dst / "assets/pic-2.png"), "AAA");

  EXPECT_FALSE(assets::copy_asset_between(src, dst, "missing.png"));
  EXPECT_TRUE(no_part_files(dst / "assets"));
}

TEST(Assets, RewriteTouchesOnlyTheExactReferenceForm) {
  EXPECT_EQ(assets::rewrite_asset_ref("![a](assets/x.png) and ![b](assets/x.png)", "x.png", "x-2.png"),
            "![a](assets/x-2.png) and ![b](assets/x-2.png)");
  EXPECT_EQ(assets::rewrite_asset_ref("see assets/x.png or (assets/x.png)", "x.png", "x-2.png"),
            "see assets/x.png or (assets/x.png)");
  // Non-overlapping, left to right; a longer name sharing the prefix is untouched.
  EXPECT_EQ(assets::rewrite_asset_ref("](assets/x.png)](assets/x.png.bak)", "x.png", "y.png"),
            "](assets/y.png)](assets/x.png.bak)");
}

// All renames apply in one pass: a reference rewritten to a name that another pair renames is
// not rewritten again, whatever the order of the pairs.
TEST(Assets, RewritingSeveralRenamesTouchesEachReferenceOnce) {
  const assets::AssetRenames chain{{"p.png", "p-2.png"}, {"p-2.png", "p-2-2.png"}};
  EXPECT_EQ(assets::rewrite_asset_refs("![](assets/p.png) ![](assets/p-2.png) ![](assets/q.png)", chain),
            "![](assets/p-2.png) ![](assets/p-2-2.png) ![](assets/q.png)");
  const assets::AssetRenames swap{{"a.png", "b.png"}, {"b.png", "a.png"}};
  EXPECT_EQ(assets::rewrite_asset_refs("](assets/a.png)](assets/b.png)](assets/](assets/a.png)", swap),
            "](assets/b.png)](assets/a.png)](assets/](assets/b.png)");
  EXPECT_EQ(assets::rewrite_asset_refs("](assets/a.png", swap), "](assets/a.png");
}
