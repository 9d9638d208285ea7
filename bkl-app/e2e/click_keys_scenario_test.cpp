// Clicks and the keys typed right after them, with the keyboard first in another program as it
// usually is while stickers float: the letters go into the sticker the click started editing in,
// or stay with the program that had the keyboard when the click started nothing; never nowhere.
#include <cstring>

#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;

// A sticker with a reminder, floated while another program holds the keyboard.
class ClickKeys : public BaseFolder {
 protected:
  static constexpr const char* TITLE = "bkl-sticky-errand1";
  std::optional<KeyHolder> other{};
  fs::path file{};

  std::optional<Win> started(Brisklet& p) {
    other.emplace(base / "other-keys");
    if (!other->start()) {
      ADD_FAILURE() << "the other program did not get the keyboard: " << KeyHolder::focused_title();
      return std::nullopt;
    }
    xdo("mousemove 10 10");
    const bool up = p.start_floated(
        {{"errands.md", "---\nid: errand1\npinned: false\ndue: 2031-03-14T09:00:00Z\n---\nErrands\nPost office\n"}});
    if (!up) {
      ADD_FAILURE() << read(p.err);
      return std::nullopt;
    }
    file = p.vault / "errands.md";
    json d;
    if (!eventually([&] { return window(d = p.dump(), TITLE).has_value(); }, 60s) ||
        !eventually([&] { return p.said("[ntv] ui attach errand1"); }, 20s) || !p.settled(TITLE)) {
      ADD_FAILURE() << d.dump() << read(p.err);
      return std::nullopt;
    }
    // Dragged by its title row off the other program's window, as a user would to reach both.
    std::optional<Win> w = window(d = p.dump(), TITLE);
    if (!w) return std::nullopt;
    const Win from = *w;
    std::string drag = fmt::format("mousemove --sync {} {} mousedown 1", from.x + 14, from.y + 19);
    for (int i = 1; i <= 10; ++i) {
      drag += fmt::format(" mousemove {} {} sleep 0.02", from.x + 14 + 40 * i, from.y + 19 + 30 * i);
    }
    xdo(drag + " mouseup 1");
    // Where it ends is not what these tests look at: clear of the other program is enough.
    if (!eventually([&] { return (w = window(d = p.dump(), TITLE)) && w->x >= from.x + 300; }, 10s) ||
        !p.settled(TITLE) || !(w = window(d = p.dump(), TITLE))) {
      ADD_FAILURE() << "the sticker did not move: " << d.dump();
      return std::nullopt;
    }
    EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
    return w;
  }

  // The note's text below its title line, as the file holds it.
  std::string body() const {
    const std::string md = read(file);
    const size_t head = md.find("\n---\n");
    if (head == std::string::npos) return "";
    const size_t title_end = md.find('\n', head + 5);
    return title_end == std::string::npos ? "" : md.substr(title_end + 1);
  }
};

// Six times: another program takes the keyboard, the sticker is widened by its grip, then a click
// on its text and the keys typed right after it, all in one stream, as fast as the server takes
// them (Ctrl+End, then a word). Every letter of every round lands at the end of the text, none in
// the other program.
TEST_F(ClickKeys, LettersTypedRightAfterAClickReachTheStickerClicked) {
  Brisklet p(base);
  std::optional<Win> w = started(p);
  ASSERT_TRUE(w);
  std::string typed = "Post office";
  std::vector<std::unique_ptr<KeyHolder>> holders;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    if (round > 0) {
      holders.push_back(std::make_unique<KeyHolder>(base / fmt::format("holder-{}", round)));
      ASSERT_TRUE(holders.back()->start()) << KeyHolder::focused_title();
    }
    const std::string word = fmt::format(" q{}z", round);
    // Right after a grip drag that widens the sticker by 10 points, as the sticker lays itself out
    // anew: the click and the keys follow the release at once.
    const int gx = w->x + w->w - 12, gy = w->y + w->h - 12;
    std::string stream = fmt::format("mousemove --sync {} {} mousedown 1", gx, gy);
    for (int i = 1; i <= 5; ++i) stream += fmt::format(" mousemove {} {} sleep 0.015", gx + 2 * i, gy);
    stream += fmt::format(" mouseup 1 mousemove {} {} click 1 key --delay 12 ctrl+End type --delay 12 '{}'",
                          w->x + w->w / 2, w->y + w->h - 36, word);
    ASSERT_EQ(xdo(stream), 0);
    w->w += 10;
    typed += word;
    EXPECT_TRUE(eventually([&] { return body() == typed + "\n"; }, 10s))
        << "the file holds: " << body() << "\nthe keyboard is in " << KeyHolder::focused_title();
    // The grip let go 10 points right of where it was pressed: the sticker is that much wider.
    std::optional<Win> now;
    EXPECT_TRUE(eventually([&] { return (now = window(p.dump(), TITLE)) && now->w == w->w; }, 5s))
        << "the sticker is " << (now ? now->w : -1) << " wide, not " << w->w;
    EXPECT_TRUE(other->keys().empty()) << joined(other->keys());
    if (!holders.empty()) {
      EXPECT_TRUE(holders.back()->keys().empty()) << joined(holders.back()->keys());
    }
    if (HasFailure()) break;
  }
  p.quit();
}

