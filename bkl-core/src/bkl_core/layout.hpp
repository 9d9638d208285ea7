#pragma once
// Where the stickers float, per vault and per machine: ".brisklet/desktop-<key>.layout.json",
// the key hashed from the host and user names so every machine keeps its own file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_core::layout {

// The saved state of one open sticker.
struct StickyLayout {
  std::string id{};
  float x{0};
  float y{0};
  float w{0};
  float h{0};
  std::optional<std::string> docked{};
  std::optional<std::string> color{};
  uint32_t z{0};  // index in the list of open stickers
  std::optional<float> manual_h{};

  bool operator==(const StickyLayout&) const = default;
};

struct LayoutStore {
  std::filesystem::path root{};
  std::string device{};  // eight lower-case hexadecimal digits

  // Reads COMPUTERNAME / HOSTNAME / USERNAME once for the device key.
  static LayoutStore create(std::filesystem::path vault);

  std::filesystem::path file_path() const;
  // A missing file is an empty list; an unreadable one an error. A damaged one gives the records
  // that still read (none when the text is no JSON array), reported once on standard error and
  // in the diagnostic log, and sets `damaged`: the caller leaves the file as it is until a
  // sticker changes, so a save never drops what could not be read in silence. The bytes of a
  // damaged file, and of one that is no text, are kept beside it as "<file>.damaged" (".1", ...
  // after an earlier copy of other bytes) before any save can replace them.
  [[nodiscard]] Result<std::vector<StickyLayout>> load(bool* damaged = nullptr) const;
  [[nodiscard]] Status save(const std::vector<StickyLayout>& layouts) const;
};

// 32-bit FNV-1a over the bytes, as eight lower-case hexadecimal digits.
std::string fnv1a_hex(std::string_view text);
// The key of "{host}/{user}" as the environment gives them now.
std::string device_key_from_env();

// The records of a sound file; fails when the text is no JSON array or a record does not read.
// A record whose coordinate was written as null is left out.
[[nodiscard]] Result<std::vector<StickyLayout>> parse_layouts(std::string_view text);
// The records that read, and the error of parse_layouts. A text the JSON reader refuses as a
// whole (a number out of range, a duplicate key, a bad escape, NaN, a trailing comma) is read
// element by element, so the damage costs the records that hold it only.
struct Lenient {
  std::vector<StickyLayout> layouts{};
  std::optional<Error> first_error{};
};
Lenient parse_layouts_lenient(std::string_view text);
[[nodiscard]] Result<std::string> to_json(const std::vector<StickyLayout>& layouts);

}  // namespace bkl_core::layout
