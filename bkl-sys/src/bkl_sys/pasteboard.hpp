#pragma once
// The general pasteboard: typed strings and data with a change count. Everything is kept in
// process; the plain-text type is also mirrored to the system clipboard through a hook that the
// toolkit's back end installs. When the system text changes under us, another program owns the
// clipboard and our other types are dropped; from then until we write again, a type we do not
// hold (an image, a file URL) is asked of that program through the hook.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bkl_sys {

class AttributedString;

inline constexpr std::string_view PASTEBOARD_TYPE_STRING = "public.utf8-plain-text";
inline constexpr std::string_view PASTEBOARD_TYPE_FILE_URL = "public.file-url";
inline constexpr std::string_view PASTEBOARD_TYPE_PNG = "public.png";
inline constexpr std::string_view PASTEBOARD_TYPE_JPEG = "public.jpeg";
inline constexpr std::string_view PASTEBOARD_TYPE_GIF = "public.gif";
inline constexpr std::string_view PASTEBOARD_TYPE_TIFF = "public.tiff";
// Rich text copied from a text view; it exists only inside this process.
inline constexpr std::string_view PASTEBOARD_TYPE_RICH = "bkl-sys.attributed-string";

// The toolkit's clipboard may only be used on the main thread (the one that installs the hook),
// and never while the pasteboard holds its lock. On other threads the pasteboard works from what
// it holds; a write of the plain text is handed to the main thread through `post_to_main`, or
// without it made at the next use of the pasteboard there.
struct SystemClipboardHook {
  std::function<std::optional<std::string>()> read_text{};
  std::function<void(const std::string&)> write_text{};
  std::function<void(std::function<void()>)> post_to_main{};
  // Another program's data of a pasteboard type (PASTEBOARD_TYPE_PNG, _FILE_URL, ...); nothing
  // when it has none.
  std::function<std::optional<std::string>(std::string_view type)> read_data{};
  // Whether another program offers data of a pasteboard type, without reading it.
  std::function<bool(std::string_view type)> offers{};
};

class Pasteboard {
 public:
  // The process's pasteboard (`Services::process()`).
  static Pasteboard& general();

  // Empties the pasteboard and answers the new change count.
  int64_t clear_contents();
  bool set_string(std::string_view text, std::string_view type);
  bool set_data(std::string bytes, std::string_view type);
  void set_rich_text(const AttributedString& s);
  std::optional<std::string> string_for_type(std::string_view type);
  std::optional<std::string> data_for_type(std::string_view type);
  // Whether the program that owns the system clipboard offers a type we do not hold: a read of
  // it that came back empty failed (the owner broke off or missed a deadline).
  bool offered_by_owner(std::string_view type);
  std::shared_ptr<const AttributedString> rich_text();
  std::vector<std::string> types();
  int64_t change_count();

  void set_system_hook(SystemClipboardHook hook);

  Pasteboard() = default;
  ~Pasteboard() { *alive_ = false; }
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

 private:
  // Both without mu_ held; they touch the system clipboard only on the main thread.
  void sync_from_system();
  void write_system_text();
  bool on_main_thread();
  std::optional<std::string> read_system_data(std::string_view type);

  std::mutex mu_{};
  std::map<std::string, std::string, std::less<>> items_{};
  std::shared_ptr<const AttributedString> rich_{};
  int64_t change_count_{0};
  std::shared_ptr<const SystemClipboardHook> hook_{};
  std::thread::id main_thread_{};
  std::optional<std::string> last_written_{};
  std::optional<std::string> pending_write_{};  // plain text not yet given to the system clipboard
  bool foreign_{false};  // another program wrote the system clipboard after our last write
  std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};
};

}  // namespace bkl_sys
