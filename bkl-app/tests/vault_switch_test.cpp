#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "bkl_app/app.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/editor/editor_intake.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/vault_switch.hpp"
#include "bkl_core/appconfig.hpp"
#include "bkl_core/layout.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_core/single.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_sys/services.hpp"
#include "bkl_sys/system/fake.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using testing::AppTest;
namespace fs = std::filesystem;
using bkl_core::appconfig::AppConfig;

std::string slurp(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

class VaultSwitch : public AppTest {
 protected:
  fs::path other = dir.path / "other";
  // The theme is process-wide; a switch to a vault with another theme must not leak into the
  // next test.
  void TearDown() override { bkl_ui::theme::set_current("paper"); }

  std::unique_ptr<app::App> started() {
    write("a.md", note_md("same01", "Shared id"));
    auto a = make();
    auto lock = bkl_core::single::VaultLock::acquire(vault);
    EXPECT_TRUE(lock && lock->held());
    a->vault.vault_lock = std::move(*lock);
    return a;
  }
  fs::path root(app::App& a) { return a.vault.board->with([](app::BoardState& b) { return b.vault_root; }); }
  std::string toast(app::App& a) {
    auto t = a.handles.toast->get();
    return t ? t->first : "";
  }
};

TEST_F(VaultSwitch, TheSameVaultWrittenAnotherWayOnlyUpdatesTheRecentList) {
  auto a = started();
  fs::create_directory_symlink(vault, dir.path / "link");
  for (fs::path target : {fs::path(vault.string() + "/"), dir.path / "link"}) {
    vault_switch::switch_vault_and_persist(*a, target);
    EXPECT_EQ(root(*a), vault);
    auto config = AppConfig::load(AppConfig::default_path());
    ASSERT_FALSE(config.recent_vaults.empty());
    EXPECT_EQ(config.recent_vaults.front(), target);
  }
  EXPECT_EQ(world.count_said("bkl-app: vault switch ignored (target == current vault):"), 2u);
  EXPECT_EQ(toast(*a), "");
}

TEST_F(VaultSwitch, RefusalsChangeNothing) {
  auto a = started();
  fs::create_directories(other);
  auto held = bkl_core::single::VaultLock::acquire(other);
  ASSERT_TRUE(held && held->held());
  struct Case {
    fs::path target;
    std::string toast_start;
  };
  fs::create_directories(vault / "Work");
  std::vector<Case> cases{
      {other, "Cannot switch \u2014 this notes folder is already in use by another instance."},
      {dir.path / "missing", "Path: "},
      {vault / "Work", "Path: "},  // inside the current vault
      {dir.path, "Path: "},        // contains the current vault
  };
  for (const auto& c : cases) {
    a->handles.toast->set(std::nullopt);
    vault_switch::switch_vault_and_persist(*a, c.target);
    EXPECT_EQ(root(*a), vault) << c.target;
    EXPECT_TRUE(toast(*a).starts_with(c.toast_start)) << toast(*a);
    EXPECT_NE(toast(*a).find(c.target.string()), std::string::npos) << toast(*a);
  }
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
  EXPECT_FALSE(AppConfig::load(AppConfig::default_path()).vault.has_value());
}

TEST_F(VaultSwitch, SuccessMovesEverythingAndOldEditsStayInTheOldVault) {
  auto a = started();
  // The new vault: a note with the same id, a sticker layout, its own settings.
  fs::create_directories(other);
  std::ofstream(other / "b.md") << note_md("same01", "Other vault note");
  std::ofstream(other / "c.md") << note_md("cnote1", "Third");
  bkl_core::layout::StickyLayout l;
  l.id = "cnote1";
  l.x = 321;
  l.y = 123;
  l.w = 300;
  l.h = 200;
  ASSERT_TRUE(bkl_core::layout::LayoutStore::create(other).save({l}));
  bkl_core::settings::Settings s;
  s.theme = "sage";
  s.language = "zh-Hant";
  s.git_history = false;
  s.calendar_sync_enabled = true;
  ASSERT_TRUE(s.save(other));

  // An unsaved edit in the old vault, and a sticker open there.
  a->vault.board->with([](app::BoardState& b) { b.set_body("same01", "edited before the switch"); });
  a->stickers.frames.push_back(app::StickerFrame{.id = "same01"});

  vault_switch::switch_vault_and_persist(*a, other);
  EXPECT_EQ(root(*a), other);
  EXPECT_EQ(a->vault.root, other);
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  EXPECT_EQ(a->stickers.frames[0].id, "cnote1");
  EXPECT_EQ(a->stickers.frames[0].pos, (bkl_gui::Pos2{321, 123}));
  EXPECT_EQ(a->lang->get(), "zh-Hant");
  EXPECT_FALSE(a->git_history);
  EXPECT_FALSE(a->chrome.settings_handles->switches->git_history.load());
  // The new vault's mirror switches, with a pass due for the one that is on.
  EXPECT_TRUE(a->mirrors.calendar_sync_on && a->mirrors.calendar_dirty);
  EXPECT_FALSE(a->mirrors.reminders_sync_on || a->mirrors.reminders_dirty);
  EXPECT_EQ(AppConfig::load(AppConfig::default_path()).vault, other);

  // The edit reached the old vault's file, never the new one's, also after the next frames'
  // writes.
  dispatch::flush_everything(*a, "test");
  EXPECT_NE(slurp(vault / "a.md").find("edited before the switch"), std::string::npos);
  EXPECT_EQ(slurp(other / "b.md").find("edited before the switch"), std::string::npos);

  // The lock moved: the old vault is free, the new one is held.
  auto old_lock = bkl_core::single::VaultLock::acquire(vault);
  ASSERT_TRUE(old_lock);
  EXPECT_TRUE(old_lock->held());
  auto new_lock = bkl_core::single::VaultLock::acquire(other);
  ASSERT_TRUE(new_lock);
  EXPECT_FALSE(new_lock->held());
  EXPECT_TRUE(world.said("bkl-app: single-instance lock migrated to " + other.string()));
}

// An edit the old vault cannot take at the switch (its note file immutable) is kept in the
// configuration root's "kept" folder, said with the path, and named on the new board at once, in
// the user's language; the old vault's own toast does not stay, and the next start does not say it
// again.
TEST_F(VaultSwitch, AnEditTheOldVaultCannotTakeIsKeptAndToldAtOnce) {
  auto a = started();
  fs::create_directories(other);
  // The folder switched to is read in Simplified Chinese.
  bkl_core::settings::Settings s;
  s.language = "zh-Hans";
  ASSERT_TRUE(s.save(other));
  a->handles.toast->set(std::make_pair(a->i18n().tr("vault-held-elsewhere"), world.t));
  a->vault.board->with([](app::BoardState& b) { b.set_body("same01", "edited before the switch"); });
  if (std::system(("chattr +i '" + (vault / "a.md").string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i is not available here";
  }
  vault_switch::switch_vault_and_persist(*a, other);
  (void)std::system(("chattr -i '" + (vault / "a.md").string() + "'").c_str());
  ASSERT_EQ(root(*a), other);
  EXPECT_EQ(slurp(vault / "a.md").find("edited before the switch"), std::string::npos);
  std::string kept;
  for (const auto& e : fs::directory_iterator(dir.path / "config" / "kept")) kept += slurp(e.path());
  EXPECT_NE(kept.find("edited before the switch"), std::string::npos) << kept;
  // The note is named as the user knows it, by its title.
  EXPECT_TRUE(world.said("bkl-app: vault-switch: the text of note \"Shared id\" could not be saved; it is kept in \"" +
                         (dir.path / "config" / "kept" / "Sharedid-").string()));

  // The new board names the file at once, and only that.
  const std::string told = bkl_ui::i18n::strip_bidi_isolate(toast(*a));
  EXPECT_TRUE(told.starts_with("未能保存到刚离开的笔记文件夹的内容已保存在 " + (dir.path / "config" / "kept").string()))
      << told;
  EXPECT_EQ(told.find('\n'), std::string::npos) << told;
  // The next start does not say it again.
  auto next = make();
  left_out::tell_kept_last_time(next->handles, next->ports, next->i18n());
  EXPECT_EQ(toast(*next), "");
}

// A switch opens the new vault's stickers as the start does: ones saved off the screen come onto
// it, apart from each other; and a layout that does not load is logged as the switch's.
TEST_F(VaultSwitch, TheNewVaultsStickersOpenOnTheScreenApartAndItsFailuresNameTheSwitch) {
  bkl_sys::system::FakePlatform sys;
  sys.set_screens({bkl_sys::system::ScreenGeom{.frame = {0, 0, 1280, 800}, .visible = {0, 0, 1280, 800}}});
  auto a = started();
  a->sys = &sys;
  app::keep_stickers_reachable(a->stickers, a->sys);
  fs::create_directories(other);
  std::vector<bkl_core::layout::StickyLayout> saved;
  for (const auto& [id, x] : {std::pair{"far01", 3000.0f}, std::pair{"far02", 5000.0f}, std::pair{"far03", -4000.0f}}) {
    std::ofstream(other / (std::string(id) + ".md")) << note_md(id, id);
    saved.push_back({.id = id, .x = x, .y = 100, .w = 380, .h = 161});
  }
  ASSERT_TRUE(bkl_core::layout::LayoutStore::create(other).save(saved));
  vault_switch::switch_vault_and_persist(*a, other);
  app::keep_stickers_reachable(a->stickers, a->sys);
  ASSERT_EQ(a->stickers.frames.size(), 3u);
  const auto& frames = a->stickers.frames;
  for (const auto& f : frames) {
    EXPECT_TRUE(f.pos.x >= 0 && f.pos.x + f.size.x <= 1280 && f.pos.y >= 0 && f.pos.y + f.size.y <= 800)
        << f.id << " at " << f.pos.x << "," << f.pos.y;
  }
  // Clear of each other: no sticker lies on another.
  for (size_t i = 0; i < frames.size(); ++i) {
    for (size_t j = i + 1; j < frames.size(); ++j) {
      const bool apart = frames[i].pos.x + frames[i].size.x <= frames[j].pos.x || frames[j].pos.x + frames[j].size.x <= frames[i].pos.x ||
                         frames[i].pos.y + frames[i].size.y <= frames[j].pos.y || frames[j].pos.y + frames[j].size.y <= frames[i].pos.y;
      EXPECT_TRUE(apart) << frames[i].id << " at " << frames[i].pos.x << "," << frames[i].pos.y << " and " << frames[j].id
                         << " at " << frames[j].pos.x << "," << frames[j].pos.y;
    }
  }

  // Back to the first vault, whose layout file now cannot be read.
  const fs::path file = bkl_core::layout::LayoutStore::create(vault).file_path();
  fs::remove(file);
  fs::create_directories(file);
  vault_switch::switch_vault_and_persist(*a, vault);
  EXPECT_TRUE(world.said("bkl-app: layout.json load failed after switch (degraded to empty layout): "));
  EXPECT_FALSE(world.said("bkl-app: layout.json load failed (degraded"));
}

// The editors' terminate flush and the note writer are made once, before any switch (the hooks
// are installed once for the process). After a switch to a copy of the vault, whose note has the
// same id, they write into the new vault and leave the old one's file as it was.
TEST_F(VaultSwitch, TheTerminateFlushAndTheNoteWriterFollowTheSwitch) {
  auto a = started();
  auto terminate = editor_intake::make_terminate_consumer(a->board_cell, a->ports);
  auto writer = app::make_cell_writer(a->board_cell, a->vault.write_errors);
  fs::create_directories(other);
  std::ofstream(other / "a.md") << note_md("same01", "B text");
  const std::string old_bytes = slurp(vault / "a.md");

  vault_switch::switch_vault_and_persist(*a, other);
  ASSERT_EQ(root(*a), other);
  EXPECT_EQ(app::cell_board(*a->board_cell), a->vault.board);

  terminate("same01", "B textzzB");
  EXPECT_NE(slurp(other / "a.md").find("B textzzB"), std::string::npos) << slurp(other / "a.md");
  a->vault.board->with([](app::BoardState& b) { b.set_body("same01", "B written by the pipeline"); });
  ASSERT_TRUE(writer("same01"));
  EXPECT_NE(slurp(other / "a.md").find("B written by the pipeline"), std::string::npos) << slurp(other / "a.md");
  EXPECT_EQ(slurp(vault / "a.md"), old_bytes);
  EXPECT_FALSE(world.said("is not on the board"));
}

// The editor host runs headless: an editor attached in a window of the test's application.
class VaultSwitchEditors : public VaultSwitch {
 protected:
  static bkl_sys::Services& services() {
    static bkl_sys::Services s;
    return s;
  }
  std::vector<bkl_sys::WindowPtr> windows;
  void TearDown() override {
    for (const auto& w : windows) services().app.remove_window(*w);
    VaultSwitch::TearDown();
  }

  void install_host(app::App& a) {
    namespace ntv = bkl_platform_mac::ntv;
    ntv::NtvKit kit;
    kit.app = &services().app;
    kit.env = ntv::attr::fixed_env();
    a.ntv = bkl_ui::sticker_ntv::make_bridge(ntv::NtvHost::create(kit), &services().app, kit.env.fonts);
  }
  // What the sticker pass does for an open sticker: its window, then its editor on the body.
  bkl_platform_mac::ntv::EditorHandle attach(app::App& a, const std::string& id) {
    auto w = bkl_sys::make_window("bkl-sticky-" + id, bkl_sys::Rect{0, 0, 380, 300});
    services().app.add_window(w);
    windows.push_back(w);
    std::string md = a.vault.board->with([&](app::BoardState& b) { return b.get(id)->body; });
    bkl_platform_mac::ntv::EventSender tx;
    {
      std::lock_guard lock(a.ntv->tx.mu);
      tx = a.ntv->tx.value;
    }
    std::lock_guard glue(a.ntv->glue_mu);
    a.ntv->windows[id].window = w;
    std::lock_guard lock(a.ntv->host.mu);
    auto h = a.ntv->host.value.attach(w, id, md, bkl_ui::sticker_ntv::ntv_theme(std::nullopt), tx, nullptr, "");
    EXPECT_TRUE(h) << (h ? "" : h.error());
    return *h;
  }
  static std::string text_of(const bkl_platform_mac::ntv::EditorHandle& h) {
    return h.with_session([](auto& s) { return s.text_view->storage().attributed().utf8(); });
  }
};

TEST_F(VaultSwitchEditors, TextTypedJustBeforeASwitchLandsInTheOldVaultAndTheEditorsClose) {
  auto a = started();
  install_host(*a);
  fs::create_directories(other);
  std::ofstream(other / "b.md") << note_md("same01", "Other vault note");
  bkl_core::layout::StickyLayout l;
  l.id = "same01";
  ASSERT_TRUE(bkl_core::layout::LayoutStore::create(other).save({l}));

  // Typed in an editing sticker, not yet handed to the board.
  a->stickers.frames.push_back(app::StickerFrame{.id = "same01"});
  auto editor = attach(*a, "same01");
  ASSERT_TRUE(editor.enter_edit(bkl_ui::sticker_ntv::ntv_theme(std::nullopt)));
  editor.with_session([](auto& s) {
    s.text_view->set_selected_range(bkl_sys::Range{0, 0});
    s.text_view->insert_text(u"typed-before-switch ");
  });
  // The per-note cells of the sticker windows.
  auto& h = a->stickers.handles;
  h.sheets->with([](auto& m) { m["same01"] = bkl_ui::sticker_chrome::Sheet::Clock; });
  h.delete_arms->with([](auto& m) { m["same01"] = bkl_gui::Instant{}; });
  h.drag_anchors->with([](auto& m) { m["same01"] = {}; });
  h.due_toasts->with([](auto& m) { m["same01"] = {}; });
  bkl_ui::sticker_fade::edit_focus_on(h.edit_owner, h.edit_focus, "same01", 1.0);

  vault_switch::switch_vault_and_persist(*a, other);
  ASSERT_EQ(root(*a), other);
  EXPECT_NE(slurp(vault / "a.md").find("typed-before-switch"), std::string::npos) << slurp(vault / "a.md");
  EXPECT_EQ(a->ntv->host.value.len(), 0u);
  EXPECT_TRUE(a->ntv->windows.empty());
  EXPECT_TRUE(h.sheets->get().empty());
  EXPECT_TRUE(h.delete_arms->get().empty());
  EXPECT_TRUE(h.drag_anchors->get().empty());
  EXPECT_TRUE(h.due_toasts->get().empty());
  EXPECT_FALSE(h.edit_owner->id.has_value());
  EXPECT_FALSE(h.edit_focus->focus.has_value());

  // The new vault's sticker of the same id gets an editor of its own, showing its own text; the
  // next frames' flushes never carry the old text into the new vault.
  ASSERT_EQ(frame_ids(*a), std::vector<std::string>{"same01"});
  auto fresh = attach(*a, "same01");
  EXPECT_FALSE(fresh.same_as(editor));
  EXPECT_EQ(text_of(fresh).find("typed-before-switch"), std::string::npos) << text_of(fresh);
  editor_intake::close_departed(*a);
  dispatch::flush_everything(*a, "test");
  EXPECT_EQ(slurp(other / "b.md").find("typed-before-switch"), std::string::npos) << slurp(other / "b.md");
  EXPECT_EQ(slurp(other / "b.md").find("Shared id"), std::string::npos);
}

}  // namespace
}  // namespace bkl_app
