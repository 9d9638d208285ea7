// Copy, cut and paste in a sticker's editor. Copy puts the selection's Markdown on the pasteboard
// beside the text view's rich copy; paste takes, in order, our own Markdown (with its image
// references carried over from the note it came from), an image file, plain text and raw image
// data. Images are stored through the application's writer hook and inserted as image blocks.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/core.h>

#include "bkl_core/trace.hpp"
#include "bkl_core/assets.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/minimd.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_sys/pasteboard.hpp"

namespace bkl_platform_mac::ntv::monitors {

namespace {

namespace fs = std::filesystem;
using session::EditorSession;
using session::NtvEvent;

constexpr std::string_view ASSETS_PREFIX = "assets/";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Image {
  std::string bytes{};
  std::string ext{};
};

// The outcome of trying the pasteboard's image file.
enum class FileTry : uint8_t { NotThere, Refused, Read };

FileTry try_image_file(bkl_sys::Pasteboard& pb, Image& out) {
  auto url = pb_data_bytes(pb, bkl_sys::PASTEBOARD_TYPE_FILE_URL);
  if (!url || !bkl_core::utf8::is_valid(*url)) return FileTry::NotThere;
  auto path = file_url_path(*url);
  if (!path) return FileTry::NotThere;
  const fs::path p(*path);
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = ascii_lower(ext);
  if (!bkl_core::assets::ext_is_image(ext)) return FileTry::NotThere;
  std::error_code ec;
  const uintmax_t size = fs::file_size(p, ec);
  if (ec) return FileTry::NotThere;
  if (size > IMAGE_LIMIT) {
    bkl_core::diag_log::say("error", "bkl-ntv: paste image rejected (>50MB file URL), paste cancelled");
    bkl_core::trace::print("[ntv] paste image REJECTED >50MB (file URL), paste cancelled\n");
    return FileTry::Refused;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) return FileTry::NotThere;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return FileTry::NotThere;
  // A file named like an image that is no image is pasted as its name, never stored: every
  // extension taken as an image must show an image's signature.
  if (!image_kind(bytes)) return FileTry::NotThere;
  out = Image{std::move(bytes), std::move(ext)};
  return FileTry::Read;
}

constexpr std::pair<std::string_view, std::string_view> IMAGE_FLAVOURS[] = {
    {bkl_sys::PASTEBOARD_TYPE_PNG, "png"},
    {bkl_sys::PASTEBOARD_TYPE_JPEG, "jpg"},
    {bkl_sys::PASTEBOARD_TYPE_GIF, "gif"},
    {bkl_sys::PASTEBOARD_TYPE_TIFF, "tiff"},
};

std::optional<Image> image_data(bkl_sys::Pasteboard& pb) {
  for (const auto& [type, ext] : IMAGE_FLAVOURS) {
    auto bytes = pb_data_bytes(pb, type);
    if (!bytes) continue;
    // Data over the limit is refused as too large before its bytes are looked at: the clipboard
    // reader stops one byte past the limit and hands back no image, and the user must still be
    // told why nothing was pasted.
    if (bytes->size() > IMAGE_LIMIT) return Image{std::move(*bytes), std::string(ext)};
    // Another program names the type; only the bytes say what they are. Bytes that are no
    // image are never stored as one, and an image filed under the wrong type keeps its own.
    auto kind = image_kind(*bytes);
    if (!kind) {
      bkl_core::trace::err("[ntv] paste {} is no image ({} bytes), ignored\n", type, bytes->size());
      continue;
    }
    return Image{std::move(*bytes), std::move(*kind)};
  }
  return std::nullopt;
}

void send_failed(const std::shared_ptr<session::SessionCell>& cell, const std::string& id, std::string_view reason) {
  std::lock_guard lock(cell->mu);
  cell->session.send(NtvEvent{NtvEvent::PasteFailed{id, std::string(reason)}});
}

void store_image(const std::shared_ptr<session::SessionCell>& cell, const std::string& id, const Image& img,
                 const PasteHooks& hooks) {
  if (img.bytes.size() > IMAGE_LIMIT) {
    bkl_core::diag_log::say("error", fmt::format("bkl-ntv: paste image rejected (>50MB: {} bytes), paste cancelled", img.bytes.size()));
    bkl_core::trace::print("[ntv] paste image REJECTED >50MB ({} bytes), paste cancelled\n", img.bytes.size());
    send_failed(cell, id, "oversize");
    return;
  }
  bkl_core::Result<std::string> stored = hooks.writer ? hooks.writer(id, img.bytes, img.ext)
                                                      : bkl_core::Result<std::string>(std::unexpected(bkl_core::Error{std::string(NO_WRITER)}));
  if (stored) {
    {
      std::lock_guard lock(cell->mu);
      cell->session.insert_image_fragment(*stored);
    }
    bkl_core::trace::print("[ntv] paste image rel={} bytes={} ext={}\n", *stored, img.bytes.size(), img.ext);
    return;
  }
  const std::string why = stored.error().text;
  bkl_core::diag_log::say("error", fmt::format("bkl-ntv: paste image write failed, paste cancelled: {}", why));
  bkl_core::trace::err("[ntv] paste image FAILED cancel: {}\n", why);
  send_failed(cell, id, "write-failed");
}

// Our own Markdown, its image references carried over when it came from another note.
// The piece an editor took, when the pasteboard holds one beside the Markdown it wrote.
std::optional<model::fragment::Fragment> pasted_piece(bkl_sys::Pasteboard& pb) {
  const std::optional<std::string> bytes = pb.string_for_type(model::fragment::CLIPBOARD_TYPE);
  if (!bytes) return std::nullopt;
  return model::fragment::decode(*bytes);
}

void paste_internal(const std::shared_ptr<session::SessionCell>& cell, bkl_sys::Pasteboard& pb, std::string md,
                    const std::string& id, const PasteHooks& hooks) {
  std::optional<model::fragment::Fragment> piece = pasted_piece(pb);
  std::vector<model::NtvBlock> no_blocks;
  auto src = pb_data_bytes(pb, TYPE_MD_SRC);
  if (src && bkl_core::utf8::is_valid(*src) && hooks.copier) {
    size_t migrated = 0;
    for (const std::string& ref : asset_image_refs(md)) {
      auto moved = hooks.copier(*src, id, ref);
      if (!moved || *moved == ref) continue;
      const std::string_view old_name = std::string_view(ref).substr(ASSETS_PREFIX.size());
      std::string_view new_name = *moved;
      if (new_name.starts_with(ASSETS_PREFIX)) new_name.remove_prefix(ASSETS_PREFIX.size());
      md = bkl_core::assets::rewrite_asset_ref(md, old_name, new_name);
      // The piece's image lines name the copies too.
      for (model::NtvBlock& b : piece ? piece->blocks : no_blocks) {
        if (auto* im = std::get_if<model::NtvPara::Image>(&b.para.v); im && im->path == ref) {
          im->path = *moved;
          if (!im->path.starts_with(ASSETS_PREFIX)) im->path = std::string(ASSETS_PREFIX) + im->path;
        }
      }
      ++migrated;
    }
    if (migrated > 0) bkl_core::trace::print("[ntv] paste internal cross-board: {} ref(s) migrated\n", migrated);
  }
  {
    std::lock_guard lock(cell->mu);
    if (piece) {
      cell->session.insert_fragment(*piece);
    } else {
      cell->session.insert_md_fragment(md);
    }
  }
  bkl_core::trace::print("[ntv] paste internal md len={}\n", md.size());
}

}  // namespace

std::optional<std::string> pb_data_bytes(bkl_sys::Pasteboard& pb, std::string_view type) { return pb.data_for_type(type); }

std::optional<std::string> image_kind(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
  if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4))) return "tiff";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  // BMP: "BM", then a header whose second part starts with the size of one of the known layouts.
  if (bytes.size() >= 26 && bytes.starts_with("BM")) {
    const auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[i])); };
    const uint32_t dib = b(14) | b(15) << 8 | b(16) << 16 | b(17) << 24;
    if (dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 || dib == 124) return "bmp";
  }
  // HEIF: an "ftyp" box first, whose major brand is one of the HEIC/HEIF brands.
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") {
    static constexpr std::string_view BRANDS[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"};
    const std::string_view brand = bytes.substr(8, 4);
    for (auto b : BRANDS) {
      if (brand == b) return "heic";
    }
  }
  return std::nullopt;
}

