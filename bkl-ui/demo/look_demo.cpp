// Shows one sticker's chrome in each of the four themes, side by side, for a few seconds, so that
// the look can be checked by eye on a real desktop (scripts/desktop-rig.sh). Usage:
// bkl_ui_look_demo [seconds]
#include <fmt/core.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/fonts.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/kbd.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_fade.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"
#include "bkl_ui/sticker_chrome/sticker_window.hpp"

namespace {

using namespace bkl_gui;
namespace sc = bkl_ui::sticker_chrome;
namespace th = bkl_ui::theme;

void sticker(Ui& ui, std::string_view theme_id, std::optional<std::string_view> color, bool overdue) {
  // The theme is global, so each viewport sets its own before painting anything.
  th::set_current(theme_id);
  const Painter& p = ui.painter();
  Rect r = ui.max_rect();
  // The overdue ones stand for unfocused stickers at the setting 0.8.
  float fade = bkl_ui::sticker_fade::shown_opacity(overdue ? 0.8f : 1.0f,
                                                   ui.ctx().viewport_info(ui.ctx().current_viewport()).transparent);
  sc::Pal pal = sc::pal_for(color).with_fade(fade);
  // The paper takes the same fade as the palette, so background and ink dim together.
  Color32 paper = th::aged_paper(sc::paper_for(color), overdue, 100'000).scaled_round(fade);
  p.rect_filled(r, CornerRadius::same(12), paper);
  p.rect_stroke(r, CornerRadius::same(12), Stroke{1, pal.border});

  // Title row: the theme's name, then the row's buttons.
  p.text({r.min.x + 14, r.min.y + 20}, Align2::left_center(), th::theme_name(theme_id, "en"), th::bold_font(), pal.ink);
  // Icons go right to left: the first 16-point icon starts 14 + 16 from the right edge, and each
  // next one sits 26 further left, leaving 10 points between icons.
  float x = r.max.x - 14 - 16;
  const std::array<void (*)(const Painter&, const Rect&, Color32), 5> buttons{
      bkl_ui::icons::close, bkl_ui::icons::layers, bkl_ui::icons::clock, bkl_ui::icons::check, bkl_ui::icons::pin};
  for (auto draw : buttons) {
    draw(p, Rect::from_min_size({x, r.min.y + 12}, {16, 16}), pal.ink_soft);
    x -= 26;
  }
  // Divider under the 40-point title row.
  p.line_segment({r.min.x, r.min.y + 40}, {r.max.x, r.min.y + 40}, Stroke{1, pal.divider});

  // Body: text, a faint line and a row of key caps.
  const auto& labels = sc::StickerLabels::for_locale("en");
  auto i18n = bkl_ui::i18n::I18n::for_locale("en");
  p.text({r.min.x + 14, r.min.y + 62}, Align2::left_center(), "Buy oat milk and call Lin", FontId::proportional(14),
         pal.ink);
  // The catalogue isolates its values; the marks must not show.
  p.text({r.min.x + 14, r.min.y + 84}, Align2::left_center(), i18n.tr("sticky-count", bkl_ui::i18n::count_args(3)),
         FontId::proportional(13), pal.ink_soft);
  p.text({r.min.x + 14, r.min.y + 104}, Align2::left_center(), "便签 · 紙白", FontId::proportional(13), pal.ink_faint);
  Fonts fonts = ui.ctx().fonts();
  float cx = r.min.x + 14;
  // Key caps run left to right; each one advances x by its own width plus 6.
  for (std::string_view key : {"⏎", "Esc", "⌘⇧K"}) {
    auto g = bkl_ui::kbd::layout_label(fonts, key);
    Vec2 size = bkl_ui::kbd::cap_size(*g);
    bkl_ui::kbd::paint(p, Rect::from_min_size({cx, r.min.y + 118}, size), g);
    cx += size.x + 6;
  }

  // Due bar with its clock, overdue in the alert colours.
  Rect bar = Rect::from_min_max({r.min.x, r.max.y - 36}, r.max);
  // Only the bottom corners are rounded, matching the card's radius of 12.
  if (overdue) p.rect_filled(bar, CornerRadius{0, 0, 12, 12}, pal.alert_fill);
  p.line_segment(bar.min, {bar.max.x, bar.min.y}, Stroke{1, pal.divider});
  Color32 due_c = overdue ? pal.alert : pal.icon;
  bkl_ui::icons::clock(p, Rect::from_min_size({bar.min.x + 14, bar.min.y + 11}, {14, 14}), due_c);
  using bkl_core::datetime::LocalDateTime;
  // A fixed now keeps the due text the same every frame; an overdue due time is two hours before
  // it, the others a day after.
  LocalDateTime now{1'777'600'000, 0, 0};
  LocalDateTime due{now.unix_secs + (overdue ? -7'200 : 86'400), 0, 0};
  p.text({bar.min.x + 36, bar.center().y}, Align2::left_center(),
         overdue ? labels.due_overdue : labels.due_chip_text(now, due), FontId::proportional(12), due_c);
  bkl_ui::icons::repeat(p, Rect::from_min_size({bar.max.x - 60, bar.min.y + 11}, {14, 14}), pal.icon);
  // Resize grip.
  for (float d : {6.0f, 10.0f, 14.0f}) {
    // Three diagonal strokes set 6, 10 and 14 points in from the corner.
    p.line_segment({r.max.x - 4, r.max.y - d}, {r.max.x - d, r.max.y - 4}, Stroke{1.2f, pal.grip});
  }
}

}  // namespace

// The toolkit's face files from the interface's font set for a language.
bkl_gui::native::FontFiles font_files_for(std::string_view lang) {
  bkl_gui::native::FontFiles files;
  const bkl_ui::theme::FontSet set = bkl_ui::theme::font_set(lang);
  auto take = [&](std::string_view name, bkl_gui::native::FaceFile& into) {
    // A face missing from the set leaves that slot as it was default-constructed.
    if (const auto* face = set.face(name)) into = {face->path, face->face_index};
  };
  take("inter", files.regular);
  take("inter-bold", files.semibold);
  take("cjk", files.cjk);
  take("mono", files.mono);
  return files;
}

int main(int argc, char** argv) {
  // With no argument the demo runs for 6 seconds; atof returns 0 for a non-number, so keep_running
  // is false at its first check.
  double secs = argc > 1 ? std::atof(argv[1]) : 6.0;
  GuiContext ctx(steady_clock(), fixed_fonts());
  bkl_gui::native::RunOptions opts;
  // An optional second argument picks the language of the font set.
  opts.font_files = font_files_for(argc > 2 ? argv[2] : "en");
  auto start = std::chrono::steady_clock::now();
  opts.keep_running = [&] { return std::chrono::steady_clock::now() - start < std::chrono::duration<double>(secs); };
  struct Shown {
    std::string_view theme;
    std::optional<std::string_view> color;
    bool overdue;
  };
  const std::array<Shown, 4> shown{Shown{"paper", std::nullopt, false}, Shown{"ink", std::nullopt, true},
                                   Shown{"cream", "mint", false}, Shown{"sage", std::nullopt, true}};
  auto st = bkl_gui::native::run(
      ctx,
      [&](Ui& root) {
        for (size_t i = 0; i < shown.size(); ++i) {
          bkl_ui::sticker_window::StickerFrame f;
          // Ids derive from the theme name, so each viewport keeps the same distinct id across
          // frames.
          f.id = fmt::format("look-{}", shown[i].theme);
          // A 2 x 2 grid: columns 360 apart and rows 300 apart, each card 330 x 260.
          f.pos = {40.0f + float(i % 2) * 360, 40.0f + float(i / 2) * 300};
          f.size = {330, 260};
          Shown s = shown[i];
          // s is captured by value because the loop's local copy ends with the iteration.
          root.ctx().show_viewport(bkl_ui::sticker_window::builder(f, false),
                                   [s](Ui& ui) { sticker(ui, s.theme, s.color, s.overdue); });
        }
        // Asks for another frame within 200 ms even when there is no input.
        root.ctx().request_repaint_after(std::chrono::milliseconds(200));
      },
      opts);
  // A failed run prints its error text and exits with 1.
  if (!st) {
    fmt::print(stderr, "bkl_ui_look_demo: {}\n", st.error().text);
    return 1;
  }
  return 0;
}
