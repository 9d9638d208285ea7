// The repairs the pump runs after each change, backspace outdent and the rule command.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/geom.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"
#include "bkl_sys/view/event.hpp"
#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(SessionRepairs, ADeletedTaskBoxComesBackAtTheNextPump) {
  Rig rig;
  EditorHandle h = rig.attach("r1", "- [ ] milk\n- [x] eggs");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{0, 1});
    s.text_view->delete_backward();
  });
  h.pump();
  EXPECT_EQ(text_of(h), "\xEF\xBF\xBCmilk\n\xEF\xBF\xBC" "eggs");
  EXPECT_EQ(md_of(h), "- [ ] milk\n- [x] eggs");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.task_box_ranges(); }),
            (std::vector<bkl_sys::Range>{{0, 1}, {6, 1}}));
}

TEST(SessionRepairs, ALineAfterARuleIsBodyTextAndTheRepairIsNotUndone) {
  Rig rig;
  EditorHandle h = rig.attach("r2", "above\n\n---");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  const size_t end = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
  type_at(h, end, u"\n");
  const size_t depth = h.with_session([](EditorSession& s) {
    s.text_view->undo_manager()->end_event();
    return s.text_view->undo_manager()->undo_depth();
  });
  CaptureStderr();
  h.pump();
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] rule-inherit-fix APPLIED @" + std::to_string(end)));
  h.with_session([&](EditorSession& s) {
    EXPECT_EQ(s.text_view->storage().attributed().attribute("bkl-md-para", end).value_or(std::string()),
              bkl_sys::AttrValue(std::string("body")));
    EXPECT_EQ(s.text_view->typing_attributes().get_string("bkl-md-para"), "body");
    EXPECT_EQ(s.text_view->undo_manager()->undo_depth(), depth);
  });
  h.with_session([](EditorSession& s) { s.text_view->insert_text(u"below"); });
  EXPECT_EQ(md_of(h), "above\n\n---\nbelow");
}

TEST(SessionRepairs, BackspaceAfterAMarkerTurnsTheItemIntoBodyText) {
  Rig rig;
  EditorHandle h = rig.attach("r3", "- item");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{2, 0}); });
  EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.backspace_outdent_arm(); }));
  EXPECT_EQ(md_of(h), "item");
  // Anywhere else the key is the text view's own.
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{2, 0}); });
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.backspace_outdent_arm(); }));
}

TEST(SessionToolbar, RuleAfterTheLastParagraphLeavesTheCaretOnABodyLine) {
  Rig rig;
  EditorHandle h = rig.attach("r4", "first\nlast");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{8, 0}); });
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("hr"); }));
  h.with_session([](EditorSession& s) { s.text_view->insert_text(u"next"); });
  EXPECT_EQ(md_of(h), "first\nlast\n---\nnext");
}

TEST(SessionToolbar, RedoPrintsItsLineEvenWithNothingToRedo) {
  Rig rig;
  EditorHandle h = rig.attach("r5", "x");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  CaptureStderr();
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("redo"); }));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] tb redo r5\n");
}

TEST(SessionInsert, MarkdownFragmentsArriveRendered) {
  Rig rig;
  EditorHandle h = rig.attach("r6", "start");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{5, 0});
    s.insert_plain(u"\n");
    s.insert_md_fragment("- [x] **done**");
  });
  EXPECT_EQ(md_of(h), "start\n- [x] **done**");
}