// Presses on the sticker's paper that start nothing: the band above the text (where the
// formatting toolbar goes while editing), the bottom bar beside its reminder and on its reminder
// text. Each leaves the keyboard with the other program, which gets the letters typed next and
// never sees its focus go (a terminal's cursor would flicker, a pop-up of its own close); the
// note keeps its text. Once the user has typed in the sticker and gone back to the other program,
// presses on the bottom bar still leave the keyboard there.
TEST_F(ClickKeys, APressThatStartsNothingLeavesTheKeyboardWhereItWas) {
  Brisklet p(base);
  const std::optional<Win> w = started(p);
  ASSERT_TRUE(w);
  struct Spot {
    const char* name;
    int x, y;
  };
  const Spot spots[] = {
      {"the band above the text", w->w / 2, 38 + 12},
      {"the bottom bar's empty end", w->w - 60, w->h - 14},
      {"the reminder text", 60, w->h - 14},
  };
  auto press_and_type = [&](KeyHolder& holder, const std::string& letters, size_t first_spot) {
    for (size_t i = first_spot; i < std::size(spots); ++i) {
      const Spot& s = spots[i];
      SCOPED_TRACE(s.name);
      const size_t had = holder.keys().size();
      const std::vector<std::string> focus_before = holder.focus_events();
      ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + s.x, w->y + s.y)), 0);
      ASSERT_EQ(p.ask("wait-frames 3"), "ok");
      ASSERT_EQ(xdo("type --delay 30 " + letters), 0);
      EXPECT_TRUE(eventually([&] { return holder.keys().size() == had + letters.size(); }, 5s))
          << joined(holder.keys()) << "\nthe keyboard is in " << KeyHolder::focused_title();
      EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
      EXPECT_EQ(holder.focus_events(), focus_before) << "the other program's focus came and went";
    }
  };
  press_and_type(*other, "abc", 0);
  EXPECT_EQ(body(), "Post office\n");

  // Typed into once, then back in the other program.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h - 36)), 0);
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter errand1"); }, 10s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == TITLE; }, 10s)) << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 ' stamps'"), 0);
  ASSERT_TRUE(eventually([&] { return body() == "Post office stamps\n"; }, 10s)) << body();
  KeyHolder back(base / "back-keys");
  ASSERT_TRUE(back.start()) << KeyHolder::focused_title();
  // While the text is edited the band holds the formatting toolbar: the bottom bar only.
  press_and_type(back, "xyz", 1);
  EXPECT_EQ(body(), "Post office stamps\n");
  p.quit();
}

