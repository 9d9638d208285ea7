#pragma once
// The system's URL events: the one handler set on the main thread receives, on the main thread,
// the direct object of every URL event opened by another program (none when it is not a text).
// The Linux back end delivers them from the note-link socket at the start of a frame.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace bkl_sys {

class UrlEvents {
 public:
  using Handler = std::function<void(std::optional<std::string>)>;

  // False, and nothing changed, when a handler is set already.
  bool set_handler(Handler h);
  // Hands one event to the handler; dropped when none is set.
  void deliver(std::optional<std::string> direct_object);

  // The process's URL events (`Services::process()`).
  static UrlEvents& shared();

 private:
  std::mutex mu_{};
  Handler handler_{};
};

}  // namespace bkl_sys