// Undo over the pump's marker repairs: the repairs are part of the undo history, so undoing to
// the start gives the start text back and never fails.
namespace undo_rig {

void end_event(const EditorHandle& h) {
  h.with_session([](EditorSession& s) { s.text_view->undo_manager()->end_event(); });
}

void key(const EditorHandle& h, const std::function<void(EditorSession&)>& fn) {
  h.with_session(fn);
  end_event(h);
}

// Undoes until nothing is left (pumping between, as frames do); false when the history never
// ran out.
bool undo_to_start(const EditorHandle& h) {
  for (int i = 0; i < 400; ++i) {
    const bool more = h.with_session([](EditorSession& s) { return s.text_view->undo_manager()->can_undo(); });
    if (!more) return true;
    h.with_session([](EditorSession& s) { s.undo_dispatch_arm(false, "ntv-key-monitor"); });
    h.pump();
    end_event(h);
    if (h.state().poisoned()) return false;
  }
  return false;
}

// Redoes until nothing is left, pumping between; false when it failed or never ran out.
bool redo_to_end(const EditorHandle& h) {
  for (int i = 0; i < 400; ++i) {
    const bool more = h.with_session([](EditorSession& s) { return s.text_view->undo_manager()->can_redo(); });
    if (!more) return true;
    h.with_session([](EditorSession& s) { s.undo_dispatch_arm(true, "ntv-key-monitor"); });
    h.pump();
    end_event(h);
    if (h.state().poisoned()) return false;
  }
  return false;
}

// A random list item's site (any line's, when the note has no list); none in an empty note.
std::optional<model::NtvSite> random_item(EditorSession& s, const std::function<size_t(size_t)>& pick) {
  std::vector<model::NtvSite> sites;
  for (const auto& site : render::storage_sites(s.text_view->storage())) {
    if (site.block.para.is<model::NtvPara::Bullet>() || site.block.para.is<model::NtvPara::Ordered>()) sites.push_back(site);
  }
  if (sites.empty()) sites = render::storage_sites(s.text_view->storage());
  if (sites.empty()) return std::nullopt;
  return sites[pick(sites.size())];
}

// A place where a random list item (or any line, when the note has no list) begins or ends:
// its line's start, the start of its text, or its end.
size_t item_edge(const EditorHandle& h, const std::function<size_t(size_t)>& pick) {
  return h.with_session([&](EditorSession& s) {
    const std::optional<model::NtvSite> site = random_item(s, pick);
    if (!site) return size_t{0};
    const size_t edges[] = {site->start, site->start + model::leading_marker_len(site->block), site->end};
    return edges[pick(3)];
  });
}

bkl_sys::Event key_event(EditorSession& s, uint16_t code, uint64_t flags = 0) {
  return bkl_sys::Event::key_event(bkl_sys::EventType::KeyDown, {}, flags, 0, s.window.get(), "", "", false, code);
}

// A place at a random list item's marker (its line's start, inside the marker, or just past it);
// any line's start when the note has no list.
size_t marker_point(const EditorHandle& h, const std::function<size_t(size_t)>& pick) {
  return h.with_session([&](EditorSession& s) {
    const std::optional<model::NtvSite> site = random_item(s, pick);
    return site ? site->start + pick(model::leading_marker_len(site->block) + 1) : size_t{0};
  });
}

// A cut pasted back at once where it was: the text comes back as it was, line breaks at the
// selection's ends included. The selection has a line break with letters at one end of it, as
// Shift with Home, End and the arrows selects across two items of a list: from an item's text
// start or end to the next item's text start or end. (The clipboard's Markdown holds a line
// break, not the kind of the line after it: that line goes on as the next item, as after Return,
// so the two lines are items of one list, with text that ends in no space and holds no Markdown
// typed as text, which a paste reads as Markdown.) What happened, for the session's trail.
std::string cut_back_step(const EditorHandle& h, const std::function<size_t(size_t)>& pick) {
  std::string trail;
  h.pump();
  const auto ends = h.with_session([&](EditorSession& s) -> std::optional<std::pair<size_t, size_t>> {
    const auto sites = render::storage_sites(s.text_view->storage());
    std::vector<size_t> pairs;
    const auto plain_end = [&](const model::NtvSite& site) {
      std::u16string t;
      for (const auto& seg : site.block.spans) {
        if (!seg.marker) t += seg.text;
      }
      // What the line shows after its marker is its text (no piece of a marker left in it).
      const size_t lead = model::leading_marker_len(site.block);
      if (s.text_view->storage().string().substr(site.start + lead, site.end - site.start - lead) != t) return false;
      const bool marked = !site.block.spans.empty() && site.block.spans.front().marker &&
                          std::count_if(site.block.spans.begin(), site.block.spans.end(),
                                        [](const model::NtvSeg& g) { return g.marker; }) == 1;
      // Markdown typed into plain text is pasted as the styles and lines it makes.
      const bool markup = t.find_first_of(u"~*`-.#>[]") != std::u16string::npos;
      return marked && !markup && !t.empty() && t.back() != u' ' && t.front() != u' ';
    };
    for (size_t k = 0; k + 1 < sites.size(); ++k) {
      const model::NtvPara& p = sites[k].block.para;
      if (!p.is<model::NtvPara::Bullet>() && !p.is<model::NtvPara::Ordered>()) continue;
      const std::string tok = model::tokens::para_token(p);
      if (model::geom::continued_para(std::optional<std::string_view>(tok), std::nullopt) != sites[k + 1].block.para) continue;
      if (plain_end(sites[k]) && plain_end(sites[k + 1])) pairs.push_back(k);
    }
    if (pairs.empty()) return std::nullopt;
    const size_t i = pairs[pick(pairs.size())];
    const auto text_start = [](const model::NtvSite& site) { return site.start + model::leading_marker_len(site.block); };
    const size_t from = pick(2) != 0 ? sites[i].end : text_start(sites[i]);
    const size_t to = pick(2) != 0 ? sites[i + 1].end : text_start(sites[i + 1]);
    return std::pair{from, to};
  });
  if (!ends || ends->first >= ends->second) return trail;
  const auto [a, b] = *ends;
  const std::string was = text_of(h);
  trail += fmt::format("cutback@{}..{} ", a, b);
  h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{a, b - a}); });
  monitors::copy_cut_arm(h.cell(), true);
  if (pick(2) != 0) h.pump();
  monitors::paste_arm(h.cell(), monitors::PasteHooks{});
  end_event(h);
  h.pump();
  if (text_of(h) != was) trail += "(cut pasted back differs: '" + text_of(h) + "') ";
  return trail;
}

// A piece cut or copied and pasted back at once where it was, then compared with the text before.
std::string paste_back(const EditorHandle& h, const std::function<size_t(size_t)>& pick, size_t a, size_t b,
                       std::string_view what) {
  if (a >= b) return {};
  const std::string was = text_of(h);
  const bool cut = pick(2) != 0;
  std::string trail = fmt::format("{}{}@{}..{} ", what, cut ? "cut" : "copy", a, b);
  h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{a, b - a}); });
  monitors::copy_cut_arm(h.cell(), cut);
  if (pick(2) != 0) h.pump();
  // A copy is pasted over the selection it came from; a cut where the caret was left.
  monitors::paste_arm(h.cell(), monitors::PasteHooks{});
  end_event(h);
  h.pump();
  if (text_of(h) != was) trail += "(cut pasted back differs: '" + text_of(h) + "') ";
  return trail;
}

// The lines of text whose shown text after the marker is their text (no piece of a marker left
// in it): the sites a selection can be made on as a user sees them. Other lines (code, rules,
// images, a line with a stray marker) are there as a site at no place.
std::vector<model::NtvSite> clean_sites(EditorSession& s) {
  std::vector<model::NtvSite> out;
  for (const auto& site : render::storage_sites(s.text_view->storage())) {
    if (site.block.para.is<model::NtvPara::Code>() || site.block.para.is<model::NtvPara::Rule>() ||
        site.block.para.is<model::NtvPara::Image>()) {
      out.push_back(model::NtvSite{{}, std::u16string::npos, std::u16string::npos, {}});
      continue;
    }
    std::u16string t;
    for (const auto& seg : site.block.spans) {
      if (!seg.marker) t += seg.text;
    }
    const size_t lead = model::leading_marker_len(site.block);
    const bool one_marker = std::count_if(site.block.spans.begin(), site.block.spans.end(),
                                          [](const model::NtvSeg& g) { return g.marker; }) == (lead > 0 ? 1 : 0);
    const bool clean = one_marker && s.text_view->storage().string().substr(site.start + lead, site.end - site.start - lead) == t;
    out.push_back(clean ? site : model::NtvSite{});
    if (!clean) out.back().start = out.back().end = std::u16string::npos;
  }
  return out;
}

