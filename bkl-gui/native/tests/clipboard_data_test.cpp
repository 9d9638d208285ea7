// The clipboard reader's decisions: which offered target answers a wanted type, which entries of
// a file list are local files, and how an incremental transfer is put together under a cap.
#include <gtest/gtest.h>

#include "bkl_gui_native/clipboard_data.hpp"

using namespace bkl_gui::native;

TEST(ClipboardTargets, TheTypeItselfFirstThenTheNamesOtherProgramsUse) {
  struct Case {
    std::string_view mime;
    std::vector<std::string> offered;
    std::optional<std::string> chosen;
  };
  // Exact names win over aliases; a type nobody offers gives nothing; text never stands in for
  // an image.
  const Case cases[] = {
      {"image/png", {"TARGETS", "UTF8_STRING", "image/png", "image/jpeg"}, "image/png"},
      {"image/png", {"TARGETS", "UTF8_STRING", "text/html"}, std::nullopt},
      {"image/jpeg", {"image/jpg"}, "image/jpg"},
      {"image/jpeg", {"image/jpg", "image/jpeg"}, "image/jpeg"},
      {"text/uri-list", {"x-special/gnome-copied-files", "UTF8_STRING"}, "x-special/gnome-copied-files"},
      {"text/uri-list", {"x-special/gnome-copied-files", "text/uri-list"}, "text/uri-list"},
      {"image/gif", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_target(c.mime, c.offered), c.chosen) << c.mime;
}

TEST(ClipboardFileList, OnlyLocalFileUrlsSurviveDecoded) {
  struct Case {
    std::string_view list;
    std::vector<std::string> paths;
  };
  // Separators and comments, the host forms of a file URL, escapes (broken ones refuse the
  // entry), and entries that must stay data: other schemes, other hosts, relative paths, NUL,
  // queries.
  const Case cases[] = {
      {"file:///home/a/x.png\r\nfile:///tmp/y.jpg\r\n", {"/home/a/x.png", "/tmp/y.jpg"}},
      {"# comment\nfile:///a.png\n\n", {"/a.png"}},
      {"copy\nfile:///home/a/pic%20one.png", {"/home/a/pic one.png"}},
      {"cut\nfile:///one.png\nfile:///two.png", {"/one.png", "/two.png"}},
      {"file://localhost/srv/p.png\r\nFILE://LOCALHOST/q.png\r\n", {"/srv/p.png", "/q.png"}},
      {"file:/short/form.png", {"/short/form.png"}},
      {"file:///%E2%9C%93.png", {"/\xE2\x9C\x93.png"}},
      {"file://otherhost/share/p.png\r\nfile://localhostx/p.png", {}},
      {"http://example.com/p.png\r\nsmb://server/p.png\r\n", {}},
      {"file:relative/p.png\r\nfile://", {}},
      {"file:///a%00b.png\r\nfile:///bad%zz.png\r\nfile:///cut%2", {}},
      {"file:///p.png?x=1\r\nfile:///p.png#frag", {}},
      {"  file:///spaced.png  \r\n", {"/spaced.png"}},
  };
  for (const auto& c : cases) EXPECT_EQ(local_file_paths(c.list), c.paths) << c.list;
}

TEST(ClipboardFileList, UrlsWeHandOnDecodeToTheSamePath) {
  // The paste decodes %XX only: every byte that could be read otherwise is escaped.
  EXPECT_EQ(file_url_of("/home/a/pic one%.png"), "file:///home/a/pic%20one%25.png");
  EXPECT_EQ(file_url_of("/a\r\nb#?.png"), "file:///a%0D%0Ab%23%3F.png");
  for (std::string path : {"/x y/z%41.png", "/\xE2\x9C\x93/\x01\x7f.png", "/plain/name-1_2.~png"}) {
    const auto back = local_file_paths(file_url_of(path));
    ASSERT_EQ(back.size(), 1u) << path;
    EXPECT_EQ(back[0], path);
  }
  EXPECT_EQ(local_uri_list("copy\nfile:///a.png\nhttp://x/b.png\nfile:///c%20d.png"),
            "file:///a.png\r\nfile:///c%20d.png\r\n");
  EXPECT_EQ(local_uri_list("http://x/b.png\r\n"), std::nullopt);
}

TEST(ClipboardIncr, ChunksUntilTheEmptyOneAndNeverMoreThanOnePastTheCap) {
  IncrAssembly a{10};
  EXPECT_TRUE(a.add("abcd"));
  EXPECT_TRUE(a.add("efgh"));
  EXPECT_FALSE(a.add(""));
  EXPECT_TRUE(a.done);
  EXPECT_FALSE(a.over);
  EXPECT_EQ(a.bytes, "abcdefgh");
  EXPECT_FALSE(a.add("late"));
  EXPECT_EQ(a.bytes, "abcdefgh");

  // Exactly the cap is whole data; one byte more marks it too large and keeps cap + 1 bytes.
  IncrAssembly exact{8};
  EXPECT_TRUE(exact.add("abcd"));
  EXPECT_TRUE(exact.add("efgh"));
  EXPECT_FALSE(exact.add(""));
  EXPECT_FALSE(exact.over);
  EXPECT_EQ(exact.bytes.size(), 8u);

  IncrAssembly big{8};
  EXPECT_TRUE(big.add("abcdef"));
  EXPECT_FALSE(big.add("ghijklmnop"));
  EXPECT_TRUE(big.over);
  EXPECT_FALSE(big.done);
  EXPECT_EQ(big.bytes, "abcdefghi");
  EXPECT_FALSE(big.add("more"));
  EXPECT_EQ(big.bytes.size(), 9u);
}