// A click on the title row beside the title while the text is edited leaves editing and focuses
// nothing: the keyboard goes back to the program it came from, and the letters typed next reach it,
// not a sticker with nowhere to put them. A click on the title itself keeps it for the title.
TEST_F(ClickKeys, AClickAboveTheTextThatLeavesEditingGivesTheKeyboardBack) {
  Brisklet p(base);
  const std::optional<Win> w = started(p);
  ASSERT_TRUE(w);
  for (const char* word : {" stamps", " bread"}) {
    SCOPED_TRACE(word);
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h - 36)), 0);
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == TITLE; }, 10s)) << KeyHolder::focused_title();
    const std::string before = body();
    ASSERT_EQ(xdo(fmt::format("key ctrl+End type --delay 30 '{}'", word)), 0);
    ASSERT_TRUE(eventually([&] { return body() == before.substr(0, before.size() - 1) + word + "\n"; }, 10s))
        << body();
    // The lower edge of the title row, right of the title, under the row's buttons.
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + 34)), 0);
    EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 10s))
        << KeyHolder::focused_title() << "\n" << read(p.err);
    const size_t had = other->keys().size();
    ASSERT_EQ(xdo("type --delay 30 cd"), 0);
    EXPECT_TRUE(eventually([&] { return other->keys().size() == had + 2; }, 5s))
        << joined(other->keys()) << "\nthe keyboard is in " << KeyHolder::focused_title();
  }
  EXPECT_EQ(body(), "Post office stamps bread\n");
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + 60, w->y + 22)), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == TITLE; }, 10s)) << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key End type --delay 30 ' list'"), 0);
  EXPECT_TRUE(eventually([&] { return read(file).find("Errands list\n") != std::string::npos; }, 10s)) << read(file);
  p.quit();
}

// The title row's menu, opened by a right click, closed by a left click on the other program: the
// other program has the keyboard from then on, after the menu has gone and the frames after it,
// and the letter typed next reaches it. Eight times, each after typing in the sticker; every
// other time the user leaves the menu the moment it has the keyboard, before it has drawn itself
// twice, as one opened by mistake is left.
TEST_F(ClickKeys, AMenuClosedByAClickOnAnotherProgramLeavesItTheKeyboard) {
  Brisklet p(base);
  std::optional<Win> w = started(p);
  ASSERT_TRUE(w);
  json d;
  const auto [hx, hy] = holder_centre();
  ASSERT_FALSE(hx >= w->x && hx < w->x + w->w && hy >= w->y && hy < w->y + w->h) << "the sticker covers the other program";
  std::string typed = "Post office";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h - 36)), 0);
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == TITLE; }, 10s)) << KeyHolder::focused_title();
    ASSERT_EQ(xdo("key ctrl+End"), 0);
    const std::string word = fmt::format(" r{}", round);
    ASSERT_EQ(xdo("type --delay 30 '" + word + "'"), 0);
    typed += word;
    ASSERT_TRUE(eventually([&] { return body() == typed + "\n"; }, 10s)) << body();

    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", w->x + 200, w->y + 19)), 0);
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 10s)) << KeyHolder::focused_title();
    if (round % 2 == 0) {
      ASSERT_TRUE(p.settled("bkl-menu"));
    }
    const size_t had = other->keys().size();
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", hx, hy)), 0);
    ASSERT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
    ASSERT_EQ(p.ask("wait-frames 5"), "ok");
    EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
    ASSERT_EQ(xdo("type --delay 30 m"), 0);
    EXPECT_TRUE(eventually([&] { return other->keys().size() == had + 1; }, 5s))
        << joined(other->keys()) << "\nthe keyboard is in " << KeyHolder::focused_title();
    EXPECT_EQ(body(), typed + "\n");
    if (HasFailure()) break;
  }
  p.quit();
}

// The title field clicked, a word added to the title, then Escape: the field lets go and the
// keyboard goes back to the other program, which gets the letters typed next; the title keeps
// the word. The same with Enter.
TEST_F(ClickKeys, LeavingTheTitleFieldGivesTheKeyboardBack) {
  Brisklet p(base);
  const std::optional<Win> w = started(p);
  ASSERT_TRUE(w);
  std::string title = "Errands";
  const std::pair<const char*, const char*> ways[] = {{"Escape", " today"}, {"Return", " first"}};
  for (const auto& [key, word] : ways) {
    SCOPED_TRACE(key);
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + 60, w->y + 22)), 0);
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == TITLE; }, 10s)) << KeyHolder::focused_title();
    ASSERT_EQ(xdo(fmt::format("key End type --delay 30 '{}'", word)), 0);
    title += word;
    ASSERT_EQ(xdo(std::string("key ") + key), 0);
    EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 10s))
        << KeyHolder::focused_title();
    const size_t had = other->keys().size();
    ASSERT_EQ(xdo("type --delay 30 abc"), 0);
    EXPECT_TRUE(eventually([&] { return other->keys().size() == had + 3; }, 5s))
        << joined(other->keys()) << "\nthe keyboard is in " << KeyHolder::focused_title();
    EXPECT_TRUE(eventually([&] { return read(file).find(title + "\n") != std::string::npos; }, 10s))
        << read(file);
  }
  EXPECT_EQ(body(), "Post office\n");
  p.quit();
}