// A piece with a space at one of its ends, inside one line's text, cut or copied and pasted back.
std::string spaced_piece_step(const EditorHandle& h, const std::function<size_t(size_t)>& pick) {
  h.pump();
  const auto ends = h.with_session([&](EditorSession& s) -> std::optional<std::pair<size_t, size_t>> {
    const std::u16string& text = s.text_view->storage().string();
    std::vector<std::pair<size_t, size_t>> pieces;
    for (const auto& site : clean_sites(s)) {
      if (site.start == std::u16string::npos) continue;
      const size_t from = site.start + model::leading_marker_len(site.block);
      for (size_t p = from; p < site.end; ++p) {
        if (text[p] != u' ') continue;
        const size_t k = 1 + pick(4);
        pieces.emplace_back(p, std::min(site.end, p + k));            // starts with the space
        pieces.emplace_back(p + 1 >= from + k ? p + 1 - k : from, p + 1);  // ends with it
      }
    }
    if (pieces.empty()) return std::nullopt;
    return pieces[pick(pieces.size())];
  });
  return ends ? paste_back(h, pick, ends->first, ends->second, "spaced") : std::string();
}

// The line break between two lines of any kinds of text, from the first line's end or inside its
// text to the second line's start, the start of its text or inside it, cut or copied and pasted
// back.
std::string kinds_break_step(const EditorHandle& h, const std::function<size_t(size_t)>& pick) {
  h.pump();
  const auto ends = h.with_session([&](EditorSession& s) -> std::optional<std::pair<size_t, size_t>> {
    const std::vector<model::NtvSite> sites = clean_sites(s);
    std::vector<size_t> pairs;
    for (size_t k = 0; k + 1 < sites.size(); ++k) {
      if (sites[k].start != std::u16string::npos && sites[k + 1].start != std::u16string::npos &&
          sites[k].end + 1 == sites[k + 1].start) {
        pairs.push_back(k);
      }
    }
    if (pairs.empty()) return std::nullopt;
    const size_t i = pairs[pick(pairs.size())];
    const model::NtvSite& a = sites[i];
    const model::NtvSite& b = sites[i + 1];
    const size_t a_text = a.start + model::leading_marker_len(a.block);
    const size_t b_text = b.start + model::leading_marker_len(b.block);
    const size_t from = pick(2) != 0 || a.end == a_text ? a.end : a_text + pick(a.end - a_text);
    const size_t ways[] = {b.start, b_text, b_text + pick(b.end - b_text + 1)};
    const size_t to = ways[pick(3)];
    return std::pair{from, to};
  });
  return ends ? paste_back(h, pick, ends->first, ends->second, "kinds") : std::string();
}

// An empty item left: Return at the end of an item, or the toolbar's list commands on a new empty
// line, and nothing typed.
std::string empty_item_step(const EditorHandle& h, const std::function<size_t(size_t)>& pick) {
  static constexpr std::string_view CMDS[] = {"ck", "ul", "ol"};
  const size_t edge = item_edge(h, pick);
  const size_t way = pick(4);
  h.with_session([&](EditorSession& s) {
    const std::u16string& text = s.text_view->storage().string();
    size_t le = std::min(edge, text.size());
    while (le < text.size() && text[le] != u'\n') ++le;
    s.text_view->set_selected_range(bkl_sys::Range{le, 0});
  });
  key(h, [](EditorSession& s) { s.text_view->insert_newline(); });
  h.pump();
  if (way < 3) {
    const size_t at = h.with_session([](EditorSession& s) { return s.text_view->selected_range().location; });
    if (!h.with_session([](EditorSession& s) { return s.caret_at_line_start(); })) return fmt::format("empty@{} ", at);
    key(h, [&](EditorSession& s) { (void)s.toolbar_cmd(CMDS[way]); });
    h.pump();
    return fmt::format("empty{}@{} ", CMDS[way], at);
  }
  return fmt::format("empty@{} ", edge);
}

// Markdown typed inside a run of one style: a line's text struck or made bold from the toolbar,
// then the markers typed at its end one key at a time. What happened, for the session's trail.
std::string styled_markdown_step(const EditorHandle& h, const std::function<size_t(size_t)>& pick) {
  std::string trail;
  const size_t edge = item_edge(h, pick);
  const std::string_view c = pick(2) != 0 ? "strikeThrough" : "bold";
  const std::u16string md = c == "bold" ? u"x ~~t~~" : (pick(2) != 0 ? u"~~t~~" : u" ~~u~~ v");
  trail += fmt::format("styled-md{}@{} ", c, edge);
  bool in_style = false;
  key(h, [&](EditorSession& s) {
    const std::u16string& text = s.text_view->storage().string();
    size_t ls = std::min(edge, text.size()), le = ls;
    while (ls > 0 && text[ls - 1] != u'\n') --ls;
    while (le < text.size() && text[le] != u'\n') ++le;
    if (le == ls) return;
    // The command takes a style off a line that has it all: given twice, it is on.
    const auto styled = [&](size_t end) {
      for (const auto& site : render::storage_sites(s.text_view->storage())) {
        if (site.start >= end || end > site.end || site.block.spans.empty()) continue;
        const model::MdStyle st = site.block.spans.back().style;
        return c == "bold" ? st.bold : st.strike;
      }
      return false;
    };
    for (int i = 0; i < 2 && !in_style; ++i) {
      s.text_view->set_selected_range(bkl_sys::Range{ls, le - ls});
      (void)s.toolbar_cmd(c);
      in_style = styled(s.text_view->selected_range().end());
    }
    const size_t end = s.text_view->selected_range().end();
    s.text_view->set_selected_range(bkl_sys::Range{end, 0});
  });
  // A line with no text to style (an empty item) is left as it is.
  for (char16_t ch : in_style ? md : std::u16string()) {
    key(h, [&](EditorSession& s) { s.text_view->insert_text(std::u16string_view(&ch, 1)); });
    if (pick(2) != 0) h.pump();
  }
  return trail;
}

}  // namespace undo_rig

