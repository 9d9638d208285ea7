#include "font_faces.hpp"
#include "bkl_core/trace.hpp"

#include <fcntl.h>
#include <ft2build.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SIZES_H
#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace bkl_gui::native {
namespace {

// A read-only mapping of a whole file: FreeType reads the tables it needs from it in place, so
// the file costs memory only for the pages a face touches, once for every size and family.
struct MappedFile {
  std::string path{};
  void* data{nullptr};
  size_t size{0};

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data) munmap(data, size);
  }
};

std::unique_ptr<MappedFile> map_file(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    error = "not a font file";
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    error = std::strerror(errno);
    return nullptr;
  }
  auto m = std::make_unique<MappedFile>();
  m->path = path;
  m->data = p;
  m->size = size_t(st.st_size);
  return m;
}

// Sizes are kept per face in 26.6 fixed point.
FT_F26Dot6 to_26_6(float v) { return FT_F26Dot6(std::lround(double(v) * 64.0)); }

// Shrinks a premultiplied BGRA bitmap into `dw` x `dh` RGBA, each target pixel the average of
// the source area it covers (edge texels weighted by the part inside).
void shrink_bgra(const FT_Bitmap& src, int dw, int dh, std::vector<unsigned char>& out) {
  const int sw = int(src.width), sh = int(src.rows);
  const float kx = float(sw) / float(dw), ky = float(sh) / float(dh);
  out.assign(size_t(dw) * size_t(dh) * 4, 0);
  for (int ty = 0; ty < dh; ++ty) {
    const float y0 = float(ty) * ky, y1 = y0 + ky;
    for (int tx = 0; tx < dw; ++tx) {
      const float x0 = float(tx) * kx, x1 = x0 + kx;
      float acc[4] = {0, 0, 0, 0}, total = 0;
      for (int sy = int(y0); sy < std::min(sh, int(std::ceil(y1))); ++sy) {
        const float wy = std::min(y1, float(sy + 1)) - std::max(y0, float(sy));
        const unsigned char* row = src.buffer + ptrdiff_t(sy) * src.pitch;
        for (int sx = int(x0); sx < std::min(sw, int(std::ceil(x1))); ++sx) {
          const float w = wy * (std::min(x1, float(sx + 1)) - std::max(x0, float(sx)));
          const unsigned char* p = row + size_t(sx) * 4;
          acc[0] += w * float(p[2]);
          acc[1] += w * float(p[1]);
          acc[2] += w * float(p[0]);
          acc[3] += w * float(p[3]);
          total += w;
        }
      }
      unsigned char* d = &out[(size_t(ty) * size_t(dw) + size_t(tx)) * 4];
      for (int c = 0; c < 4; ++c) d[c] = total > 0 ? (unsigned char)std::lround(std::min(255.0f, acc[c] / total)) : 0;
    }
  }
}

}  // namespace

Chain chain_of(const FontFamily& f) {
  switch (f.kind) {
    case FontFamily::Kind::Monospace: return Chain::Monospace;
    case FontFamily::Kind::Named: return f.name == BOLD_FAMILY ? Chain::Bold : Chain::Proportional;
    case FontFamily::Kind::Proportional: break;
  }
  return Chain::Proportional;  // an unknown name draws as the proportional family
}

struct FontFaces::Impl {
  struct Face {
    FaceFile file{};
    FT_Face ft{nullptr};
    std::unordered_map<FT_F26Dot6, FT_Size> sizes{};
    // A colour face draws from its one bitmap size, of this many pixels to the em.
    float strike_ppem{0};
    bool colour() const { return strike_ppem > 0; }
  };
  FT_Library lib{nullptr};
  std::vector<std::unique_ptr<MappedFile>> files{};
  std::vector<Face> faces{};
  std::vector<int> chains[3]{};
  std::vector<unsigned char> shrunk{};  // the last colour glyph, scaled

  ~Impl() {
    for (Face& f : faces) {
      if (f.ft) FT_Done_Face(f.ft);  // frees its sizes too
    }
    if (lib) FT_Done_FreeType(lib);
  }

  const std::vector<int>& chain(Chain c) const { return chains[size_t(c)]; }

  int open_face(const FaceFile& ff) {
    for (size_t i = 0; i < faces.size(); ++i) {
      if (faces[i].file.path == ff.path && faces[i].file.face_index == ff.face_index) return int(i);
    }
    MappedFile* file = nullptr;
    for (auto& f : files) {
      if (f->path == ff.path) file = f.get();
    }
    if (!file) {
      std::string error;
      auto m = map_file(ff.path, error);
      if (!m) {
        bkl_core::trace::err("bkl-gui: font {} not loaded: {}\n", ff.path, error);
        return -1;
      }
      files.push_back(std::move(m));
      file = files.back().get();
    }
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(lib, static_cast<const FT_Byte*>(file->data), FT_Long(file->size), ff.face_index, &ft) != 0) {
      bkl_core::trace::err("bkl-gui: font {} face {} not readable\n", ff.path, ff.face_index);
      return -1;
    }
    Face face{ff, ft, {}};
    if (FT_HAS_COLOR(ft) && FT_HAS_FIXED_SIZES(ft) && !FT_IS_SCALABLE(ft)) {
      // The largest size: shrinking gives the sharpest picture.
      int best = 0;
      for (int i = 1; i < ft->num_fixed_sizes; ++i) {
        if (ft->available_sizes[i].y_ppem > ft->available_sizes[best].y_ppem) best = i;
      }
      if (FT_Select_Size(ft, best) != 0 || ft->available_sizes[best].y_ppem <= 0) {
        bkl_core::trace::err("bkl-gui: font {} has no usable size\n", ff.path);
        FT_Done_Face(ft);
        return -1;
      }
      face.strike_ppem = float(ft->available_sizes[best].y_ppem) / 64.0f;
    }
    faces.push_back(std::move(face));
    return int(faces.size() - 1);
  }

  // Makes the face draw at an em, keeping one FreeType size object per em.
  bool use_em(Face& f, float em) {
    if (f.colour()) return true;  // its one size stays selected
    FT_F26Dot6 key = to_26_6(std::max(em, 1.0f / 64));
    auto it = f.sizes.find(key);
    if (it == f.sizes.end()) {
      FT_Size s = nullptr;
      if (FT_New_Size(f.ft, &s) != 0) return false;
      it = f.sizes.emplace(key, s).first;
      FT_Activate_Size(s);
      if (FT_Set_Char_Size(f.ft, 0, key, 72, 72) != 0) return false;
      return true;
    }
    return FT_Activate_Size(it->second) == 0;
  }
};

