// A sticker-sized window with the note editor on a sample note, for looking at and for the
// desktop tests; given a vault folder, the editor session on the vault's first note instead
// (vault_demo.cpp). It reports on standard output, one fact a line: "ready", the rectangles of
// what the tests look at ("rect <name> x0 y0 x1 y1", window points) and the note's Markdown
// after every change ("md <text with \n escaped>").
#include <fmt/core.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bkl_core/utf8.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"
#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/kit/draw.hpp"
#include "bkl_platform_mac/ntv/kit/editor_draw.hpp"
#include "bkl_platform_mac/ntv/kit/input.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/toolbar.hpp"
#include "demo_common.hpp"

namespace {

namespace ntv = bkl_platform_mac::ntv;
using bkl_gui::Ui;

// Title of the window and of the viewport; the desktop tests find the window on screen by this
// name.
constexpr const char* TITLE = "bkl-sticky-demo";
// Starting size in points of the window, the text view and the scroll view; pass then resizes them
// all to the viewport's rectangle on every frame.
constexpr double WIDTH = 300;
constexpr double HEIGHT = 540;

// The fixture note, one line per construct the desktop tests look at. Of the two images only the
// second path is answered by the loader set in the constructor, so one picture loads and the other
// is missing.
const char* SAMPLE =
    "# Weekly plan\n"
    "Call `make test` before the review\n"
    "~~cancelled meeting~~\n"
    "- [ ] buy milk\n"
    "- [x] send the report\n"
    "---\n"
    "> select this line\n"
    "中文内容 **bold** *italic*\n"
    "![photo](assets/missing.png)\n"
    "![sunset](assets/sunset.png)\n"
    "last line";

using bkl_ntv_demo::demo_theme;
using bkl_ntv_demo::escaped;
using bkl_ntv_demo::say;

// A 200 x 90 picture (a sky over a sea), encoded as the PNG the note's asset would hold.
std::string sample_png() {
  // RGBA pixels: rows below y = 54 (90 * 6 / 10) are sea, a disc of radius 18 around (140, 45) is
  // the sun, and the sky loses red and gains blue as y grows, e.g. red 240 on the top row and 186
  // on row 54. Sea is tested first, so it covers the lower part of the disc.
  const int w = 200, h = 90;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      const bool sea = y > h * 6 / 10;
      const bool sun = (x - 140) * (x - 140) + (y - 45) * (y - 45) < 18 * 18;
      p[0] = sea ? 30 : sun ? 250 : uint8_t(240 - y);
      p[1] = sea ? 90 : sun ? 200 : uint8_t(150 - y / 2);
      p[2] = sea ? uint8_t(140 + x / 4) : sun ? 80 : uint8_t(90 + y);
      p[3] = 255;
    }
  }
  std::string out;
  // stb hands the encoded file over in successive chunks; each one is appended to out through the
  // context pointer.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

// One sticker window holding a scroll view with the text view, plus the toolbar, all drawn by the
// kit on each frame. The constructor fills the editor with SAMPLE, root opens the viewport and
// pass runs one frame.
struct Demo {
  bkl_sys::Application app{};
  bkl_sys::NotificationCenter center{};
  bkl_sys::Pasteboard pasteboard{};
  bkl_sys::WindowPtr window;
  ntv::attr::Env env;
  ntv::NtvTheme theme = demo_theme();
  std::unique_ptr<bkl_sys::TextView> tv;
  bkl_sys::ViewPtr scroll;
  bkl_sys::ViewPtr toolbar;
  bool two_rows{false};
  ntv::kit::EventBridge bridge{};
  bool clipboard_connected{false};
  bool ready_said{false};
  // Last line printed for each rectangle name, so a rectangle is reported again only when it moves
  // or changes size.
  std::map<std::string, std::string> rects_said{};
  // Markdown of the text as last seen, so the change observer prints only real differences.
  std::string last_md{};