TEST(SessionUndo, ReturnsBetweenPumpsOverTaskItemsUndoToTheirText) {
  using namespace undo_rig;
  Rig rig;
  EditorHandle h = rig.attach("ur1", "- [ ] milk\n- [x] eggs\n\ntext");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  const std::string start = text_of(h);
  const std::string start_md = h.with_session([](EditorSession& s) { return s.read_md(); });
  // The caret after "mil", two Returns before the next pump.
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{4, 0}); });
  key(h, [](EditorSession& s) { s.text_view->insert_newline(); });
  key(h, [](EditorSession& s) { s.text_view->insert_newline(); });
  h.pump();
  const std::string after_returns = text_of(h);
  // Return on the empty line between them.
  const size_t empty_line = h.with_session([](EditorSession& s) {
    const std::u16string& t = s.text_view->storage().string();
    return t.find(u"\n", t.find(u"\n") + 1);
  });
  h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{empty_line, 0}); });
  key(h, [](EditorSession& s) { s.text_view->insert_newline(); });
  h.pump();
  h.with_session([](EditorSession& s) { s.undo_dispatch_arm(false, "ntv-key-monitor"); });
  h.pump();
  end_event(h);
  EXPECT_EQ(text_of(h), after_returns);
  h.with_session([](EditorSession& s) { s.undo_dispatch_arm(false, "ntv-key-monitor"); });
  h.pump();
  end_event(h);
  EXPECT_FALSE(h.state().poisoned());
  EXPECT_TRUE(undo_to_start(h));
  EXPECT_EQ(text_of(h), start);
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.read_md(); }), start_md);
}

// Select all, type one letter, undo as often as the user likes: the whole note comes back,
// whatever kind of line it starts with (a list or task start used to lose its history to the
// marker the pump puts before the letter).
TEST(SessionUndo, SelectAllTypeAndUndoBringsBackEveryStartNote) {
  using namespace undo_rig;
  for (const std::string note : {"- [ ] buy milk\n- [ ] call mum", "- [x] done\nplain", "- one\n- two", "1. first\n2. second",
                                 "plain words\nmore", "# Head\nbody", "> quoted\nafter"}) {
    SCOPED_TRACE(note);
    Rig rig;
    EditorHandle h = rig.attach("sa", note);
    ASSERT_TRUE(h.enter_edit(test_theme()));
    const std::string start = text_of(h);
    h.pump();
    key(h, [](EditorSession& s) { s.text_view->select_all(); });
    h.pump();
    key(h, [](EditorSession& s) { s.text_view->insert_text(u"x"); });
    h.pump();
    h.pump();
    for (int i = 0; i < 5; ++i) {
      h.with_session([](EditorSession& s) { s.undo_dispatch_arm(false, "ntv-key-monitor"); });
      h.pump();
      end_event(h);
    }
    EXPECT_EQ(text_of(h), start);
    EXPECT_EQ(md_of(h), note);
  }
}

// An input method's composition, sent as it really is (one preedit a frame, then the commit),
// at every caret position of notes with list items, straight after attaching and after a Return
// that continued the list: the file gets what typing the committed word there gives, and
// undoing to the start gives the start text back.
TEST(SessionCompose, ACompositionEndsAsTheCommittedWordAtEveryCaret) {
  using namespace undo_rig;
  const std::vector<std::u16string> preedits = {u"n", u"ni", u"nih", u"niha", u"nihao"};
  const std::u16string word = u"\u4f60\u597d";
  struct Session {
    Rig rig;
    EditorHandle h;
    std::string start;
  };
  // A fresh session on the note, the caret at its end and Return pressed when asked.
  auto open = [](Session& s, const std::string& note, bool with_return) {
    s.h = s.rig.attach("cm", note);
    ASSERT_TRUE(s.h.enter_edit(test_theme()));
    s.start = text_of(s.h);
    if (!with_return) return;
    const size_t end = s.h.with_session([](EditorSession& e) { return e.text_view->storage().length(); });
    s.h.with_session([&](EditorSession& e) { e.text_view->set_selected_range(bkl_sys::Range{end, 0}); });
    key(s.h, [](EditorSession& e) { e.text_view->insert_newline(); });
    s.h.pump();
  };
  for (const std::string note : {"- a", "1. a", "- [ ] a", "- one\n- two", "text\n1. x"}) {
    for (bool with_return : {false, true}) {
      size_t len = 0;
      {
        Session probe;
        open(probe, note, with_return);
        len = probe.h.with_session([](EditorSession& e) { return e.text_view->storage().length(); });
        probe.h.close_teardown();
      }
      for (size_t at = 0; at <= len; ++at) {
        SCOPED_TRACE(fmt::format("'{}' return={} caret {}", note, with_return, at));
        Session typed;
        open(typed, note, with_return);
        typed.h.with_session([&](EditorSession& e) { e.text_view->set_selected_range(bkl_sys::Range{at, 0}); });
        key(typed.h, [&](EditorSession& e) { e.text_view->insert_text(std::u16string_view(word)); });
        typed.h.pump();
        const std::string want = md_of(typed.h);
        typed.h.close_teardown();

        Session c;
        open(c, note, with_return);
        c.h.with_session([&](EditorSession& e) { e.text_view->set_selected_range(bkl_sys::Range{at, 0}); });
        c.h.pump();
        for (const auto& p : preedits) {
          c.h.with_session([&](EditorSession& e) { e.text_view->set_marked_text(p, bkl_sys::Range{p.size(), 0}); });
          c.h.pump();
        }
        key(c.h, [&](EditorSession& e) { e.text_view->insert_text(std::u16string_view(word)); });
        c.h.pump();
        EXPECT_EQ(md_of(c.h), want);
        EXPECT_TRUE(undo_to_start(c.h));
        EXPECT_EQ(text_of(c.h), c.start);
        c.h.close_teardown();
      }
    }
  }
}

