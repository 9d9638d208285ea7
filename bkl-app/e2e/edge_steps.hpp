#pragma once
// A user at the edges of a sticker's list items, step by step: keys typed into the real program,
// then the note's file, what the sticker shows and what the clipboard holds, all saying the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "key_holder.hpp"
#include "program.hpp"

namespace bkl_e2e {

// Where a test's screenshots go: BKL_STICKER_SHOTS when set, the test's folder otherwise.
inline fs::path shot_dir(const fs::path& base) {
  if (const char* d = std::getenv("BKL_STICKER_SHOTS")) {
    fs::create_directories(d);
    return d;
  }
  return base;
}

// The note's body in its file: what follows the header.
inline std::string body_of(const fs::path& file) {
  const std::string text = read(file);
  const size_t end = text.find("\n---\n", 3);
  if (!text.starts_with("---\n") || end == std::string::npos) return text;
  std::string body = text.substr(end + 5);
  while (body.ends_with('\n')) body.pop_back();
  return body;
}

// The text on the X clipboard, byte for byte, as another program pasting it gets it.
inline std::string clipboard_text() {
  std::string out;
  if (FILE* f = ::popen("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null", "r")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// One step of a user at the edges of list items: the keys (xdotool arguments; "click-start"
// clicks at the left edge of the sticker's last line), then the note's body in the file and
// what the sticker shows, list markers as their glyphs ("•", the number) and task boxes as U+FFFC;
// when given, the text the clipboard then holds.
struct EdgeStep {
  std::string keys;
  std::string file;
  std::string shown;
  std::optional<std::string> clip{};
};

// Opens the note `body` in the program, clicks into its text (its last line) with the keyboard
// in another program, and takes the steps in order: after each the file and the sticker say the same, and no
// glyph that stands for a list marker is in the file.
inline void edge_steps(const fs::path& base, const std::string& id, const std::string& body,
                       const std::vector<EdgeStep>& steps) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Program p(BKL_BRISKLET, base);
  fs::create_directories(p.vault);
  const fs::path file = p.vault / (id + ".md");
  std::ofstream(file) << "---\nid: " << id << "\npinned: false\n---\n" << body << "\n";
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  ASSERT_TRUE(click_into_text(p, id));
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-sticky-" + id; }, 10s))
      << KeyHolder::focused_title();
  std::string was = body;
  for (size_t i = 0; i < steps.size(); ++i) {
    const EdgeStep& st = steps[i];
    SCOPED_TRACE(fmt::format("step {}: {}", i, st.keys));
    if (st.keys == "click-start") {
      const auto w = window(p.dump(), "bkl-sticky-" + id);
      ASSERT_TRUE(w);
      ASSERT_EQ(xdotool(fmt::format("mousemove {} {} click 1", w->x + 3, w->y + w->h - 36)), 0);
    } else {
      ASSERT_EQ(xdotool(st.keys), 0);
    }
    // The file changes once the typing pause has passed; a step that leaves it as it was waits
    // for the sticker instead.
    std::string shown;
    const bool settled = eventually([&] {
      shown = p.dump()["shown"].value(id, "");
      return shown == st.shown && (st.file == was || body_of(file) == st.file);
    }, 10s);
    ASSERT_TRUE(settled) << "file:\n" << body_of(file) << "\nshown:\n" << shown;
    ASSERT_TRUE(eventually([&] { return body_of(file) == st.file; }, 10s)) << body_of(file);
    EXPECT_EQ(body_of(file).find("\u2022"), std::string::npos);
    EXPECT_EQ(body_of(file).find("\uFFFC"), std::string::npos);
    if (st.clip) {
      EXPECT_EQ(clipboard_text(), *st.clip);
    }
    was = st.file;
  }
  ASSERT_TRUE(p.ask("shot bkl-sticky-" + id + " " + (shot_dir(base) / (id + ".png")).string()).starts_with("ok"));
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), 0) << read(p.err);
  EXPECT_EQ(body_of(file), steps.back().file);
}

}  // namespace bkl_e2e
