#include "bkl_app/testhook/test_control.hpp"

#include <fmt/core.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bkl_core/tasks_compat.hpp"
#include "bkl_app/startup/panic.hpp"
#include "bkl_platform_mac/appleevent.hpp"
#include "bkl_app/testhook/screenshot.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_sys_linux/unix_socket.hpp"
#include "bkl_ui/board/board_groups.hpp"
#include "bkl_ui/board/board_window.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::test_control {

using bkl_ui::ext::ExtEvent;
using bkl_ui::state::UiCmd;

namespace {

std::optional<ExtEvent> ext_event(const std::string& name, const std::string& arg) {
  if (name == "NewNote") return ExtEvent::NewNote{};
  if (name == "OpenQuickAdd") return ExtEvent::OpenQuickAdd{};
  if (name == "Quit") return ExtEvent::Quit{};
  if (name == "SetCurrentBoard") return ExtEvent::SetCurrentBoard{arg};
  if (name == "ShowEdge") return ExtEvent::ShowEdge{};
  if (name == "ShowToday") return ExtEvent::ShowToday{};
  if (name == "PausePins") return ExtEvent::PausePins{};
  if (name == "HideStickers") return ExtEvent::HideStickers{};
  if (name == "OpenSettings") return ExtEvent::OpenSettings{};
  if (name == "OpenNotificationSettings") return ExtEvent::OpenNotificationSettings{};
  return std::nullopt;
}

std::optional<UiCmd> ui_cmd(const std::string& name, std::istringstream& in) {
  std::string id;
  if (name == "NewNote") return UiCmd::NewNote{};
  if (name == "CloseSticker" && in >> id) return UiCmd::CloseSticker{id};
  if (name == "DeleteNote" && in >> id) return UiCmd::DeleteNote{id};
  if (name == "TogglePin" && in >> id) return UiCmd::TogglePin{id};
  if (name == "FloatNote" && in >> id) return UiCmd::FloatNote{id};
  if (name == "PickVault") return UiCmd::PickVault{};
  if (name == "SwitchVault" && std::getline(in >> std::ws, id) && !id.empty()) return UiCmd::SwitchVault{id};
  float x = 0, y = 0;
  if (name == "SetPos" && in >> id >> x >> y) return UiCmd::SetPos{id, x, y};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> answer_off_frame(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb != "shot") return std::nullopt;
  std::string title, png;
  in >> title >> png;
  if (png.empty()) return "err usage: shot <title> <png>";
  auto st = screenshot::shoot(title == "-" ? "" : title, png);
  return st ? "ok " + png : "err " + st.error().text;
}

// Reads lines from one client, hands each to the main thread and writes back its reply.
void serve_client(int fd, const std::shared_ptr<Inbox>& inbox) {
  std::string buf;
  char chunk[512];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    buf.append(chunk, size_t(n));
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      // A quit ends the process in the frame that takes it, maybe before this thread is run
      // again to write the answer: the answer goes out first.
      if (auto answer = answer_off_frame(line)) {
        *answer += "\n";
        if (::write(fd, answer->data(), answer->size()) < 0) return;
        continue;
      }
      // Answered here: the loop it lets go cannot answer while it is held.
      if (line == "let-loop-go") {
        {
          std::lock_guard lock(inbox->mu);
          inbox->loop_held = false;
        }
        inbox->loop_let_go.notify_all();
        if (::write(fd, "ok\n", 3) < 0) return;
        continue;
      }
      const bool quit = line == "ext Quit";
      if (quit && ::write(fd, "ok\n", 3) < 0) return;
      auto promise = std::make_shared<std::promise<std::string>>();
      auto fut = promise->get_future();
      bkl_core::main_inbox::hand_over([&] {
        std::lock_guard lock(inbox->mu);
        inbox->requests.push_back(Request{line, promise});
      });
      if (quit) continue;
      std::string reply = fut.get() + "\n";
      if (::write(fd, reply.data(), reply.size()) < 0) return;
    }
  }
}

std::unique_ptr<TestControl> start_from_probe(const Ports& ports) {
  auto path = bkl_core::probes::announced_read(bkl_core::probes::TEST_CONTROL);
  if (!path) return nullptr;
  // Only a socket left by a run that is gone is replaced; whatever else the path names is the
  // user's and stays.
  auto listening = bkl_sys::unix_socket::listen_at(*path, 0, 4);
  if (!listening) {
    ports.report(fmt::format("bkl-app: test control socket refused: {}", listening.error().text), "warn");
    return nullptr;
  }
  const int fd = *listening;
  auto tc = std::make_unique<TestControl>();
  tc->socket_path = *path;
  auto inbox = tc->inbox;
  bool started = ports.spawn("bkl-test-ctl", [fd, inbox] {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      serve_client(c, inbox);
      ::close(c);
    }
  });
  if (!started) startup::panic("failed to spawn thread");
  return tc;
}