FontFaces::FontFaces(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFaces::~FontFaces() = default;

std::unique_ptr<FontFaces> FontFaces::create(const FontFiles& files) {
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->lib) != 0) {
    bkl_core::trace::err("bkl-gui: FreeType not available\n");
    impl->lib = nullptr;
    return std::unique_ptr<FontFaces>(new FontFaces(std::move(impl)));
  }
  int regular = impl->open_face(files.regular), semibold = impl->open_face(files.semibold);
  int cjk = impl->open_face(files.cjk), sans = impl->open_face(files.sans);
  int mono = impl->open_face(files.mono), symbols = impl->open_face(files.symbols);
  int emoji = impl->open_face(files.emoji);
  // A chain's row metrics come from its first face, which must have outlines: without one,
  // the chain draws nothing.
  auto chain = [&impl](std::initializer_list<int> ids) {
    std::vector<int> v;
    for (int i : ids) {
      if (i >= 0 && (!v.empty() || !impl->faces[size_t(i)].colour())) v.push_back(i);
    }
    return v;
  };
  // Emoji ahead of Symbola, whose outlines of them are too fine for text sizes; Symbola keeps
  // the symbols the emoji face lacks.
  impl->chains[size_t(Chain::Proportional)] = chain({regular, cjk, sans, emoji, symbols});
  impl->chains[size_t(Chain::Monospace)] = chain({mono, cjk, sans, emoji, symbols});
  impl->chains[size_t(Chain::Bold)] = chain({semibold, cjk, sans, emoji, symbols});
  return std::unique_ptr<FontFaces>(new FontFaces(std::move(impl)));
}

bool FontFaces::empty(Chain c) const { return impl_->chain(c).empty(); }

FaceGlyph FontFaces::find(Chain c, char32_t cp) const {
  for (int i : impl_->chain(c)) {
    FT_UInt g = FT_Get_Char_Index(impl_->faces[size_t(i)].ft, FT_ULong(cp));
    if (g != 0) return {i, g};
  }
  return {};
}

ChainSize FontFaces::size_of(Chain c, float size) const {
  const auto& chain = impl_->chain(c);
  if (chain.empty()) return {};
  FT_Face f = impl_->faces[size_t(chain[0])].ft;
  // The size is the height from the ascender to the descender; every face of the chain draws
  // with the em this gives the first one, so a Chinese face is not shrunk by its tall line box.
  float units = float(f->ascender - f->descender);
  if (units <= 0) units = float(f->units_per_EM);
  float scale = size / units;
  ChainSize s;
  s.em = scale * float(f->units_per_EM);
  s.ascent = std::floor(float(f->ascender) * scale + 1);
  s.descent = -std::floor(float(f->descender) * scale - 1);
  s.row_height = size;
  return s;
}

float FontFaces::advance(int face, uint32_t glyph, float em) {
  Impl::Face& f = impl_->faces[size_t(face)];
  if (!impl_->use_em(f, em)) return 0;
  FT_Fixed adv = 0;
  if (FT_Get_Advance(f.ft, glyph, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
  const float scale = f.colour() ? em / f.strike_ppem : 1.0f;
  return std::round(float(adv) / 65536.0f * scale);
}

bool FontFaces::rasterise(int face, uint32_t glyph, float em, Bitmap& out) {
  Impl::Face& f = impl_->faces[size_t(face)];
  if (!impl_->use_em(f, em)) return false;
  if (f.colour()) {
    if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_COLOR) != 0) return false;
    const FT_Bitmap& bm = f.ft->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return false;
    const float s = em / f.strike_ppem;
    out.width = std::max(1, int(std::lround(float(bm.width) * s)));
    out.height = std::max(1, int(std::lround(float(bm.rows) * s)));
    shrink_bgra(bm, out.width, out.height, impl_->shrunk);
    out.pitch = out.width * 4;
    out.left = int(std::lround(float(f.ft->glyph->bitmap_left) * s));
    out.top = int(std::lround(float(f.ft->glyph->bitmap_top) * s));
    out.pixels = impl_->shrunk.data();
    out.colour = true;
    return true;
  }
  if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_TARGET_LIGHT) != 0) return false;
  if (FT_Render_Glyph(f.ft->glyph, FT_RENDER_MODE_LIGHT) != 0) return false;
  const FT_Bitmap& bm = f.ft->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out.width = int(bm.width);
  out.height = int(bm.rows);
  out.pitch = bm.pitch;
  out.left = f.ft->glyph->bitmap_left;
  out.top = f.ft->glyph->bitmap_top;
  out.pixels = bm.buffer;
  out.colour = false;
  return true;
}

size_t FontFaces::mapped_files() const { return impl_->files.size(); }
size_t FontFaces::open_faces() const { return impl_->faces.size(); }

}  // namespace bkl_gui::native
