// Resident memory of the native loop with N sticker-like windows (Latin and Chinese text, a task
// marker above U+FFFF), read once every window has painted and the loop has settled.
// Usage: bkl_gui_memory_bench <windows> [--detail]: one count per process, so that nothing an
// earlier count left behind is measured; --detail lists the largest mappings.
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"

using namespace bkl_gui;

namespace {

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Resident kilobytes per mapping name (anonymous memory under "[anon]"), largest first.
void print_mappings() {
  std::ifstream in("/proc/self/smaps");
  std::string line, name;
  std::map<std::string, long> by_name;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      // address perms offset device inode [name]
      std::istringstream fields(line);
      std::string skip;
      for (int i = 0; i < 5; ++i) fields >> skip;
      name.clear();
      fields >> name;
      if (name.empty()) name = "[anon]";
    } else if (line.rfind("Rss:", 0) == 0) {
      by_name[name] += std::atol(line.c_str() + 4);
    }
  }
  std::vector<std::pair<long, std::string>> rows;
  for (auto& [n, kib] : by_name) rows.emplace_back(kib, n);
  std::sort(rows.rbegin(), rows.rend());
  for (size_t i = 0; i < rows.size() && i < 12; ++i) fmt::print("  {:8.1f} MB  {}\n", double(rows[i].first) / 1024, rows[i].second);
}

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::atoi(argv[1]) : 0;
  const bool detail = argc > 2 && std::string(argv[2]) == "--detail";
  GuiContext ctx(steady_clock(), fixed_fonts());
  std::set<int> painted;
  auto settle_from = std::chrono::steady_clock::time_point{};
  bool done = false;
  long rss = -1;

  auto sticker = [&](int i) {
    return [&, i](Ui& ui) {
      Rect r = ui.max_rect();
      ui.painter().rect_filled(r, CornerRadius::same(10), Color32::from_hex(0xFFF4B8));
      ui.frame(Frame{Margin::same(12), {}, {}, {}}, [&](Ui& in) {
        in.label(RichText{fmt::format("Note {} · 便签 \U0001F4C5", i), 14.0f});
        in.label(RichText{"Buy milk, call the bank · 买牛奶，给银行打电话", 13.0f});
        in.label(RichText{"due friday \U0001F501 weekly", 12.0f});
      });
      painted.insert(i);
    };
  };
  native::RunOptions opts;
  opts.keep_running = [&] {
    auto now = std::chrono::steady_clock::now();
    if (int(painted.size()) < windows) return true;
    if (settle_from == decltype(settle_from){}) settle_from = now;
    if (now - settle_from < std::chrono::seconds(2)) return true;
    rss = rss_kib();
    if (detail) print_mappings();
    done = true;
    return false;
  };
  auto root = [&](Ui& ui) {
    for (int i = 0; i < windows; ++i) {
      ViewportOptions o;
      o.title = fmt::format("bkl-mem-{}", i);
      o.position = Pos2{float(10 + (i % 8) * 150), float(10 + (i / 8) * 110)};
      o.inner_size = Vec2{260, 180};
      o.decorations = false;
      o.transparent = true;
      ctx.show_viewport(o, sticker(i));
    }
    ui.ctx().request_repaint_after(std::chrono::milliseconds(100));
  };
  auto st = native::run(ctx, root, opts);
  if (!st || !done) {
    fmt::print(stderr, "bkl_gui_memory_bench: {}\n", st ? "did not settle" : st.error().text);
    return 1;
  }
  fmt::print("resident memory with {} windows: {:.1f} MB\n", windows, double(rss) / 1024.0);
  return 0;
}
