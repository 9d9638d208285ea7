/*
 * Draws Dear ImGui draw data with OpenGL, using one shader program for textures that hold alpha
 * only: ImGui's shape atlas and the glyph cache's pages. init must run first on a current context;
 * it builds the program and the vertex and index buffers. Textures are made or updated on demand,
 * render draws a frame, and destroy frees what init and the atlas upload created. Texture ids pass
 * through ImGui as integers cast from GLuint.
 */
#include "gl_renderer.hpp"

// Makes glext.h declare the extension functions as prototypes, so the calls below link directly
// rather than through loaded pointers.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <fmt/core.h>
#include <imgui.h>

#include <cstddef>

#include "glyph_cache.hpp"

namespace bkl_gui::native {
namespace {

// GLSL 1.30 runs on the compatibility contexts that transparent windows need.
constexpr const char* VERTEX_SHADER = R"(#version 130
uniform mat4 ProjMtx;
in vec2 Position;
in vec2 UV;
in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
  Frag_UV = UV;
  Frag_Color = Color;
  gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";

// Colour comes only from the vertex; the texture supplies coverage in its alpha channel, which
// multiplies the vertex alpha.
constexpr const char* FRAGMENT_SHADER = R"(#version 130
uniform sampler2D Texture;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() {
  Out_Color = vec4(Frag_Color.rgb, Frag_Color.a * texture(Texture, Frag_UV.st).a);
}
)";

GLuint compile(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    fmt::print(stderr, "bkl-gui: shader does not compile: {}\n", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

bool GlRenderer::init() {
  GLuint vs = compile(GL_VERTEX_SHADER, VERTEX_SHADER);
  GLuint fs = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
  if (!vs || !fs) return false;
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  // Attribute locations take effect only when bound before linking; they match the indices 0 to 2
  // that render sets up.
  glBindAttribLocation(program_, 0, "Position");
  glBindAttribLocation(program_, 1, "UV");
  glBindAttribLocation(program_, 2, "Color");
  glLinkProgram(program_);
  // Deleting the shaders after the link only flags them; the program keeps them until it is
  // deleted itself.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    fmt::print(stderr, "bkl-gui: shader program does not link\n");
    return false;
  }
  loc_proj_ = glGetUniformLocation(program_, "ProjMtx");
  loc_tex_ = glGetUniformLocation(program_, "Texture");
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ibo_);
  return true;
}

namespace {

GLuint make_alpha_texture(int w, int h, const unsigned char* pixels) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // ROW_LENGTH 0 means rows exactly w texels wide, and alignment 1 accepts rows of any byte width,
  // since one byte per texel seldom fills four-byte rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
  return tex;
}

}  // namespace

void GlRenderer::upload_shape_atlas(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  if (shape_texture_) glDeleteTextures(1, &shape_texture_);
  shape_texture_ = make_alpha_texture(w, h, pixels);
  // ImGui keeps the id as an ImTextureID, and render turns it back into a GLuint.
  atlas.SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(shape_texture_)));
  // Other contexts must see the new texture before they draw with it.
  glFlush();
}

void GlRenderer::make_page_texture(GlyphPage& page) {
  // A new page is uploaded whole, so its dirty area is cleared together with it.
  page.texture = make_alpha_texture(PAGE_SIZE, PAGE_SIZE, page.pixels.data());
  page.clear_dirty();
}

