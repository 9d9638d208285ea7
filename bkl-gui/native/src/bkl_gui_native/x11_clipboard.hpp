#pragma once
// Reads another program's CLIPBOARD selection beyond text (images, file lists) over an X
// connection of its own, so SDL's event queue never sees the conversation. Every wait for the
// owner has a deadline: an owner that never answers costs a bounded pause, not a hung loop.
// One thread at a time per connection (the loop's main thread).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bkl_gui::native {

struct ClipboardTimeouts {
  std::chrono::milliseconds step{1000};   // the longest wait for any one answer of the owner
  std::chrono::milliseconds total{5000};  // the longest the owner may take to start sending
  // The longest a transfer in parts may take while every part comes within `step`: an image up
  // to the paste's limit (50 MB) comes in about fifty parts from a program that sends 1 MB a part.
  std::chrono::milliseconds transfer{60000};
};

struct X11Clipboard;
struct X11ClipboardClose {
  void operator()(X11Clipboard* c) const;
};
using X11ClipboardPtr = std::unique_ptr<X11Clipboard, X11ClipboardClose>;

// Connects to the display (as named for XOpenDisplay; null for $DISPLAY). Null without a server.
X11ClipboardPtr open_x11_clipboard(const char* display_name);

// Owners never to wait on: our own window (it answers only when our loop runs), and the last
// owner that missed a deadline (until another program takes the clipboard), so a hung owner
// costs one wait, not one per type asked.
struct ClipboardPeers {
  uint32_t self{0};
  uint32_t silent{0};
  // The MIME type the silent owner offered and then did not send, if that is how it fell silent.
  std::string silent_offered{};
};

// The clipboard owner's data for a MIME type (see targets_for for the names taken for it).
// Nothing when the clipboard has no owner or the owner is one of `peers`, when it offers no
// such target, refuses, breaks off or misses a deadline (then it becomes `peers.silent`). Data
// past `max_bytes` comes back as max_bytes + 1 bytes, so a size check still refuses it. A
// uri-list comes back as the URLs of its local files only (see local_uri_list).
std::optional<std::string> read_x11_clipboard(X11Clipboard& c, std::string_view mime, size_t max_bytes,
                                              ClipboardPeers& peers, const ClipboardTimeouts& t = {});

// Whether the clipboard's owner offers a target for a MIME type (its TARGETS list; no data is
// asked for). Nothing when there is no owner, it is ourselves, or it does not answer (then it
// becomes `peers.silent`); the silent owner is not asked again: it offered the type when that is
// the one it did not send.
std::optional<bool> x11_clipboard_offers(X11Clipboard& c, std::string_view mime, ClipboardPeers& peers,
                                         const ClipboardTimeouts& t = {});

}  // namespace bkl_gui::native