std::vector<std::string> asset_image_refs(std::string_view markdown) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= markdown.size()) {
    size_t nl = markdown.find('\n', start);
    if (nl == std::string_view::npos) nl = markdown.size();
    std::string_view line = markdown.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (auto img = bkl_core::minimd::strip_image(line); img && img->second.starts_with(ASSETS_PREFIX)) {
      out.push_back(img->second);
    }
    start = nl + 1;
  }
  return out;
}

std::optional<std::string> file_url_path(std::string_view url) {
  constexpr std::string_view SCHEME = "file://";
  if (!url.starts_with(SCHEME)) return std::nullopt;
  const std::string_view rest = url.substr(SCHEME.size());
  std::string bytes;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = hex_value(rest[i + 1]);
      const int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(rest[i]);
  }
  return bkl_core::utf8::lossy(bytes);
}

void paste_arm(const std::shared_ptr<session::SessionCell>& cell) { paste_arm(cell, PasteHooks{asset_writer(), asset_copier()}); }

void paste_arm(const std::shared_ptr<session::SessionCell>& cell, const PasteHooks& hooks) {
  if (!cell) return;
  bkl_sys::Pasteboard* pbp = nullptr;
  std::string id;
  {
    std::lock_guard lock(cell->mu);
    pbp = cell->session.kit.pasteboard;
    id = cell->session.id;
  }
  if (pbp == nullptr) return;
  bkl_sys::Pasteboard& pb = *pbp;

  if (auto md = pb.string_for_type(TYPE_MD)) {
    paste_internal(cell, pb, std::move(*md), id, hooks);
    return;
  }

  // A file copied in a file manager also puts its name on the pasteboard as text: the image file
  // comes first, so the picture is pasted and not its name.
  Image img;
  switch (try_image_file(pb, img)) {
    case FileTry::Refused: send_failed(cell, id, "oversize"); return;
    case FileTry::Read: store_image(cell, id, img, hooks); return;
    case FileTry::NotThere: break;
  }

  if (auto text = pb.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING)) {
    const std::string clean = model::transform::paste_plain(*text);
    if (clean.empty()) {
      bkl_core::trace::print("[ntv] paste drop-fffc-only\n");
      return;
    }
    std::lock_guard lock(cell->mu);
    cell->session.insert_plain(bkl_core::utf8::to_utf16(clean));
    return;
  }

  if (auto data = image_data(pb)) {
    store_image(cell, id, *data, hooks);
    return;
  }
  // The program that copied an image offers it but did not hand it over (it broke off or missed
  // a deadline): the user is told, and nothing else is pasted in its place.
  for (const auto& [type, ext] : IMAGE_FLAVOURS) {
    if (!pb.offered_by_owner(type)) continue;
    bkl_core::diag_log::say("error", fmt::format("bkl-ntv: paste image read failed ({} not sent), paste cancelled", type));
    bkl_core::trace::err("[ntv] paste image READ FAILED ({}), paste cancelled\n", type);
    send_failed(cell, id, "read-failed");
    return;
  }
  bkl_core::trace::print("[ntv] paste no string no image flavor, silent\n");
}

