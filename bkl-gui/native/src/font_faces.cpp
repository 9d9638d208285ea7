/*
 * Loads font files with FreeType and answers what the text code asks: which face of a fallback
 * chain has a glyph, how tall a chain draws at a size, and a glyph's advance and bitmap. create
 * maps each file once and opens each face once. It then builds three chains of face indices
 * (proportional, monospace, bold), each its own first face followed by the CJK, sans and symbol
 * faces. A face that fails to load is logged and left out. Each face keeps one FreeType size
 * object per em, so returning to a size only activates a kept object.
 */
#include "font_faces.hpp"

#include <fcntl.h>
#include <ft2build.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SIZES_H
#include <fmt/core.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace bkl_gui::native {
namespace {

// A read-only mapping of a whole file: FreeType reads the tables it needs from it in place, so
// the file costs memory only for the pages a face touches, once for every size and family.
struct MappedFile {
  std::string path{};
  void* data{nullptr};
  size_t size{0};

  MappedFile() = default;
  // Copying is deleted so one object owns each mapping and its destructor unmaps it exactly once.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data) munmap(data, size);
  }
};

std::unique_ptr<MappedFile> map_file(const std::string& path, std::string& error) {
  // O_CLOEXEC keeps the descriptor out of any child process started later.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // mmap fails on a length of 0, and a directory or device holds no font, so an empty or
  // non-regular file gets the same error here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    error = "not a font file";
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // A mapping stays valid after its descriptor is closed, so the file is closed whether or not
  // mmap succeeded.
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

}  // namespace

Chain chain_of(const FontFamily& f) {
  switch (f.kind) {
    case FontFamily::Kind::Monospace: return Chain::Monospace;
    // Only the name BOLD_FAMILY picks the bold chain; any other named family falls back to the
    // proportional one.
    case FontFamily::Kind::Named: return f.name == BOLD_FAMILY ? Chain::Bold : Chain::Proportional;
    case FontFamily::Kind::Proportional: break;
  }
  return Chain::Proportional;  // an unknown name draws as the proportional family
}

struct FontFaces::Impl {
  // A FreeType face read in place from a mapping held in files, with its size objects keyed by the
  // em in 26.6 fixed point.
  struct Face {
    FaceFile file{};
    FT_Face ft{nullptr};
    std::unordered_map<FT_F26Dot6, FT_Size> sizes{};
  };
  FT_Library lib{nullptr};
  // Held by unique_ptr so a mapping's address stays fixed when the vector grows, since faces keep
  // pointing into it.
  std::vector<std::unique_ptr<MappedFile>> files{};
  std::vector<Face> faces{};
  // One list of indices into faces for each Chain value, in fallback order.
  std::vector<int> chains[3]{};

  // The faces are released in the body, before the members are destroyed, so every mapping in
  // files outlives the FreeType faces that read from it.
  ~Impl() {
    for (Face& f : faces) {
      if (f.ft) FT_Done_Face(f.ft);  // frees its sizes too
    }
    if (lib) FT_Done_FreeType(lib);
  }

  const std::vector<int>& chain(Chain c) const { return chains[size_t(c)]; }

  int open_face(const FaceFile& ff) {
    // A face is keyed by path and face index, so the same face named for several roles is opened
    // only once and shares one index.
    for (size_t i = 0; i < faces.size(); ++i) {
      if (faces[i].file.path == ff.path && faces[i].file.face_index == ff.face_index) return int(i);
    }
    MappedFile* file = nullptr;
    // Several faces of one collection file share a single mapping.
    for (auto& f : files) {
      if (f->path == ff.path) file = f.get();
    }
    if (!file) {
      std::string error;
      auto m = map_file(ff.path, error);
      if (!m) {
        fmt::print(stderr, "bkl-gui: font {} not loaded: {}\n", ff.path, error);
        return -1;
      }
      files.push_back(std::move(m));
      file = files.back().get();
    }
    FT_Face ft = nullptr;
    // FT_New_Memory_Face reads the buffer in place without copying it, which is why the mapping
    // has to stay alive as long as the face.
    if (FT_New_Memory_Face(lib, static_cast<const FT_Byte*>(file->data), FT_Long(file->size), ff.face_index, &ft) != 0) {
      fmt::print(stderr, "bkl-gui: font {} face {} not readable\n", ff.path, ff.face_index);
      return -1;
    }
    faces.push_back(Face{ff, ft, {}});
    return int(faces.size() - 1);
  }