  explicit Demo(ntv::attr::Env e) : env(std::move(e)) {
    // The PNG is encoded once and captured by value. Every other path, assets/missing.png
    // included, gets no bytes.
    env.loader = [png = sample_png()](std::string_view, std::string_view path) -> std::optional<std::string> {
      if (path == "assets/sunset.png") return png;
      return std::nullopt;
    };
    app.set_notification_center(center);
    window = bkl_sys::make_window(TITLE, bkl_sys::Rect{0, 0, WIDTH, HEIGHT});
    app.add_window(window);
    tv = std::make_unique<bkl_sys::TextView>(env.fonts, bkl_sys::Rect{0, 0, WIDTH, HEIGHT});
    tv->set_notification_center(center);
    tv->set_pasteboard(pasteboard);
    tv->set_text_container_inset({16, 12});
    tv->set_line_fragment_padding(0);
    tv->set_allows_undo(true);
    tv->set_insertion_point_color(theme[0]);
    scroll = bkl_sys::make_scroll_view(bkl_sys::Rect{0, 0, WIDTH, HEIGHT});
    bkl_sys::set_document_view(*scroll, tv->view());
    bkl_sys::add_subview(*window->content_view, scroll);
    toolbar = ntv::toolbar::build_toolbar(*window->content_view, theme);
    toolbar->hidden = false;

    // The sample is parsed into blocks and rendered into attributed text. The Markdown is then
    // read back from the storage as the baseline, so the first change is compared with what the
    // editor holds and not with SAMPLE.
    auto blocks = ntv::model::blocks::blocks(SAMPLE);
    tv->set_attributed_string(ntv::attr::render_blocks("demo", blocks, theme, env).text);
    tv->set_typing_attributes(ntv::attr::body_typing_attrs(theme, env));
    last_md = ntv::model::serialize::serialize_md(ntv::attr::storage_blocks(tv->storage()));
    // Runs when pass drains the queued notifications; the baseline is updated even when nothing is
    // printed.
    ntv::attr::observe_text_did_change(center, [this](const bkl_sys::Notification&) {
      std::string md = ntv::model::serialize::serialize_md(ntv::attr::storage_blocks(tv->storage()));
      if (md != last_md) say("md " + escaped(md));
      last_md = md;
    });
    bkl_sys::make_first_responder(*window, tv->view().get());
    // The quoted line starts selected, so that the selection shows.
    const std::u16string& text = tv->storage().string();
    // The offset is in UTF-16 code units, as the storage is; 16 is the length of "select this
    // line". If the text is not found, nothing is selected and report describes a caret instead.
    size_t at = text.find(u"select this line");
    if (at != std::u16string::npos) tv->set_selected_range(bkl_sys::Range{at, 16});
  }

  // Called twice in each pass, because delivered input can change the height of the text.
  void layout(double w, double h) {
    window->frame = bkl_sys::Rect{0, 0, w, h};
    window->content_view->frame = bkl_sys::Rect{0, 0, w, h};
    ntv::toolbar::apply_geometry(*toolbar, bkl_sys::Point{0, 0}, w, two_rows);
    // The toolbar sits at the bottom of the sticker, the text above it.
    toolbar->frame.y = h - toolbar->frame.height;
    // With h = 540 and a toolbar T points tall, the scroll view gets 540 - T points.
    const double text_h = h - toolbar->frame.height;
    scroll->frame = bkl_sys::Rect{0, 0, w, text_h};
    tv->view()->frame.width = w;
    // The document view is as tall as its laid-out text plus the inset above and below, but never
    // shorter than the visible area, so a short note still fills the scroll view.
    const double used = tv->used_rect().height + 2 * tv->text_container_inset().height;
    tv->view()->frame.height = std::max(used, text_h);
  }

  void note_rect(const std::string& name, const bkl_gui::Rect& r) {
    // Coordinates are truncated to whole points.
    std::string line = fmt::format("rect {} {} {} {} {}", name, int(r.min.x), int(r.min.y), int(r.max.x), int(r.max.y));
    auto it = rects_said.find(name);
    if (it != rects_said.end() && it->second == line) return;
    rects_said[name] = line;
    say(line);
  }

