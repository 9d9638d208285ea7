#pragma once
// The application's test hook, off unless BKL_TEST_CONTROL names a socket path: end-to-end tests
// connect to that Unix socket and send one command per line; each gets one reply line ("ok ..."
// or "err ..."). A screenshot is taken on the hook's own thread, so that it never holds the
// program's frames back; the other commands are carried out on the main thread at the start of a
// frame:
//   shot <title> <png>     a screenshot of one window ("-" for the whole screen)
//   ext <Event> [arg]      push an external event (NewNote, Quit, HideStickers, ...)
//   cmd <Command> [args]   push a UI command (NewNote, CloseSticker <id>, DeleteNote <id>, ...)
//   dump                   the state as one line of JSON
//   wait-frames <n>        replies once n more frames have run
//   fail-undo <id>         a fault: the note's editor's next undo throws as on a bad range
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bkl_app/app.hpp"

namespace bkl_gui {
struct GuiContext;
}

namespace bkl_app::test_control {

struct Request {
  std::string line{};
  std::shared_ptr<std::promise<std::string>> reply{};
};

struct Waiting {
  int frames_left{0};
  std::shared_ptr<std::promise<std::string>> reply{};
};

struct Inbox {
  std::mutex mu{};
  std::deque<Request> requests{};
  // The loop held back by "hold-loop" until "let-loop-go" (see serve).
  bool loop_held{false};
  std::condition_variable loop_let_go{};
};

struct TestControl {
  std::filesystem::path socket_path{};
  std::shared_ptr<Inbox> inbox{std::make_shared<Inbox>()};
  std::vector<Waiting> waiting{};
};

// Starts the hook when BKL_TEST_CONTROL is set; none otherwise or when the socket cannot be
// made (reported). A request that arrives wakes the window loop, which serves it at once.
std::unique_ptr<TestControl> start_from_probe(const Ports& ports);

// The reply to a request the hook's thread answers by itself (a screenshot); none for a request
// that needs a frame.
std::optional<std::string> answer_off_frame(const std::string& line);
// Serves one client's requests until it hangs up (the hook's thread): requests that need a frame
// go to the inbox, and their replies are written once a frame has served them.
void serve_client(int fd, const std::shared_ptr<Inbox>& inbox);

// Serves the requests that arrived since the last frame (main thread, frame start).
void serve(TestControl& tc, app::App& app, bkl_gui::GuiContext& ctx);

// One request line applied to the application; dump and window lookups use the context when
// given. Public for tests.
std::string handle_line(const std::string& line, app::App& app, bkl_gui::GuiContext* ctx);
// The state as JSON: frames, windows, board notes, toast, flags.
std::string dump_json(app::App& app, bkl_gui::GuiContext* ctx);

}  // namespace bkl_app::test_control