  // Makes the face draw at an em, keeping one FreeType size object per em.
  bool use_em(Face& f, float em) {
    // The em is clamped to 1/64, so the smallest key is 1; for example an em of 13.5 gives the key
    // 864.
    FT_F26Dot6 key = to_26_6(std::max(em, 1.0f / 64));
    auto it = f.sizes.find(key);
    if (it == f.sizes.end()) {
      FT_Size s = nullptr;
      if (FT_New_Size(f.ft, &s) != 0) return false;
      it = f.sizes.emplace(key, s).first;
      FT_Activate_Size(s);
      // At 72 dpi a point equals a pixel, so the 26.6 char size is the em in pixels.
      if (FT_Set_Char_Size(f.ft, 0, key, 72, 72) != 0) return false;
      return true;
    }
    // A kept size is only activated again; its scale was set when it was made.
    return FT_Activate_Size(it->second) == 0;
  }
};

FontFaces::FontFaces(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFaces::~FontFaces() = default;

std::unique_ptr<FontFaces> FontFaces::create(const FontFiles& files) {
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->lib) != 0) {
    fmt::print(stderr, "bkl-gui: FreeType not available\n");
    impl->lib = nullptr;
    // Without FreeType an object is still returned, with all three chains empty, so empty() is
    // true for each and find finds nothing.
    return std::unique_ptr<FontFaces>(new FontFaces(std::move(impl)));
  }
  int regular = impl->open_face(files.regular), semibold = impl->open_face(files.semibold);
  int cjk = impl->open_face(files.cjk), sans = impl->open_face(files.sans);
  int mono = impl->open_face(files.mono), symbols = impl->open_face(files.symbols);
  // Drops the -1 of a face that did not load and keeps the order of the rest.
  auto chain = [](std::initializer_list<int> ids) {
    std::vector<int> v;
    for (int i : ids) {
      if (i >= 0) v.push_back(i);
    }
    return v;
  };
  impl->chains[size_t(Chain::Proportional)] = chain({regular, cjk, sans, symbols});
  impl->chains[size_t(Chain::Monospace)] = chain({mono, cjk, sans, symbols});
  impl->chains[size_t(Chain::Bold)] = chain({semibold, cjk, sans, symbols});
  return std::unique_ptr<FontFaces>(new FontFaces(std::move(impl)));
}

bool FontFaces::empty(Chain c) const { return impl_->chain(c).empty(); }

FaceGlyph FontFaces::find(Chain c, char32_t cp) const {
  for (int i : impl_->chain(c)) {
    // Glyph index 0 is the missing glyph, so the first face of the chain that maps the code point
    // wins.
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
  // For example, ascender 1900, descender -500 and 2048 units per em at size 24 give units 2400,
  // scale 0.01 and em 20.48. The ascent is then floor(19 + 1) = 20 and the descent is -floor(-5 -
  // 1) = 6.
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
  // Without FT_LOAD_NO_SCALE the advance comes scaled, in 16.16 fixed point; for example 655360
  // becomes 10 pixels.
  if (FT_Get_Advance(f.ft, glyph, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
  return std::round(float(adv) / 65536.0f);
}

bool FontFaces::rasterise(int face, uint32_t glyph, float em, Bitmap& out) {
  Impl::Face& f = impl_->faces[size_t(face)];
  if (!impl_->use_em(f, em)) return false;
  if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_TARGET_LIGHT) != 0) return false;
  if (FT_Render_Glyph(f.ft->glyph, FT_RENDER_MODE_LIGHT) != 0) return false;
  const FT_Bitmap& bm = f.ft->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out.width = int(bm.width);
  out.height = int(bm.rows);
  out.pitch = bm.pitch;
  out.left = f.ft->glyph->bitmap_left;
  out.top = f.ft->glyph->bitmap_top;
  // The pixels point into the face's glyph slot, which the next glyph load on the same face
  // overwrites, so they must be copied before the face is used again.
  out.pixels = bm.buffer;
  return true;
}

size_t FontFaces::mapped_files() const { return impl_->files.size(); }
size_t FontFaces::open_faces() const { return impl_->faces.size(); }

}  // namespace bkl_gui::native
