/*
 * Runs an undo or redo on a text-system undo manager inside a C-callable try block. A KitException
 * thrown while replaying becomes return code 1 plus a "name: reason" message in the caller's
 * buffer. The C++ wrapper supplies a MESSAGE_CAPACITY stack buffer and turns a nonzero result into
 * an unexpected string, reading at most the buffer's size through a lossy UTF-8 conversion.
 */
#include "bkl_platform_mac/ntv/objc_catch.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "bkl_core/utf8.hpp"
#include "bkl_sys/text/attributed_string.hpp"
#include "bkl_sys/text/undo_manager.hpp"

namespace {

// The longest prefix of `s` that fits in `max` bytes without cutting a UTF-8 sequence.
size_t utf8_fit(std::string_view s, size_t max) {
  if (s.size() <= max) return s.size();
  // Backs up from the cut point past continuation bytes (10xxxxxx). For "aé" (61 C3 A9) with max
  // 2, s[2] is a continuation byte, so n drops to 1 and only "a" is kept.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

extern "C" int bkl_undo_dispatch_catch(bkl_sys::UndoManager* manager, int redo, char* buf, int cap) {
  try {
    if (redo != 0) {
      manager->redo();
    } else {
      manager->undo();
    }
  } catch (const bkl_sys::KitException& e) {
    if (buf == nullptr || cap <= 0) return 1;
    std::string text = e.name + ": " + e.reason;
    // cap - 1 leaves room for the terminator written next.
    size_t n = utf8_fit(text, static_cast<size_t>(cap) - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    buf[cap - 1] = '\0';
    return 1;
  }
  if (buf != nullptr && cap >= 1) buf[0] = '\0';
  return 0;
}

namespace bkl_platform_mac::ntv::objc_catch {

std::expected<void, std::string> undo_dispatch_catch(bkl_sys::UndoManager& manager, bool redo) {
  std::array<char, MESSAGE_CAPACITY> buf{};
  if (bkl_undo_dispatch_catch(&manager, redo ? 1 : 0, buf.data(), MESSAGE_CAPACITY) == 0) return {};
  size_t len = strnlen(buf.data(), buf.size());
  return std::unexpected(bkl_core::utf8::lossy(std::string_view(buf.data(), len)));
}

}  // namespace bkl_platform_mac::ntv::objc_catch
