#pragma once
// Runs window passes without a display: a manual clock, synthetic input and fixed-advance fonts;
// each frame gives back the recorded shapes, window commands and repaint requests.
#include <string_view>
#include <vector>

#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"

namespace bkl_gui {

struct RepaintSeen {
  ViewportId viewport{};
  Duration delay{};  // from the frame's time; zero for "now"
  bool operator==(const RepaintSeen&) const = default;
};

struct HarnessFrame {
  FrameOutput out{};
  std::vector<RepaintSeen> repaints{};

  // Recorded shapes of one kind, in paint order.
  template <class S>
  std::vector<S> shapes_of() const {
    std::vector<S> v;
    for (const auto& cs : out.shapes) {
      if (const S* s = std::get_if<S>(&cs.shape)) v.push_back(*s);
    }
    return v;
  }
  // The texts painted, as shown (with "…" where cut).
  std::vector<std::string> texts() const;
  bool repaint_requested(ViewportId vp) const;
};

struct HeadlessHarness {
  ManualTime time{};
  GuiContext ctx{time.as_clock(), fixed_fonts()};

  // Runs one frame of the window with this title (created on first use at the given inner size).
  HarnessFrame run(std::string_view title, std::vector<InputEvent> events, const PaintFn& pass,
                   Vec2 inner_size = {400, 300});
  // Runs the root frame, which registers windows.
  HarnessFrame run_root(const PaintFn& pass, std::vector<InputEvent> events = {});

 private:
  HarnessFrame finish(FrameOutput out);
};

}  // namespace bkl_gui