void copy_cut_arm(const std::shared_ptr<session::SessionCell>& cell, bool cut) {
  if (!cell) return;
  std::optional<std::string> md;
  std::optional<model::fragment::Fragment> piece;
  std::optional<model::NtvPara> kept;
  std::shared_ptr<bkl_sys::TextView> tv;
  bkl_sys::Pasteboard* pb = nullptr;
  {
    std::lock_guard lock(cell->mu);
    // The selection the cut takes and the Markdown copied cover the same text: list markers
    // whole or not at all.
    if (cell->session.text_view) cell->session.text_view->settle_selection();
    piece = cell->session.selection_fragment();
    if (piece) md = cell->session.selection_md();
    if (cut) kept = cell->session.kind_kept_by_cut();
    tv = cell->session.text_view;
    pb = cell->session.kit.pasteboard;
  }
  // A caret selects nothing: the pasteboard keeps what it holds and nothing is cut.
  if (!md || !tv || pb == nullptr) return;
  // Without the session lock: the cut's change notification reaches the editor's observers.
  if (cut) {
    tv->cut(*pb);
  } else {
    tv->copy(*pb);
  }
  std::lock_guard lock(cell->mu);
  cell->session.clipboard_md_output(*md, piece);
  // A cut from a line's very start through a later line's marker leaves that line's rest on the
  // first line, of the first line's kind: the marker the user cut stays cut, and the cut pasted
  // back gives the two lines back.
  if (cut && kept) cell->session.line_at_caret_as(*kept);
  if (cut) cell->session.clip_caret = tv->selected_range().location;
  if (piece) cell->session.piece_origin = session::EditorSession::PieceOrigin{*piece, tv->selected_range(), tv->storage().length()};
}

}  // namespace bkl_platform_mac::ntv::monitors
