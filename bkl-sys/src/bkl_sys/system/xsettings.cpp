/*
 * Scans the bytes of an XSETTINGS property for one integer setting. Reader walks the bytes in the
 * byte order the first byte declares. Its sticky ok flag makes a read past the end yield zeros and
 * stop the loop. xsettings_int reads the header, then each setting's type, name and value, padding
 * names and strings to four bytes.
 */
#include "bkl_sys/system/xsettings.hpp"

namespace bkl_sys::system {

namespace {

// Reads the property's fields in its declared byte order, refusing to run past the end.
struct Reader {
  std::span<const std::uint8_t> d;
  std::size_t at{0};
  bool big{false};
  bool ok{true};

  // Once false, ok stays false, so later reads return 0 and skips do nothing.
  bool need(std::size_t n) {
    if (!ok || d.size() - at < n || at > d.size()) ok = false;
    return ok;
  }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return d[at++];
  }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    std::uint16_t v = big ? std::uint16_t(d[at] << 8 | d[at + 1]) : std::uint16_t(d[at + 1] << 8 | d[at]);
    at += 2;
    return v;
  }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = big ? (std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3])
                          : (std::uint32_t(d[at + 3]) << 24 | std::uint32_t(d[at + 2]) << 16 | std::uint32_t(d[at + 1]) << 8 | d[at]);
    at += 4;
    return v;
  }
  void skip(std::size_t n) {
    if (need(n)) at += n;
  }
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::size_t pad4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

}  // namespace

std::optional<std::int32_t> xsettings_int(std::span<const std::uint8_t> data, std::string_view name) {
  Reader r{data};
  std::uint8_t order = r.u8();
  if (!r.ok || (order != 0 && order != 1)) return std::nullopt;
  r.big = order == 1;  // MSBFirst
  r.skip(3);
  r.u32();  // serial
  std::uint32_t count = r.u32();
  for (std::uint32_t i = 0; i < count && r.ok; ++i) {
    std::uint8_t type = r.u8();
    r.skip(1);
    std::uint16_t len = r.u16();
    if (!r.need(pad4(len))) return std::nullopt;
    // The name is viewed in place; the need above has checked that its padded bytes lie inside
    // data.
    std::string_view key(reinterpret_cast<const char*>(data.data() + r.at), len);
    r.skip(pad4(len));
    r.u32();  // last-change serial
    switch (type) {
      case 0: {  // integer
        auto v = std::int32_t(r.u32());
        if (r.ok && key == name) return v;
        break;
      }
      case 1: {  // string
        std::uint32_t n = r.u32();
        if (n > data.size()) return std::nullopt;
        r.skip(pad4(n));
        break;
      }
      case 2:  // colour: four 16-bit values
        r.skip(8);
        break;
      // An unknown type ends the search, since its size cannot be known and the settings after it
      // cannot be found.
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace bkl_sys::system