std::string dump_json(app::App& app, bkl_gui::GuiContext* ctx) {
  using nlohmann::json;
  json j;
  j["vault"] = app.vault.root.string();
  json frames = json::array();
  for (const auto& f : app.stickers.frames) {
    frames.push_back({{"id", f.id}, {"x", f.pos.x}, {"y", f.pos.y}, {"w", f.size.x}, {"h", f.size.y}});
  }
  j["frames"] = frames;
  // The stickers still moving: waiting for their spring-in, springing in or springing out. One
  // that ends its spring-in comes to the front again, over a sticker opened meanwhile.
  const auto& motion = app.stickers.motion;
  json in_motion = json::array();
  for (const auto& kv : motion.spawns) in_motion.push_back(kv.first);
  for (const auto* m : {&motion.springing, &motion.exiting}) {
    for (const auto& kv : *m) in_motion.push_back(kv.first);
  }
  j["in_motion"] = in_motion;
  json windows = json::array();
  if (ctx) {
    for (auto vp : ctx->known_viewports()) {
      auto title = ctx->title_of(vp);
      if (!title) continue;
      json w{{"title", *title}};
      auto info = ctx->viewport_info(vp);
      if (info.outer_rect) {
        w["x"] = info.outer_rect->min.x;
        w["y"] = info.outer_rect->min.y;
        w["w"] = info.outer_rect->width();
        w["h"] = info.outer_rect->height();
      }
      if (const auto* o = ctx->options_of(vp)) w["visible"] = o->visible.value_or(true);
      windows.push_back(w);
    }
  }
  j["windows"] = windows;
  json notes = json::array();
  app.vault.board->with([&](app::BoardState& b) {
    for (const auto& n : b.notes()) {
      auto path = b.path_of(n.id);
      notes.push_back({{"id", n.id}, {"title", std::string(bkl_core::tasks_compat::strip_tasks_markers(n.title))}, {"body", n.body}, {"pinned", n.pinned},
                       {"path", path ? path->string() : ""}});
    }
  });
  j["notes"] = notes;
  // The characters each open editor shows (list markers as their glyphs, task boxes and pictures
  // as U+FFFC), to hold against the note's file.
  json shown = json::object();
  if (app.ntv) {
    for (const auto& n : notes) {
      const std::string id = n["id"].get<std::string>();
      std::optional<bkl_platform_mac::ntv::EditorHandle> h;
      {
        std::lock_guard lock(app.ntv->host.mu);
        h = app.ntv->host.value.handle(id);
      }
      if (!h) continue;
      shown[id] = h->with_session([](bkl_platform_mac::ntv::session::EditorSession& s) {
        return s.text_view ? s.text_view->storage().attributed().utf8() : std::string();
      });
    }
  }
  j["shown"] = shown;
  // The toast as it is on screen: none once it has run out.
  auto toast = app.handles.toast->get();
  j["toast"] = bkl_ui::board_window::toast_showing(toast, app.ports.now()) ? json(toast->first) : json(nullptr);
  // The reminder toasts of the stickers that show one, with the instant each was put in (ms).
  json due_toasts = json::object();
  const Instant now = app.ports.now();
  app.stickers.handles.due_toasts->with([&](const auto& m) {
    for (const auto& [id, t] : m) {
      if (t.expired(now)) continue;
      due_toasts[id] =
          std::chrono::duration_cast<std::chrono::milliseconds>(t.shown_at.time_since_epoch()).count();
    }
  });
  j["due_toasts"] = due_toasts;
  auto lost = app.handles.vault_lost->get();
  j["vault_lost"] = lost ? json(*lost) : json(nullptr);
  j["vault_held"] = app.handles.vault_held->get();
  j["update_state"] = app.update.update_state->get().name();
  j["first_paint_unix_ms"] = app.stickers.first_paint_ms->load();
  j["stickers_hidden"] = app.stickers.stickers_hidden;
  j["pause_pins"] = app.stickers.pause_pins->load();
  j["quick_open"] = app.windows.quick_open;
  // The rows the board shows now: its grouping after the search text and the filter chips.
  json rows = json::array();
  {
    namespace bw = bkl_ui::board_window;
    auto now = app.ports.local_now();
    auto snaps = app.vault.board->with([](app::BoardState& b) { return bw::collect_rows(b, std::nullopt); });
    snaps = bw::search_rows(std::move(snaps), app.handles.search->get(), now);
    snaps = bw::apply_chips(std::move(snaps), app.handles.chips->get(), now);
    for (const auto& [g, rs] : bw::today_groups(std::move(snaps), now)) {
      for (const auto& r : rs) rows.push_back(r.id);
    }
  }
  j["board"] = {{"rows", rows},
                {"search", app.handles.search->get()},
                {"searching", app.handles.searching->get()},
                {"adding_board", app.handles.adding_board->get()},
                {"current", app.vault.board->with([](app::BoardState& b) { return b.current_board; })},
                {"edge_open", app.edge.open}};
  j["settings_open"] = app.windows.settings_open;
  // What the settings window and the status menu say about notifications.
  j["notify_off"] = app.chrome.settings_handles && app.chrome.settings_handles->notify_off;
  j["notifications_blocked"] = app.ports.notifications_disabled && app.ports.notifications_disabled();
  j["edge_open"] = app.windows.edge_open;
  j["hotkey_flags"] = app.hotkey_flags;
  j["hotkey_lines"] = app.hotkey_lines->get();
  j["current_board"] = app.vault.board->with([](app::BoardState& b) { return b.current_board; });
  j["lists"] = app.vault.board->with([](app::BoardState& b) { return b.boards().value_or(std::vector<std::string>{}); });
  json urls = json::array();
  if (auto q = bkl_platform_mac::appleevent::queue()) {
    std::lock_guard lock(q->mu);
    for (const auto& u : q->urls) urls.push_back(u);
  }
  j["urls"] = urls;
  return j.dump();
}

