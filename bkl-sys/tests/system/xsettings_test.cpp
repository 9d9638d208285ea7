// The XSETTINGS property reader: both byte orders, every value type skipped correctly, and
// malformed bytes refused without reading past the end.
#include "bkl_sys/system/xsettings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using bkl_sys::system::xsettings_int;

namespace {

// Builds a property in the given byte order.
struct Builder {
  bool big;
  std::vector<std::uint8_t> d;
  int count = 0;
  explicit Builder(bool b) : big(b) {
    // The header is a byte-order byte (1 big, 0 little), three zero bytes, then the serial and the
    // setting count as 32-bit words, which puts the count at bytes 8 to 11.
    d = {std::uint8_t(b ? 1 : 0), 0, 0, 0};
    u32(7);  // serial
    u32(0);  // count, patched by done()
  }
  void u16(std::uint16_t v) {
    if (big) d.insert(d.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else d.insert(d.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  }
  void u32(std::uint32_t v) {
    if (big) d.insert(d.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    else d.insert(d.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
  }
  // A setting starts with its type byte, a zero byte, the name length in 16 bits and the name
  // padded to a multiple of four, then a last-change serial; "Gtk/Color" (9 bytes) gets three
  // zeros.
  void head(std::uint8_t type, const std::string& name) {
    d.push_back(type);
    d.push_back(0);
    u16(std::uint16_t(name.size()));
    d.insert(d.end(), name.begin(), name.end());
    while (d.size() % 4) d.push_back(0);
    u32(1);  // last change
    ++count;
  }
  Builder& integer(const std::string& name, std::int32_t v) {
    head(0, name);
    u32(std::uint32_t(v));
    return *this;
  }
  // The value is its length in 32 bits and then its bytes, padded to four like the name.
  Builder& string(const std::string& name, const std::string& v) {
    head(1, name);
    u32(std::uint32_t(v.size()));
    d.insert(d.end(), v.begin(), v.end());
    while (d.size() % 4) d.push_back(0);
    return *this;
  }
  Builder& color(const std::string& name) {
    // The value is four 16-bit channels, eight bytes that a reader must skip.
    head(2, name);
    for (int i = 0; i < 4; ++i) u16(0xffff);
    return *this;
  }
  // The bytes, with the setting count filled in.
  std::vector<std::uint8_t> done() const {
    // A scratch builder encodes the count in the same byte order as bytes 8 to 11; these overwrite
    // the placeholder in a copy, so this builder stays as it was.
    Builder copy(big);
    copy.d.resize(8);
    copy.u32(std::uint32_t(count));
    auto out = d;
    std::copy(copy.d.begin() + 8, copy.d.end(), out.begin() + 8);
    return out;
  }
};

}  // namespace

TEST(XSettings, FindsTheIntegerAfterOtherTypesInBothByteOrders) {
  for (bool big : {false, true}) {
    // The longer name comes first, so only an exact name match finds the shorter one, and the
    // string and colour before them must be skipped by their sizes.
    auto data = Builder(big)
                    .string("Net/ThemeName", "Adwaita-dark")
                    .color("Gtk/Color")
                    .integer("Gtk/EnableAnimationsX", 5)
                    .integer("Gtk/EnableAnimations", 0)
                    .done();
    EXPECT_EQ(xsettings_int(data, "Gtk/EnableAnimations"), 0) << big;
    EXPECT_EQ(xsettings_int(data, "Gtk/EnableAnimationsX"), 5) << big;
    EXPECT_EQ(xsettings_int(data, "Net/ThemeName"), std::nullopt) << "a string is not an integer";
    EXPECT_EQ(xsettings_int(data, "Gtk/Missing"), std::nullopt);
  }
}

TEST(XSettings, MalformedBytesAreRefusedAtEveryCut) {
  auto data = Builder(false).string("Net/ThemeName", "Adwaita").integer("Gtk/EnableAnimations", 1).done();
  ASSERT_EQ(xsettings_int(data, "Gtk/EnableAnimations"), 1);
  // Each strict prefix, from no bytes up to one byte short, must be refused.
  for (std::size_t cut = 0; cut < data.size(); ++cut) {
    std::vector<std::uint8_t> part(data.begin(), data.begin() + std::ptrdiff_t(cut));
    EXPECT_EQ(xsettings_int(part, "Gtk/EnableAnimations"), std::nullopt) << cut;
  }
  auto bad = data;
  bad[0] = 7;  // no such byte order
  EXPECT_EQ(xsettings_int(bad, "Gtk/EnableAnimations"), std::nullopt);
  auto huge = Builder(false).string("Net/ThemeName", "x").done();
  // In little-endian order the last eight bytes are the value's length and then "x" with its
  // padding, so these two writes turn the length into 0x7F0000FF.
  huge[huge.size() - 8] = 0xff;  // the string claims far more bytes than there are
  huge[huge.size() - 5] = 0x7f;
  EXPECT_EQ(xsettings_int(huge, "Net/ThemeName"), std::nullopt);
}
