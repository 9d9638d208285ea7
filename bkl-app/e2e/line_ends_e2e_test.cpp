// A note file written elsewhere keeps its own line ends and its ending when the user edits one
// line of it in a sticker: every save dropped the file's last line feed, and a CR LF file was
// written back with LF, header and all.
#include <gtest/gtest.h>

#include <algorithm>

#include "edge_steps.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;

using LineEnds = BaseFolder;

TEST_F(LineEnds, AnEditedNoteKeepsItsFilesLineEndsAndEnding) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  const std::string crlf = "---\r\nid: crlf01\r\npinned: false\r\n---\r\nShopping\r\n- apples\r\n- pears\r\n";
  const std::string lf = "---\nid: lf01\npinned: false\n---\nTrip\n- tickets\n- passport\n";
  for (const auto& [id, file_text, nl, last] :
       {std::tuple{"crlf01", crlf, "\r\n", "pears"}, std::tuple{"lf01", lf, "\n", "passport"}}) {
    SCOPED_TRACE(id);
    Program p(BKL_BRISKLET, base / id);
    ASSERT_TRUE(p.start_floated({{"note.md", file_text}})) << read(p.err);
    const fs::path file = p.vault / "note.md";
    ASSERT_TRUE(click_into_text(p, id));
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == std::string("bkl-sticky-") + id; }, 10s))
        << KeyHolder::focused_title();
    ASSERT_EQ(xdotool("key --delay 60 ctrl+End"), 0);
    ASSERT_EQ(xdotool("type --delay 60 ' and more'"), 0);
    std::string text;
    ASSERT_TRUE(eventually([&] { return (text = read(file)).find("and more") != std::string::npos; }, 15s)) << read(p.err);
    const std::string n = nl;
    EXPECT_TRUE(text.starts_with("---" + n + "id: ")) << text;
    EXPECT_TRUE(text.ends_with(std::string("- ") + last + " and more" + n)) << text;
    const auto lfs = std::count(text.begin(), text.end(), '\n');
    const auto crs = std::count(text.begin(), text.end(), '\r');
    EXPECT_EQ(crs, n == "\r\n" ? lfs : 0) << text;
    ASSERT_EQ(p.ask("ext Quit"), "ok");
    EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  }
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
}

}  // namespace