std::string handle_line(const std::string& line, app::App& app, bkl_gui::GuiContext* ctx) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "ext") {
    std::string name, arg;
    in >> name;
    std::getline(in >> std::ws, arg);
    auto ev = ext_event(name, arg);
    if (!ev) return "err unknown event " + name;
    app.ext->push(std::move(*ev));
    return "ok";
  }
  if (verb == "cmd") {
    std::string name;
    in >> name;
    auto cmd = ui_cmd(name, in);
    if (!cmd) return "err unknown command " + name;
    app.cmds->push(std::move(*cmd));
    return "ok";
  }
  if (verb == "fail-undo") {
    // A fault for the editor's failure path: the note's editor gets an undo record that throws
    // as the text system does on a bad range; the user's own undo then meets it.
    std::string id;
    in >> id;
    if (!app.ntv) return "err no editors";
    std::optional<bkl_platform_mac::ntv::EditorHandle> h;
    {
      std::lock_guard lock(app.ntv->host.mu);
      h = app.ntv->host.value.handle(id);
    }
    if (!h) return "err no editor for " + id;
    h->with_session([](bkl_platform_mac::ntv::session::EditorSession& s) {
      auto* um = s.text_view->undo_manager();
      if (!um) return;
      um->register_action([](bkl_sys::UndoManager&) { throw bkl_sys::KitException("NSRangeException", "injected"); });
      um->end_event();
    });
    return "ok";
  }
  if (verb == "dump") return "ok " + dump_json(app, ctx);
  return "err unknown request " + verb;
}

namespace {

// The loop held back, as a busy machine holds it, until the test says "let-loop-go": what the user
// does meanwhile waits where the program's own rules keep it. Answered before it holds, so that the
// test acts while it is held; let go after a while all the same, should the test never say.
void hold_loop(Inbox& inbox, Request& r) {
  constexpr auto AT_MOST = std::chrono::seconds(30);
  std::unique_lock lock(inbox.mu);
  inbox.loop_held = true;
  r.reply->set_value("ok");
  inbox.loop_let_go.wait_for(lock, AT_MOST, [&] { return !inbox.loop_held; });
  inbox.loop_held = false;
}

}  // namespace

void serve(TestControl& tc, app::App& app, bkl_gui::GuiContext& ctx) {
  for (auto& w : tc.waiting) {
    if (--w.frames_left <= 0) w.reply->set_value("ok");
  }
  std::erase_if(tc.waiting, [](const Waiting& w) { return w.frames_left <= 0; });
  std::deque<Request> reqs;
  {
    std::lock_guard lock(tc.inbox->mu);
    reqs.swap(tc.inbox->requests);
  }
  for (auto& r : reqs) {
    if (r.line == "hold-loop") {
      hold_loop(*tc.inbox, r);
      continue;
    }
    if (r.line.starts_with("wait-frames")) {
      int n = 1;
      std::istringstream in(r.line.substr(11));
      in >> n;
      tc.waiting.push_back(Waiting{std::max(n, 1), r.reply});
      continue;
    }
    r.reply->set_value(handle_line(r.line, app, &ctx));
  }
  // A test waiting for frames is waiting for the loop: the next frame runs at once rather than
  // when something else wakes it.
  if (!tc.waiting.empty()) ctx.request_repaint_after(bkl_gui::Duration::zero());
}

}  // namespace bkl_app::test_control
