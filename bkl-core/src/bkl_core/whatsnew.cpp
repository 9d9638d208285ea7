/*
 * Keeps, in the vault's hidden folder, the last application version that started on it, and
 * decides at start-up whether to show the list of new features. `check` reads the marker and
 * compares it with the running version. `check_and_record` then writes the current version back
 * when it differs, so the list shows once per upgrade. A missing marker, as in a fresh vault,
 * shows nothing but is still recorded.
 */
#include "bkl_core/whatsnew.hpp"

#include <fmt/core.h>

#include <cstdio>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/updater.hpp"
#include "bkl_core/vault.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_core::whatsnew {

const std::array<WhatsNewItem, 5> ITEMS_0_3_0 = {{
    {"Strikethrough is back: select text, tap the S button", "删除线已修复：选中文字，点工具栏 S 试试",
     "刪除線已修復：選取文字，點工具列 S 試試"},
    {"Paste images & screenshots (Ctrl+V) right into stickers", "复制图片或截图，Ctrl+V 直接贴进贴纸",
     "複製圖片或螢幕截圖，Ctrl+V 直接貼進貼紙"},
    {"Quick Add now works with Chinese input methods", "速记窗支持中文输入法直接输入", "速記窗支援中文輸入法直接輸入"},
    {"Checklists: Return continues the list, ticking renders cleaner", "清单体验修复：回车自动续行，勾选渲染更顺",
     "清單體驗修復：按 Return 自動續行，勾選渲染更順"},
    {"Only one copy runs at a time — safer for your notes", "同时只允许运行一个副本，笔记数据更安全",
     "同時只允許執行一個副本，筆記資料更安全"},
}};

std::string_view WhatsNewItem::text_for(std::string_view tag) const {
  // Traditional tags are tested before the bare "zh" prefix, because "zh-Hant" also starts with
  // "zh"; any other tag gets English.
  if (tag.starts_with("zh-Hant") || tag.starts_with("zh-TW")) return zh_hant;
  if (tag.starts_with("zh")) return zh_hans;
  return en;
}

namespace {

fs::path marker_path(const fs::path& vault) { return vault / ".brisklet" / "last-version"; }

}  // namespace

std::optional<std::string> read_last_version(const fs::path& vault) {
  auto text = fsutil::read_utf8(marker_path(vault));
  if (!text) return std::nullopt;
  std::string_view t = unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Status write_last_version(const fs::path& vault, std::string_view version) {
  BKL_TRYV(fsutil::create_dir_all(vault));
  // `hidden_dir` refuses a ".brisklet" that is a symbolic link, so the marker is never written
  // through one.
  BKL_TRYV(bkl_core::vault::hidden_dir(vault));
  return vault::atomic_write(marker_path(vault), version);
}

bool should_show_whats_new(const std::optional<std::string>& last, std::string_view current) {
  if (!last) return false;
  if (*last == current) return false;
  auto a = updater::version_numbers(*last);
  auto b = updater::version_numbers(current);
  // Versions compare part by part: "0.2.9" against "0.3.0" first differs at 2 < 3, so the list
  // shows. For "0.3" against "0.3.1" the shorter one is older. A downgrade or an unparsable
  // version shows nothing.
  if (!a || !b) return false;
  for (size_t i = 0; i < a->size() && i < b->size(); ++i)
    if ((*a)[i] != (*b)[i]) return (*a)[i] < (*b)[i];
  return a->size() < b->size();
}

StartCheck check(const fs::path& vault, std::string_view current) {
  std::optional<std::string> last = read_last_version(vault);
  StartCheck out{.show = should_show_whats_new(last, current)};
  // Any difference is recorded, a downgrade too, so the next start compares against this version.
  if (!last || *last != current) out.record = std::string(current);
  return out;
}

bool check_and_record(const fs::path& vault, std::string_view current) {
  StartCheck c = check(vault, current);
  if (c.record) {
    // A failed write is only logged, and the list still shows. With the marker unchanged, it shows
    // again on the next start.
    if (auto st = write_last_version(vault, *c.record); !st) {
      std::string msg = fmt::format("bkl-core: last-version write failed (retry on next startup): {}", st.error().text);
      bkl_core::trace::err("{}\n", msg);
      diag_log::diag_write("warn", msg);
    }
  }
  return c.show;
}

}  // namespace bkl_core::whatsnew