size_t GlRenderer::upload_dirty(std::vector<GlyphPage>& pages) {
  size_t bytes = 0;
  for (GlyphPage& p : pages) {
    if (!p.dirty()) continue;
    if (!p.texture) {
      make_page_texture(p);
      bytes += p.pixels.size();
      continue;
    }
    // For example, a dirty area of x 10 to 20 and y 5 to 8 gives w 10 and h 3, which is 30 bytes
    // read from the page starting at offset 5 * PAGE_SIZE + 10.
    const int w = p.dirty_x1 - p.dirty_x0, h = p.dirty_y1 - p.dirty_y0;
    glBindTexture(GL_TEXTURE_2D, GLuint(p.texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // ROW_LENGTH PAGE_SIZE steps each source row by the full page width, so only the dirty columns
    // of each row are read.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, PAGE_SIZE);
    glTexSubImage2D(GL_TEXTURE_2D, 0, p.dirty_x0, p.dirty_y0, w, h, GL_ALPHA, GL_UNSIGNED_BYTE,
                    &p.pixels[size_t(p.dirty_y0) * PAGE_SIZE + size_t(p.dirty_x0)]);
    // Reset so that later uploads with tightly packed rows are not read with the page's stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    bytes += size_t(w) * size_t(h);
    p.clear_dirty();
  }
  // The total is the bytes sent to the GPU in this call, with new pages counted in full.
  return bytes;
}

void GlRenderer::delete_texture(uint64_t texture) {
  auto t = GLuint(texture);
  if (t) glDeleteTextures(1, &t);
}

void GlRenderer::render(const ImDrawData& data, int fb_width, int fb_height) {
  glViewport(0, 0, fb_width, fb_height);
  glClearColor(0, 0, 0, 0);
  // The scissor test is switched off before the clear, because glClear honours it and a scissor
  // left from the last frame would clear only part of the frame.
  glDisable(GL_SCISSOR_TEST);
  glClear(GL_COLOR_BUFFER_BIT);
  // The frame is still cleared to transparent when there is nothing to draw or no program.
  if (fb_width <= 0 || fb_height <= 0 || !program_) return;

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Colour blends by source alpha; alpha accumulates so a transparent window's pixels end up
  // premultiplied, as the compositor expects.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(program_);
  const float L = data.DisplayPos.x, R = data.DisplayPos.x + data.DisplaySize.x;
  const float T = data.DisplayPos.y, B = data.DisplayPos.y + data.DisplaySize.y;
  // An orthographic projection maps the display rectangle to clip space with y flipped, stored
  // column-major as glUniformMatrix4fv reads it without transpose. For example, with L 0, R 800, T
  // 0 and B 600, x 0 maps to -1 and x 800 to +1, while y 0 maps to +1 and y 600 to -1.
  const float proj[4][4] = {
      {2.0f / (R - L), 0, 0, 0},
      {0, 2.0f / (T - B), 0, 0},
      {0, 0, -1, 0},
      {(R + L) / (L - R), (T + B) / (B - T), 0, 1},
  };
  glUniformMatrix4fv(loc_proj_, 1, GL_FALSE, &proj[0][0]);
  glUniform1i(loc_tex_, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), (void*)offsetof(ImDrawVert, pos));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), (void*)offsetof(ImDrawVert, uv));
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), (void*)offsetof(ImDrawVert, col));

  const float sx = data.FramebufferScale.x, sy = data.FramebufferScale.y;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    // Each list's vertices and indices are uploaded fresh, replacing the previous list's, before
    // its commands draw.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // User callbacks are not run here, and commands with no elements draw nothing.
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      float x0 = (cmd.ClipRect.x - L) * sx, y0 = (cmd.ClipRect.y - T) * sy;
      float x1 = (cmd.ClipRect.z - L) * sx, y1 = (cmd.ClipRect.w - T) * sy;
      if (x1 <= x0 || y1 <= y0) continue;
      // Clip rects are scaled to framebuffer pixels by FramebufferScale and flipped in y, because
      // GL's origin is the bottom left; for example fb_height 600 and y1 100 give a scissor
      // starting at y 500.
      glScissor(GLint(x0), GLint(float(fb_height) - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
      glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<uintptr_t>(cmd.TextureId)));
      // IdxOffset counts indices, so it is turned into a byte offset into the bound index buffer.
      glDrawElements(GL_TRIANGLES, GLsizei(cmd.ElemCount), sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                     (void*)(uintptr_t(cmd.IdxOffset) * sizeof(ImDrawIdx)));
    }
  }
  glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::destroy() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (ibo_) glDeleteBuffers(1, &ibo_);
  if (shape_texture_) glDeleteTextures(1, &shape_texture_);
  if (program_) glDeleteProgram(program_);
  // The handles are zeroed so a second destroy does nothing.
  vbo_ = ibo_ = shape_texture_ = program_ = 0;
}

}  // namespace bkl_gui::native
