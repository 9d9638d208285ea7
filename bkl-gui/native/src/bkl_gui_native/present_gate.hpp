#pragma once
// Whether a window's frame needs rasterising and putting on screen. Windows repaint on a steady
// tick even when nothing changed; drawing on the CPU makes an unchanged frame the costly part, so
// a frame whose triangles, clips and textures equal the last shown one is not drawn again. The
// window's own image still holds those pixels.
#include <cstdint>
#include <optional>

struct ImDrawData;

namespace bkl_gui::native {

// Reasons a window is shown even when its frame did not change.
struct PresentFlags {
  bool exposed{false};           // shown, exposed or resized: the server may have lost the pixels
  bool textures_changed{false};  // a glyph page was filled or dropped since the window was last shown
};

// A digest of what the frame would draw into the window's image: every draw list's vertices and
// indices, every command's clip, texture, count and offsets, an image texture's pixels, and the
// image itself (its address and size, which change when the window's image is made anew).
uint64_t frame_digest(const ImDrawData& data, const void* image, int width, int height);

// True unless the window already shows this very digest and nothing forces it out again.
bool should_present(std::optional<uint64_t> shown, uint64_t digest, PresentFlags flags);

}  // namespace bkl_gui::native