// The lines of a note in the form a reader of its file would see them: each line's Markdown
// start (for a list item the start its marker stands for) and its text, white space at the ends
// left out, lines without anything left out. A body line whose text starts like a list item
// reads the same as that item ("* " is "- ").
std::vector<std::string> visible_lines(const std::vector<model::NtvBlock>& blocks) {
  using model::NtvPara;
  std::vector<std::string> out;
  for (const model::NtvBlock& b : blocks) {
    std::string text;
    for (const auto& seg : b.spans) {
      if (!seg.marker) text += bkl_core::utf8::from_utf16(seg.text);
    }
    std::string line;
    if (b.para.is<NtvPara::Code>()) {
      while (text.ends_with('\n')) text.pop_back();
      line = "```" + text;
    } else if (b.para.is<NtvPara::Rule>()) {
      line = "---";
    } else if (const auto* im = b.para.as<NtvPara::Image>()) {
      line = "![" + im->alt + "](" + im->path + ")";
    } else {
      if (const auto* bl = b.para.as<NtvPara::Bullet>()) line = bl->check ? (*bl->check ? "- [x] " : "- [ ] ") : "- ";
      if (const auto* o = b.para.as<NtvPara::Ordered>()) line = std::to_string(o->number) + ". ";
      if (const auto* hd = b.para.as<NtvPara::Heading>()) line = std::string(hd->level, '#') + " ";
      if (b.para.is<NtvPara::Quote>()) line = "> ";
      line += text;
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
      const size_t a = line.find_first_not_of(" \t");
      line = a == std::string::npos ? std::string() : line.substr(a);
      if (line.starts_with("* ")) line[0] = '-';
      // An empty item is an item, not the text of its marker.
      const bool item = b.para.is<NtvPara::Bullet>() || b.para.is<NtvPara::Ordered>();
      if (item && text.find_first_not_of(" \t") == std::string::npos) line += " (empty item)";
    }
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Why the file does not read back as the sticker shows, or nothing when it does: the lines
// differ, the file holds a glyph that stands for a marker, or the sticker shows a marker glyph
// inside a line, where the file has none.
std::optional<std::string> shown_vs_file(const EditorHandle& h) {
  const std::string md = md_of(h);
  const std::vector<model::NtvBlock> shown = h.with_session([](EditorSession& s) {
    std::vector<model::NtvBlock> out;
    for (const auto& site : render::storage_sites(s.text_view->storage())) out.push_back(site.block);
    return out;
  });
  for (const model::NtvBlock& b : shown) {
    bool text_seen = false;
    for (const auto& seg : b.spans) {
      if (seg.marker && (text_seen || (!b.para.is<model::NtvPara::Bullet>() && !b.para.is<model::NtvPara::Ordered>() &&
                                       !b.para.is<model::NtvPara::Rule>() && !b.para.is<model::NtvPara::Image>()))) {
        return "a marker glyph inside a line: " + md;
      }
      text_seen = text_seen || !seg.marker;
    }
  }
  // A list item shows its own marker and nothing more: a second marker joined to it ("• • pears")
  // is read as one marker, which the file writes as the item's one "- ".
  for (const model::NtvBlock& b : shown) {
    if (!b.para.is<model::NtvPara::Bullet>() && !b.para.is<model::NtvPara::Ordered>()) continue;
    std::u16string lead;
    for (const auto& seg : b.spans) {
      if (!seg.marker) break;
      lead += seg.text;
    }
    std::u16string own;
    for (const auto& seg : model::blocks::project_segs(b.para, {})) {
      if (seg.marker) own += seg.text;
    }
    if (lead != own) return "a marker shown as \"" + bkl_core::utf8::from_utf16(lead) + "\": " + md;
  }
  if (md.find("\xE2\x80\xA2") != std::string::npos || md.find("\xEF\xBF\xBC") != std::string::npos) {
    return "a marker glyph in the file: " + md;
  }
  const std::vector<std::string> a = visible_lines(shown);
  std::vector<std::string> b = visible_lines(model::blocks::blocks(md));
  // A line of text that is a list marker alone ("-" typed on a plain line) reads as an empty item,
  // as in any Markdown editor.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    std::string as_item = a[i];
    if (as_item.starts_with('*')) as_item[0] = '-';
    if (b[i] == as_item + " (empty item)") b[i] = a[i];
  }
  if (a != b) return fmt::format("shown [{}] file [{}]", fmt::join(a, "|"), fmt::join(b, "|"));
  return std::nullopt;
}

// Random sessions of typing, deletes, toolbar commands, box flips, Markdown pastes (lists among
// them), input-method compositions (a preedit a frame, then the commit), select-all before
// typing, and keys and clicks where list items begin and end (Home, End, the arrows, BackSpace,
// Delete, a click at a line's left edge, Return on an empty item), selections ending at or inside
// a list marker cut or copied and pasted, cuts pasted back at once where they were, Markdown
// markers typed at the end of a struck or bold line, with and without pumps between: 300 sessions drawing
// their steps from `ops` (the numbers of the cases below). After each the file reads back as the
// sticker shows and holds no marker glyph; then undo to the start, and redo back to the end.
const std::vector<std::string> PASTES = {"- [ ] pasted\n1. one", "**b** and `c`", "---", "> q", "- a\n- b",
                                         "1. x\n2. y", "- [x] done\n- [ ] open"};

void random_sessions(uint32_t seed, const std::vector<size_t>& ops, const std::vector<std::string>& notes,
                     const std::vector<std::string>& pastes = PASTES) {
  using namespace undo_rig;
  const std::vector<std::u16string> typed = {u"a", u"xy", u"\n", u"- ", u"1. ", u"\u4f60", u" "};
  const std::vector<std::u16string> markers = {u"- ", u"1. ", u"12. ", u"- [ ] ", u"* "};
  const std::vector<std::string_view> cmds = {"bold", "italic", "strikeThrough", "code", "h", "ul", "ck", "bq", "hr"};
  // BKL_SESSION_SEED=n: other sessions of the same steps, to look for faults beyond the fixed ones.
  if (const char* other = std::getenv("BKL_SESSION_SEED")) seed = static_cast<uint32_t>(std::strtoul(other, nullptr, 10));
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int failed = 0;
  std::string first_failure;
  for (int session = 0; session < 300; ++session) {
    Rig rig;
    const std::string note = notes[pick(notes.size())];
    EditorHandle h = rig.attach("urr" + std::to_string(session), note);
    ASSERT_TRUE(h.set_bounds_px(0, 40, 400, 600));
    ASSERT_TRUE(h.enter_edit(test_theme()));
    const std::string start = text_of(h);
    std::string trail;
    const size_t steps = 3 + pick(10);
    for (size_t step = 0; step < steps; ++step) {
      const size_t len = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
      const size_t at = pick(len + 1);
      const size_t op = ops[pick(ops.size())];
      trail += fmt::format("{}@{} ", op, at);
      h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{at, 0}); });
      // After a key or click at an item's edge: a pump or not, then typing where the caret went.
      const auto type_after = [&] {
        if (pick(2) != 0) h.pump();
        const std::u16string t = typed[pick(typed.size())];
        key(h, [&](EditorSession& s) { s.text_view->insert_text(std::u16string_view(t)); });
      };
      switch (op) {
        case 0: {
          const std::u16string t = typed[pick(typed.size())];
          key(h, [&](EditorSession& s) { s.text_view->insert_text(std::u16string_view(t)); });
          break;
        }
        case 1: key(h, [](EditorSession& s) { s.text_view->insert_newline(); }); break;
        case 2: key(h, [](EditorSession& s) {
          if (!s.backspace_outdent_arm()) s.text_view->delete_backward();
        }); break;
        case 3: {
          const size_t n = pick(std::min<size_t>(len - std::min(at, len), 6) + 1);
          const std::string_view c = cmds[pick(cmds.size())];
          trail += std::string(c) + " ";
          key(h, [&](EditorSession& s) {
            s.text_view->set_selected_range(bkl_sys::Range{at, n});
            (void)s.toolbar_cmd(c);
          });
          break;
        }
        case 4: {
          const size_t k = pick(3);
          key(h, [&](EditorSession& s) { (void)s.flip_local(k); });
          break;
        }
        case 5: {
          const std::string md = pastes[pick(pastes.size())];
          key(h, [&](EditorSession& s) { s.insert_md_fragment(md); });
          break;
        }
        case 6: {
          // What a pinyin input method sends: a longer preedit every frame, then the word. The
          // text gains the word and keeps no letter of the preedits.
          const auto ns = [](const std::string& t) { return std::count(t.begin(), t.end(), 'n'); };
          const auto before = ns(text_of(h));
          for (std::u16string_view p : {u"n", u"ni", u"nih", u"niha", u"nihao"}) {
            h.with_session([&](EditorSession& s) { s.text_view->set_marked_text(p, bkl_sys::Range{p.size(), 0}); });
            h.pump();
          }
          key(h, [](EditorSession& s) { s.text_view->insert_text(u"\u4f60\u597d"); });
          if (ns(text_of(h)) != before) trail += "(preedit left) ";
          break;
        }
        case 7: {
          // A list marker typed at the start of a line's text, one key at a time.
          const std::u16string m = markers[pick(markers.size())];
          const size_t start = h.with_session([&](EditorSession& s) {
            const auto sites = render::storage_sites(s.text_view->storage());
            if (sites.empty()) return size_t{0};
            const auto& site = sites[pick(sites.size())];
            size_t lead = 0;
            for (const auto& seg : site.block.spans) {
              if (!seg.marker) break;
              lead += seg.text.size();
            }
            return site.start + lead;
          });
          trail += fmt::format("marker@{} ", start);
          for (size_t i = 0; i < m.size(); ++i) {
            key(h, [&](EditorSession& s) {
              s.text_view->set_selected_range(bkl_sys::Range{start + i, 0});
              s.text_view->insert_text(m.substr(i, 1));
            });
            if (pick(2) != 0) h.pump();
          }
          break;
        }
        case 8: {
          // A key where a list item begins or ends: its line's start, its text's start, its end.
          const size_t edge = item_edge(h, pick);
          const size_t k = pick(6);
          trail += fmt::format("key{}@{} ", k, edge);
          h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{edge, 0}); });
          key(h, [&](EditorSession& s) {
            switch (k) {
              case 0: s.text_view->key_down(key_event(s, bkl_sys::keycode::HOME)); break;
              case 1: s.text_view->key_down(key_event(s, bkl_sys::keycode::END)); break;
              case 2:
                if (!s.backspace_outdent_arm()) s.text_view->delete_backward();
                break;
              case 3: s.text_view->delete_forward(); break;
              case 4:
                if (!s.arrow_skip_arm(false)) s.text_view->key_down(key_event(s, bkl_sys::keycode::LEFT));
                break;
              default:
                if (!s.arrow_skip_arm(true)) s.text_view->key_down(key_event(s, bkl_sys::keycode::RIGHT));
                break;
            }
          });
          type_after();
          break;
        }
        case 9: {
          // A click at the left edge of a line with text, then typing.
          const size_t line = item_edge(h, pick);
          trail += fmt::format("click@{} ", line);
          key(h, [&](EditorSession& s) {
            const std::u16string& text = s.text_view->storage().string();
            size_t ls = std::min(line, text.size());
            while (ls > 0 && text[ls - 1] != u'\n') --ls;
            if (ls >= text.size() || text[ls] == u'\n') return;
            const bkl_sys::Rect r = s.text_view->first_rect_for_character_range(bkl_sys::Range{ls, 1});
            const bkl_sys::Point at = bkl_sys::convert_from_screen(*s.window, bkl_sys::Point{r.x - 2, r.y + r.height / 2});
            s.text_view->mouse_down(bkl_sys::Event::mouse_event(bkl_sys::EventType::LeftMouseDown, at, 0, s.window.get(), 1));
            s.text_view->mouse_up(bkl_sys::Event::mouse_event(bkl_sys::EventType::LeftMouseUp, at, 0, s.window.get(), 1));
          });
          type_after();
          break;
        }
        case 10: {
          // Return at the end of an item, Return again or BackSpace on the empty item it made,
          // then typing.
          const size_t edge = item_edge(h, pick);
          const bool again = pick(2) != 0;
          trail += fmt::format("return{}@{} ", again ? "x2" : "+bs", edge);
          h.with_session([&](EditorSession& s) {
            const std::u16string& text = s.text_view->storage().string();
            size_t le = std::min(edge, text.size());
            while (le < text.size() && text[le] != u'\n') ++le;
            s.text_view->set_selected_range(bkl_sys::Range{le, 0});
          });
          key(h, [](EditorSession& s) { s.text_view->insert_newline(); });
          h.pump();
          key(h, [&](EditorSession& s) {
            if (again) {
              s.text_view->insert_newline();
            } else if (!s.backspace_outdent_arm()) {
              s.text_view->delete_backward();
            }
          });
          type_after();
          break;
        }
        case 11: {
          // A selection that ends at or inside a list item's marker, made with Shift and the
          // arrows from a place before or after it or set whole (as a drag by words leaves it),
          // cut or copied, then pasted at a random place.
          const size_t inside = marker_point(h, pick);
          const size_t way = pick(3);
          const bool cut = pick(2) != 0;
          const size_t to = pick(len + 1);
          trail += fmt::format("sel{}{}@{}..{}>{} ", way, cut ? "cut" : "copy", at, inside, to);
          key(h, [&](EditorSession& s) {
            if (way == 2) {
              s.text_view->set_selected_range(bkl_sys::Range{std::min(at, inside), std::max(at, inside) - std::min(at, inside)});
              return;
            }
            // From the marker's line start side: Shift+arrows step by step towards it and past.
            const size_t from = way == 0 ? (inside > 3 ? inside - 3 : 0) : inside + 2;
            s.text_view->set_selected_range(bkl_sys::Range{std::min(from, s.text_view->storage().length()), 0});
            for (int i = 0; i < 4; ++i) {
              s.text_view->key_down(key_event(s, way == 0 ? bkl_sys::keycode::RIGHT : bkl_sys::keycode::LEFT, bkl_sys::MOD_SHIFT));
            }
          });
          monitors::copy_cut_arm(h.cell(), cut);
          if (pick(2) != 0) h.pump();
          h.with_session([&](EditorSession& s) {
            s.text_view->set_selected_range(bkl_sys::Range{std::min(to, s.text_view->storage().length()), 0});
          });
          monitors::paste_arm(h.cell(), monitors::PasteHooks{});
          end_event(h);
          break;
        }
        case 13: trail += cut_back_step(h, pick); break;
        case 14: trail += styled_markdown_step(h, pick); break;
        case 15: trail += spaced_piece_step(h, pick); break;
        case 16: trail += kinds_break_step(h, pick); break;
        case 17: trail += empty_item_step(h, pick); break;
        default: {
          key(h, [](EditorSession& s) { s.text_view->select_all(); });
          type_after();
          break;
        }
      }
      if (pick(3) != 0) h.pump();
      // BKL_SESSION_TRACE=1: every session's steps and text, to follow one that failed.
      if (std::getenv("BKL_SESSION_TRACE") != nullptr) {
        const auto why = shown_vs_file(h);
        std::fprintf(stderr, "[%d] %s\n  -> '%s'%s\n  md '%s'\n", session, trail.c_str(), text_of(h).c_str(),
                     why ? (" !! " + *why).c_str() : "", md_of(h).c_str());
      }
    }
    h.pump();
    end_event(h);
    const std::string end = text_of(h);
    // What the sticker shows is in the file: every character of the lines' text, in order (a
    // line typed as "* x" reads as a bullet, which is written "- x").
    const std::string md = md_of(h);
    const std::string shown = h.with_session([](EditorSession& s) {
      std::string t;
      for (const auto& site : render::storage_sites(s.text_view->storage())) {
        for (const auto& seg : site.block.spans) {
          if (!seg.marker) t += bkl_core::utf8::from_utf16(seg.text);
        }
      }
      return t;
    });
    size_t at_md = 0;
    for (char ch : shown) {
      if (ch == ' ' || ch == '\t' || ch == '\n') continue;
      at_md = ch == '*' ? md.find_first_of("*-", at_md) : md.find(ch, at_md);
      if (at_md == std::string::npos) break;
      ++at_md;
    }
    if (at_md == std::string::npos) trail += "(file lost shown text) ";
    if (const auto why = shown_vs_file(h)) trail += "(file reads back otherwise: " + *why + ") ";
    const bool ran_out = undo_to_start(h);
    bool ok = ran_out && !h.state().poisoned() && text_of(h) == start && trail.find("(preedit left)") == std::string::npos &&
              trail.find("(file lost shown text)") == std::string::npos &&
              trail.find("(cut pasted back differs") == std::string::npos &&
              trail.find("(file reads back otherwise") == std::string::npos;
    if (ok) {
      ok = redo_to_end(h) && text_of(h) == end;
      if (!ok) trail += "(redo) ";
    }
    if (!ok) {
      if (failed == 0) first_failure = fmt::format("note '{}' steps {} -> '{}'", note, trail, text_of(h));
      if (std::getenv("BKL_SESSION_FAILS") != nullptr) std::fprintf(stderr, "FAIL[%d] note '%s' steps %s -> '%s'\n", session, note.c_str(), trail.c_str(), text_of(h).c_str());
      ++failed;
    }
    h.close_teardown();
  }
  EXPECT_EQ(failed, 0) << first_failure;
}

