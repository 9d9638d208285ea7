// The blocks a session keeps between keystrokes are the ones a reading of the whole text gives,
// after every kind of edit: typing, joining and splitting lines, code lines meeting, a line's kind
// changed by its attributes alone, empty lines at the end of the text.
#include <gtest/gtest.h>

#include <random>

#include <fmt/core.h>

#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"
#include "bkl_platform_mac/ntv/session/site_cache.hpp"
#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

// The kept reading against a whole one; the step that broke it is named in the failure. The
// Markdown is joined again only from the pieces read since the last join, so it is also checked
// after several readings without a join between them.
void expect_same_reading(EditorSession& s, const std::string& step, bool markdown = true) {
  const bkl_sys::TextStorage& st = s.text_view->storage();
  const std::vector<model::NtvSite> whole = render::storage_sites(st);
  EXPECT_EQ(site_cache::sites(*s.site_memo, st), whole) << step;
  EXPECT_EQ(site_cache::tiles_lines(*s.site_memo, st), !model::sites::needs_rerender(whole)) << step;
  if (markdown) {
    EXPECT_EQ(s.read_md(), model::serialize::serialize_md(attr::storage_blocks(st))) << step;
  }
}

const char* const DOCS[] = {
    "# Weekend plan\n- apples\n- [ ] call mom\n1. first\n2. second\n> quoted\nplain line",
    "before\n```\nlet a = 1;\nlet b = 2;\n```\nbetween\n```\nmore code\n```\nafter",
    "one\n\n\ntwo\n\n---\n\nthree\n\n\n",
    "**bold** and *italic* and `code` and ~~gone~~\n- **item** one\n- item *two*\n\n\n",
    "```\nonly code\n```",
    "see\n![a](assets/p.png)\n![b](assets/q.png)\nmid\n![c](assets/r.png)\nend",
    "```\na\n\n\nb\n```\n\n\n```\nc\n```\n\nx\n\n",
    "",
};

// 300 random edits of `doc`, each a piece of the note itself (with its attributes, so a line's
// kind travels with it) put over a random range, a letter or line feed typed, a range deleted, or
// a range's attributes set from another place; the kept reading is checked after each.
void random_edits(const char* doc, unsigned seed) {
  Rig rig;
  EditorHandle h = rig.attach("sites", doc);
  ASSERT_TRUE(h.enter_edit(test_theme()));
  std::mt19937 rng(seed);
  h.with_session([&](EditorSession& s) {
    bkl_sys::TextStorage& st = s.text_view->storage();
    expect_same_reading(s, fmt::format("\"{}\" as opened", doc));
    for (int step = 0; step < 300 && !::testing::Test::HasFailure(); ++step) {
      const size_t len = st.length();
      const size_t a = len ? rng() % (len + 1) : 0;
      const size_t n = a < len ? rng() % std::min<size_t>(len - a + 1, 12) : 0;
      const bkl_sys::Range target{a, n};
      const size_t from = len ? rng() % len : 0;
      const size_t take = len ? rng() % std::min<size_t>(len - from + 1, 10) : 0;
      std::string what;
      switch (rng() % 5) {
        case 0:
          st.replace_chars(bkl_sys::Range{a, 0}, u"\n");
          what = fmt::format("line feed at {}", a);
          break;
        case 1:
          st.replace_chars(bkl_sys::Range{a, 0}, u"x");
          what = fmt::format("letter at {}", a);
          break;
        case 2:
          st.remove(target);
          what = fmt::format("delete {}+{}", a, n);
          break;
        case 3:
          if (len == 0) continue;
          st.replace(target, st.substring(bkl_sys::Range{from, take}));
          what = fmt::format("{}+{} over {}+{}", from, take, a, n);
          break;
        default:
          if (len == 0 || n == 0) continue;
          // A copy: the attributes live in the runs the call changes.
          {
            const bkl_sys::Attributes attrs = st.attributes_at(from);
            st.set_attributes(target, attrs);
          }
          what = fmt::format("attributes of {} over {}+{}", from, a, n);
      }
      expect_same_reading(s, fmt::format("\"{}\" seed {} step {}: {}", doc, seed, step, what),
                          seed % 2 == 1 || step % 4 == 3);
    }
  });
}

TEST(SessionSites, KeptBlocksMatchAWholeReadingAfterRandomEdits) {
  for (unsigned seed = 1; seed <= 10 && !HasFailure(); ++seed) {
    for (const char* doc : DOCS) random_edits(doc, seed);
  }
}

// Several edits inside one begin/end pair are told to the observers once, at the end; a reading
// asked for in between reads the whole text.
TEST(SessionSites, AReadingInsideAnEditSeesTheEditsSoFar) {
  Rig rig;
  EditorHandle h = rig.attach("nested", "- a\n- b\n```\ncode\n```");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([&](EditorSession& s) {
    bkl_sys::TextStorage& st = s.text_view->storage();
    (void)s.read_md();
    st.begin_editing();
    st.replace_chars(bkl_sys::Range{0, 0}, u"zz");
    expect_same_reading(s, "inside");
    st.remove(bkl_sys::Range{st.length() - 2, 2});
    expect_same_reading(s, "inside, second edit");
    st.end_editing();
    expect_same_reading(s, "after");
  });
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test