  // Rectangles of the fixture's parts in window points, from the layout.
  void report(const bkl_gui::Rect& view) {
    const auto& s = tv->storage().string();
    // Measures len code units at the first occurrence of needle, or the whole needle when len is
    // 0. The layout's rectangle is in text-container coordinates, so the inset and the view's
    // window origin are added.
    auto range_rect = [&](std::u16string_view needle, size_t len) -> std::optional<bkl_gui::Rect> {
      size_t at = s.find(needle);
      if (at == std::u16string::npos) return std::nullopt;
      bkl_sys::Rect r = tv->layout().first_rect_for_range(bkl_sys::Range{at, len ? len : needle.size()});
      const auto in = tv->text_container_inset();
      return bkl_gui::Rect::from_min_size({view.min.x + float(r.x + in.width), view.min.y + float(r.y + in.height)},
                                          {float(r.width), float(r.height)});
    };
    if (auto r = range_rect(u"make test", 0)) note_rect("code", *r);
    if (auto r = range_rect(u"cancelled meeting", 0)) note_rect("strike", *r);
    if (auto r = range_rect(u"last line", 0)) note_rect("last", *r);
    // Length 1 measures only the attachment character that starts the task line, which is its
    // checkbox.
    if (auto r = range_rect(u"\uFFFCbuy", 1)) note_rect("unchecked", *r);
    if (auto r = range_rect(u"\uFFFCsend", 1)) note_rect("checked", *r);
    // Only checks that a line holding a lone attachment exists; the rectangle itself comes from
    // the line drawings.
    if (auto r = range_rect(u"\n\uFFFC\n", 0)) {
      // The rule's line: the attachment of the line between the two line feeds.
      const auto& layout = tv->layout();
      for (size_t li = 0; li < layout.line_count(); ++li) {
        for (const auto& a : layout.drawing(li).attachments) {
          if (a.attachment && a.attachment->class_name == "BklRuleAttachment") {
            const auto in = tv->text_container_inset();
            // The y coordinate is rounded to a whole point.
            note_rect("rule", bkl_gui::Rect::from_min_size({view.min.x + float(a.rect.x + in.width), std::round(view.min.y + float(a.rect.y + in.height))},
                                                           {float(a.rect.width), float(a.rect.height)}));
          }
        }
      }
    }
    // With a selection, only its first rectangle is reported; otherwise the caret is reported as a
    // column one point wide at a floored x.
    if (tv->selected_range().length > 0) {
      auto rects = tv->selection_rects();
      if (!rects.empty()) {
        const auto& r = rects.front();
        note_rect("selection", bkl_gui::Rect::from_min_size({view.min.x + float(r.x), view.min.y + float(r.y)}, {float(r.width), float(r.height)}));
      }
    } else {
      const auto c = tv->caret_rect();
      note_rect("caret", bkl_gui::Rect::from_min_size({std::floor(view.min.x + float(c.x)), view.min.y + float(c.y)}, {1, float(c.height)}));
    }
  }

  void pass(Ui& ui) {
    bkl_gui::GuiContext& ctx = ui.ctx();
    if (!clipboard_connected) {
      ntv::kit::connect_clipboard(pasteboard, ctx);
      clipboard_connected = true;
    }
    const bkl_gui::Rect area = ui.max_rect();
    layout(area.width(), area.height());
    // After input has been delivered, another frame is requested for 50 ms later.
    if (bridge.deliver(ctx.input(), app, *window)) ctx.request_repaint_after(bkl_gui::from_ms(50));
    // Draining runs the text-change observer, which may print an md line.
    center.drain_queued();
    // Laid out again because the input just delivered may have changed the text's height.
    layout(area.width(), area.height());
    tv->scroll_to_caret();

    ui.painter().rect_filled(area, {}, bkl_gui::Color32::from_hex(0xFBF3D5));
    ntv::kit::DrawOptions opts = ntv::kit::editor_draw_options(theme, env.fonts);
    ntv::kit::draw_window(ui.painter(), *window, opts);
    ctx.set_ime_rect(ntv::kit::candidate_rect(*tv));
    // Reported after drawing, so the rectangles match this frame's layout. "ready" is printed
    // once, after the first frame.
    report(ntv::kit::window_rect(*tv->view(), bkl_sys::window_content_height(*window)));
    if (!ready_said) {
      ready_said = true;
      say("ready");
    }
  }

  // Opens an undecorated viewport of the fixed size at (80, 80), with pass as its content.
  void root(Ui& ui) {
    bkl_gui::ViewportOptions o;
    o.title = TITLE;
    o.position = bkl_gui::Pos2{80, 80};
    o.inner_size = bkl_gui::Vec2{float(WIDTH), float(HEIGHT)};
    o.decorations = false;
    o.active = true;
    ui.ctx().show_viewport(o, [this](Ui& u) { pass(u); });
  }
};

}  // namespace

// Exits with status 1 and the error on standard error when the environment fails to load or the
// native run fails.
int main(int argc, char** argv) {
  // With a vault folder: the real editor session on the vault's first note.
  if (argc > 1) return bkl_ntv_demo::run_vault_demo(argv[1]);
  auto env = ntv::attr::load_env();
  if (!env) {
    fmt::print(stderr, "bkl_ntv_demo: {}\n", env.error().text);
    return 1;
  }
  bkl_gui::GuiContext ctx(bkl_gui::steady_clock(), bkl_gui::fixed_fonts());
  Demo demo(std::move(*env));
  auto st = bkl_gui::native::run(ctx, [&](Ui& ui) { demo.root(ui); });
  if (!st) {
    fmt::print(stderr, "bkl_ntv_demo: {}\n", st.error().text);
    return 1;
  }
  return 0;
}
