/*
 * Reduces everything a frame would draw to one 64-bit digest, and from it decides whether the
 * window's image must be drawn and shown again. frame_digest feeds the frame's counts, buffers,
 * clips and textures through a single Hasher in a fixed order. Painting keeps the digest of the
 * last frame it showed and passes both digests to should_present.
 */
#include "present_gate.hpp"

#include <imgui.h>

#include <cstring>

#include "draw.hpp"

namespace bkl_gui::native {
namespace {

// FNV-1a over 64-bit words: a few hundred kilobytes a frame at most, far below what drawing them costs.
struct Hasher {
  uint64_t h{0xcbf29ce484222325ull};

  void word(uint64_t v) {
    h ^= v;
    h *= 0x100000001b3ull;
    h ^= h >> 29;
  }
  void bytes(const void* p, size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t v = 0;
      std::memcpy(&v, c + i, 8);
      word(v);
    }
    uint64_t tail = 0;
    if (i < n) std::memcpy(&tail, c + i, n - i);
    // The tail word also carries the length in its top byte, so buffers that differ only in
    // trailing zero bytes still hash apart: 3 bytes leave 3 in bits 56 to 63.
    word(tail ^ (uint64_t(n) << 56));
  }
  void real(float f) {
    // The bit pattern is hashed, not the value, so any change in a coordinate, however small,
    // changes the digest.
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    word(v);
  }
};

}  // namespace

uint64_t frame_digest(const ImDrawData& data, const void* image, int width, int height) {
  Hasher h;
  h.word(uint64_t(reinterpret_cast<uintptr_t>(image)));
  h.word((uint64_t(uint32_t(width)) << 32) | uint32_t(height));
  h.real(data.DisplayPos.x), h.real(data.DisplayPos.y);
  h.real(data.FramebufferScale.x), h.real(data.FramebufferScale.y);
  // Counts go in ahead of the buffers, so the same bytes split differently across lists or
  // commands still give different digests.
  h.word(uint64_t(data.CmdListsCount));
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    h.bytes(list.VtxBuffer.Data, size_t(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    h.bytes(list.IdxBuffer.Data, size_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    h.word(uint64_t(list.CmdBuffer.Size));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      h.real(cmd.ClipRect.x), h.real(cmd.ClipRect.y), h.real(cmd.ClipRect.z), h.real(cmd.ClipRect.w);
      h.word((uint64_t(cmd.ElemCount) << 32) | cmd.IdxOffset);
      h.word(cmd.VtxOffset);
      h.word(cmd.UserCallback ? 1 : 0);
      const auto tex = uint64_t(reinterpret_cast<uintptr_t>(cmd.TextureId));
      if (const ImageShape* img = image_of_texture(tex)) {
        // An image's texture id is its shape's address, new every frame: its pixels are what count.
        h.word((uint64_t(uint32_t(img->width)) << 32) | uint32_t(img->height));
        h.word(img->premultiplied ? 1 : 0);
        if (img->rgba && img->width > 0 && img->height > 0) {
          h.bytes(img->rgba, size_t(img->width) * size_t(img->height) * 4);
        }
      } else {
        h.word(tex);
      }
    }
  }
  return h.h;
}

bool should_present(std::optional<uint64_t> shown, uint64_t digest, PresentFlags flags) {
  // With no shown digest, as after a present that failed, the frame is always presented.
  return !shown || *shown != digest || flags.exposed || flags.textures_changed;
}

}  // namespace bkl_gui::native