TEST(SessionUndo, RandomSessionsUndoToTheirStartText) {
  random_sessions(20261214, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12},
                  {"- [ ] milk\n- [x] eggs\n\ntext", "# Plan\n\n- one\n- two\n\n1. first\n2. second",
                   "above\n\n---\n\nbelow", "> quote\n\n```\ncode\n```\n\n- [ ] task", "plain words here"});
}

// Sessions in which selections that end at or inside list markers are cut or copied and pasted,
// among typing, Return, BackSpace, pastes and keys at items' edges: a cut through the next item's
// marker showed "• • pears" while the file held "- pears".
TEST(SessionUndo, RandomCutsThroughMarkersReadBackAsShown) {
  random_sessions(20261215, {0, 1, 2, 8, 11, 11, 11},
                  {"- apples\n- pears\n- plums", "1. one\n2. two\n3. three", "- [ ] milk\n- [x] eggs\n\ntext",
                   "# Plan\n\n- one\n- two\n\n1. first\n2. second", "plain words here"});
}

// Sessions in which cuts across two list items are pasted back at once, and Markdown markers are
// typed at the end of a struck or bold line, among typing, Return, BackSpace, Markdown pastes and
// keys at items' edges: the cut pasted back gives the text back ("- applespears" lost the line
// break), and the file holds what the sticker shows (it held "t" for "~~t~~").
TEST(SessionUndo, RandomCutsPastedBackAndMarkdownInStylesReadBackAsShown) {
  random_sessions(20261216, {0, 1, 2, 5, 8, 13, 13, 14, 14},
                  {"- apples\n- pears\n- plums", "1. one\n2. two\n3. three", "- [ ] milk\n- [x] eggs\n\ntext",
                   "# Plan\n\n- one\n- two\n\n1. first\n2. second", "plain words here"});
}