// The program stops (a debugger, a machine too busy to run it), or only its loop is held up while
// the rest of it runs, as the user clicks the sticker's text, then the other program, and types
// there. When it runs on, that old click is behind the user: the keyboard stays with the other
// program, which gets the letters typed next; the note keeps its text.
TEST_F(ClickKeys, AClickTheUserLeftWhileTheProgramWasHeldUpTakesNoKeyboardBack) {
  Brisklet p(base);
  const std::optional<Win> w = started(p);
  ASSERT_TRUE(w);
  const auto [hx, hy] = holder_centre();
  ASSERT_FALSE(hx >= w->x && hx < w->x + w->w && hy >= w->y && hy < w->y + w->h) << "the sticker covers the other program";
  struct Stall {
    const char* name;
    std::function<bool()> begin, end;
    // What the user types in the other program during the stall, then after it.
    std::string during, after;
  };
  const Stall stalls[] = {
      {"the program stopped", [&] { return ::kill(p.pid, SIGSTOP) == 0; }, [&] { return ::kill(p.pid, SIGCONT) == 0; },
       "abc", "def"},
      {"the loop held up", [&] { return p.ask("hold-loop") == "ok"; }, [&] { return p.ask("let-loop-go") == "ok"; },
       "ghi", "jkl"},
  };
  std::string typed;
  auto spaced = [](std::string_view letters) {
    std::string out;
    for (const char c : letters) out += std::string(out.empty() ? "" : " ") + c;
    return out;
  };
  for (const Stall& s : stalls) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(s.begin());
    const bool clicked = xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h - 36)) == 0 &&
                         xdo(fmt::format("mousemove --sync {} {} click 1", hx, hy)) == 0;
    const std::string with_during = typed + (typed.empty() ? "" : " ") + spaced(s.during);
    const bool typed_there = clicked && eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 10s) &&
                             xdo("type --delay 30 " + s.during) == 0 &&
                             eventually([&] { return joined(other->keys()) == with_during; }, 5s);
    ASSERT_TRUE(s.end());
    ASSERT_TRUE(typed_there) << joined(other->keys()) << "\nthe keyboard is in " << KeyHolder::focused_title();
    // The program has read the old click: it started editing the text (in the first stall; the
    // text is still edited in the next), and frames have passed since.
    ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter errand1"); }, 10s)) << read(p.err);
    ASSERT_EQ(p.ask("wait-frames 5"), "ok");
    ASSERT_EQ(xdo("type --delay 30 " + s.after), 0);
    typed = with_during + " " + spaced(s.after);
    EXPECT_TRUE(eventually([&] { return joined(other->keys()) == typed; }, 5s))
        << joined(other->keys()) << "\nthe keyboard is in " << KeyHolder::focused_title() << "\nthe note: " << body();
    EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
    EXPECT_EQ(body(), "Post office\n");
  }
  p.quit();
}

// A press on the sticker's title row left of the title (where a drag moves the sticker), held
// still: the other program keeps the keyboard, and the letters the user types there meanwhile
// reach it while the button is still down, not only once it comes up; the sticker stays where it
// was.
TEST_F(ClickKeys, LettersTypedInAnotherProgramWhileAPressIsHeldOnAStickerReachItBeforeTheRelease) {
  Brisklet p(base);
  const std::optional<Win> w = started(p);
  ASSERT_TRUE(w);
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} mousedown 1", w->x + 14, w->y + 19)), 0);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_EQ(xdo("type --delay 30 abc"), 0);
  const bool before_release = eventually([&] { return joined(other->keys()) == "a b c"; }, 10s);
  ASSERT_EQ(xdo("mouseup 1"), 0);
  EXPECT_TRUE(before_release) << "with the button down the other program got: " << joined(other->keys());
  EXPECT_TRUE(eventually([&] { return joined(other->keys()) == "a b c"; }, 5s)) << joined(other->keys());
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  const std::optional<Win> now = window(p.dump(), TITLE);
  ASSERT_TRUE(now);
  EXPECT_EQ(std::pair(now->x, now->y), std::pair(w->x, w->y));
  EXPECT_EQ(body(), "Post office\n");
  p.quit();
}

}  // namespace
