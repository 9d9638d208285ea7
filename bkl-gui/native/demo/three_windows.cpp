// The desktop rig's test program: three windows (an always-on-top borderless one with a button,
// a transparent one with rounded corners that shows typed text, a hidden one). It reports on
// standard output what each window received, one line per fact, for the desktop tests.
#include <fmt/core.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"

using namespace bkl_gui;

namespace {

constexpr const char* TOP = "bkl-demo-top";
constexpr const char* ROUND = "bkl-demo-round";
constexpr const char* HIDDEN = "bkl-demo-hidden";

void say(const std::string& line) {
  fmt::print("{}\n", line);
  std::fflush(stdout);
}

struct Demo {
  std::map<std::string, std::string> typed{};
  std::set<std::string> painted{};    // windows whose last paint had every glyph baked
  std::set<std::string> this_pass{};  // windows painted in the current pass
  std::map<std::string, ViewportId> ids{};
  GuiContext* ctx{nullptr};
  bool ready_said{false};

  std::set<std::string> rects_said{};
  // Tells the tests where a widget is, in window coordinates, once.
  void note_rect(const std::string& title, const std::string& name, const Rect& r) {
    if (!rects_said.insert(title + name).second) return;
    say(fmt::format("rect {} {} {} {} {} {}", title, name, int(r.min.x), int(r.min.y), int(r.max.x), int(r.max.y)));
  }

  // Every window notes its paint, its clicks and the text it was sent.
  void common(Ui& ui, const std::string& title) {
    for (const auto& ev : ui.input().events) {
      if (const auto* t = std::get_if<TextEvent>(&ev)) {
        typed[title] += t->text;
        say(fmt::format("typed {} {}", title, typed[title]));
      }
      if (const auto* f = std::get_if<WindowFocusedEvent>(&ev)) say(fmt::format("focus {} {}", title, f->focused ? 1 : 0));
    }
    painted.insert(title);
    this_pass.insert(title);
    ids[title] = ui.viewport_id();
    ctx = &ui.ctx();
  }

  // Ready once both visible windows have painted with every glyph they need baked. A pass whose
  // glyphs waited does not say which of its windows waited (the fonts of the ideographs and the
  // emoji may take longer than a frame's budget to load on a cold machine): each window it painted
  // loses its mark and paints again, or one that had painted whole would never earn it back. A
  // pass says nothing of the windows it did not paint: they keep their marks.
  void after_pass(const native::PassStats& s) {
    if (s.glyphs_waiting) {
      for (const auto& t : this_pass) {
        painted.erase(t);
        if (ctx) ctx->request_repaint_of(ids[t]);
      }
      this_pass.clear();
      return;
    }
    this_pass.clear();
    if (!ready_said && painted.contains(TOP) && painted.contains(ROUND)) {
      ready_said = true;
      say("ready");
    }
  }

  void top(Ui& ui) {
    Rect r = ui.max_rect();
    ui.painter().rect_filled(r, {}, Color32::from_hex(0x2B5797));
    Frame f{Margin::same(16), {}, {}, {}};
    ui.frame(f, [&](Ui& in) {
      in.visuals_mut().override_text_color = Color32::WHITE;
      in.label(RichText{"Always on top · 置顶", 18.0f});
      Response b = in.button("Press");
      if (b.clicked) say(fmt::format("click {} press", TOP));
      note_rect(TOP, "press", b.rect);
      in.label(RichText{"Task \U0001F4C5 due \U0001F501 weekly", 14.0f});
    });
    common(ui, TOP);
  }

  void round(Ui& ui) {
    Rect r = ui.max_rect();
    ui.painter().rect_filled(r, CornerRadius::same(24), Color32::from_hex(0xF6E27A));
    ui.painter().rect_stroke(r, CornerRadius::same(24), Stroke{2, Color32::from_hex(0x8A6D1F)});
    Frame f{Margin::same(24), {}, {}, {}};
    ui.frame(f, [&](Ui& in) {
      in.visuals_mut().override_text_color = Color32::from_hex(0x2B2723);
      in.label(RichText{"便签 Sticky note", 18.0f});
      Response b = in.button("Here");
      if (b.clicked) say(fmt::format("click {} here", ROUND));
      note_rect(ROUND, "here", b.rect);
      in.label(RichText{"typed: " + typed[ROUND], 14.0f});
      in.label(RichText{"done item", 13.0f, {}, {}, true});
    });
    common(ui, ROUND);
  }

  void root(Ui& ui) {
    GuiContext& ctx = ui.ctx();
    ViewportOptions top_o;
    top_o.title = TOP;
    top_o.position = Pos2{40, 60};
    top_o.inner_size = Vec2{360, 180};
    top_o.decorations = false;
    top_o.taskbar = false;
    top_o.window_level = WindowLevel::AlwaysOnTop;
    ctx.show_viewport(top_o, [this](Ui& u) { top(u); });

    ViewportOptions round_o;
    round_o.title = ROUND;
    round_o.position = Pos2{460, 60};
    round_o.inner_size = Vec2{360, 220};
    round_o.transparent = true;
    round_o.decorations = false;
    round_o.taskbar = false;
    round_o.window_level = WindowLevel::Normal;
    ctx.show_viewport(round_o, [this](Ui& u) { round(u); });

    ViewportOptions hidden_o;
    hidden_o.title = HIDDEN;
    hidden_o.position = Pos2{40, 320};
    hidden_o.inner_size = Vec2{200, 100};
    hidden_o.visible = false;
    ctx.show_viewport(hidden_o, [this](Ui& u) { common(u, HIDDEN); });
  }
};

}  // namespace

int main() {
  GuiContext ctx(steady_clock(), fixed_fonts());
  Demo demo;
  native::RunOptions opts;
  opts.after_pass = [&](const native::PassStats& s) { demo.after_pass(s); };
  auto st = native::run(ctx, [&](Ui& ui) { demo.root(ui); }, opts);
  if (!st) {
    fmt::print(stderr, "bkl_gui_demo: {}\n", st.error().text);
    return 1;
  }
  return 0;
}