// Sessions in which pieces with a space at an end, and the line break between lines of different
// kinds (empty items and empty lines among them), are cut or copied and pasted back at once,
// among typing, Return, BackSpace, Delete and keys at items' edges, Markdown pastes and empty
// items left by Return and the toolbar's list commands: the text comes back as it was ("one
// twothree"; "1. one" / "2. done" for a task after a numbered item; an empty line below an item
// came back as an empty item), and the file reads back as shown (Delete after an empty item
// showed "• 1. • one two" once "1. " was typed between the joined markers, a pasted rule joined
// to an empty task showed inside the task's line, a spaced cut at a quote's start turned the rest
// of the line into a bullet, and a cut from a line's start through the next item's marker got the
// marker back before the caret, where the paste put a second one).
TEST(SessionUndo, RandomSpacedCutsAndBreaksBetweenKindsComeBack) {
  random_sessions(20261217, {0, 1, 2, 5, 8, 15, 15, 16, 16, 17, 17},
                  {"one two three\n- [x] done\n1. first item\nbody line", "# Plan\n\n- one two\n- [ ] milk run\n> a quote",
                   "- outer one\n  - inner two\n1. first\n- [x] done", "**bold text** here\n- [ ] task\n## Head two",
                   "plain words here"});
}

// A line that reads back as more blocks than the view has lines (text typed beside a rule)
// no longer lines up view positions with block positions: commands render it again first.
TEST(SessionToolbar, CommandsAfterALineSplitInTwoHitWhatIsSelected) {
  Rig rig;
  EditorHandle h = rig.attach("r6", "---\n- one\n- two");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 0, u"x");
  h.pump();
  const size_t two = h.with_session([](EditorSession& s) { return s.text_view->storage().string().find(u"two"); });
  ASSERT_NE(two, std::u16string::npos);
  h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{two, 3}); });
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("bold"); }));
  const std::string md = md_of(h);
  EXPECT_NE(md.find("- **two**"), std::string::npos) << md;
  EXPECT_NE(md.find("- one"), std::string::npos) << md;
  EXPECT_EQ(h.with_session([](EditorSession& s) {
    return bkl_core::utf8::from_utf16(s.text_view->storage().string().substr(s.text_view->selected_range().location,
                                                                              s.text_view->selected_range().length));
  }), "two");
}

// Markdown pasted in the middle of a line: what the view shows is what the file gets. The view's
// text must be exactly the render of the Markdown it reads back as.
TEST(SessionInsert, MarkdownPastedMidLineShowsWhatTheFileGets) {
  struct Case {
    std::string paste;
    std::string want;  // a piece the note's Markdown must hold
  };
  for (const Case& c : {Case{"1. one", "1. one"}, Case{"- [ ] task", "- [ ] task"}, Case{"- [x] done\n- b", "- [x] done"},
                        Case{"# Head", "# Head"}, Case{"**b** and `c`", "left**b** and `c` right"}}) {
    SCOPED_TRACE(c.paste);
    Rig rig;
    EditorHandle h = rig.attach("r7", "left right");
    ASSERT_TRUE(h.enter_edit(test_theme()));
    h.with_session([&](EditorSession& s) {
      s.text_view->set_selected_range(bkl_sys::Range{4, 0});
      s.insert_md_fragment(c.paste);
    });
    h.pump();
    const std::string md = md_of(h);
    EXPECT_NE(md.find(c.want), std::string::npos) << md;
    EXPECT_NE(md.find("left"), std::string::npos) << md;
    EXPECT_NE(md.find("right"), std::string::npos) << md;
    const bool same = h.with_session([&](EditorSession& s) {
      const attr::Rendered r = attr::render_blocks(s.id, model::blocks::blocks(md), s.theme, s.kit.env);
      return r.text.string() == s.text_view->storage().string();
    });
    EXPECT_TRUE(same) << md << " / " << text_of(h);
  }
}

// A list marker typed at the start of an item's text is text of the item: the sticker shows it
// and the file holds it, and undo and redo agree on it.
TEST(SessionRepairs, AMarkerTypedAtAnItemsStartIsKeptAsText) {
  using namespace undo_rig;
  struct Case {
    std::string note;
    size_t at;
    std::u16string typed;
    std::string text;
    std::string md;
  };
  const std::string box = "\xEF\xBF\xBC";
  const std::vector<Case> cases = {
      {"- [ ] buy milk", 1, u"1. ", box + "1. buy milk", "- [ ] 1. buy milk"},
      {"- [ ] buy milk", 1, u"- ", box + "- buy milk", "- [ ] - buy milk"},
      {"1. first\n2. second", 12, u"- ", "1. first\n2. - second", "1. first\n2. - second"},
      {"1. first\n2. second", 12, u"1. ", "1. first\n2. 1. second", "1. first\n2. 1. second"},
      {"- apples", 2, u"3. ", "\xE2\x80\xA2 3. apples", "- 3. apples"},
      {"- apples", 2, u"- ", "\xE2\x80\xA2 - apples", "- - apples"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Rig rig;
    EditorHandle h = rig.attach("mk" + std::to_string(n++), c.note);
    ASSERT_TRUE(h.enter_edit(test_theme()));
    const std::string start = text_of(h);
    // Typed one key at a time from where the caret was put, the pump running between keys as
    // frames do.
    h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{c.at, 0}); });
    for (size_t i = 0; i < c.typed.size(); ++i) {
      h.with_session([&](EditorSession& s) { s.text_view->insert_text(std::u16string_view(c.typed).substr(i, 1)); });
      h.pump();
    }
    EXPECT_EQ(text_of(h), c.text) << c.note;
    EXPECT_EQ(md_of(h), c.md) << c.note;
    end_event(h);
    EXPECT_TRUE(undo_to_start(h));
    EXPECT_EQ(text_of(h), start) << c.note;
    EXPECT_TRUE(redo_to_end(h));
    EXPECT_EQ(text_of(h), c.text) << c.note;
    EXPECT_EQ(md_of(h), c.md) << c.note;
    h.close_teardown();
  }
}


}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test
