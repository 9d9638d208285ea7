#include <gtest/gtest.h>

#include "bkl_app/chrome/transfer_drain.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using bkl_ui::ext::ExtEvent;
using testing::AppTest;

class TransferDrain : public AppTest {
 protected:
  std::string toast(app::App& a) {
    auto t = a.handles.toast->get();
    // Placeables keep their isolation marks until the toast is drawn.
    return t ? bkl_ui::i18n::strip_bidi_isolate(t->first) : "";
  }
  size_t notes(app::App& a) {
    return a.vault.board->with([](app::BoardState& b) { return size_t(std::ranges::distance(b.notes())); });
  }
};

TEST_F(TransferDrain, ResultsBecomeToastsAndAnImportShowsWithoutTheWatcher) {
  write("keep.md", note_md("keep01", "Keep"));
  auto a = make();
  a->vault.watcher_rx.reset();  // the watcher is down
  size_t before = notes(*a);
  write("imported.md", note_md("imp001", "Imported"));
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::ImportDone{3, 2, 1}));
  EXPECT_EQ(toast(*a), "Imported 3 notes + 2 images (1 skipped)");
  // Each count with its own plural.
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::ImportDone{1, 1, 0}));
  EXPECT_EQ(toast(*a), "Imported 1 note + 1 image (0 skipped)");
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::ImportDone{2, 1, 0}));
  EXPECT_EQ(toast(*a), "Imported 2 notes + 1 image (0 skipped)");
  EXPECT_EQ(notes(*a), before + 1);

  // An import that could not take every file says how many, which one first and why: in the
  // catalogue's words, with the system's where the system refused.
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(
      *a, ExtEvent::ImportDone{2, 0, 0, 3, "old/b.md", "import-file-not-text",
                               bkl_core::Error::msg("stream did not contain valid UTF-8")}));
  EXPECT_EQ(toast(*a), "Imported 2 notes + 0 images (0 skipped)\n3 files could not be imported; the first, old/b.md, "
                       "is not UTF-8 text");
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(
      *a, ExtEvent::ImportDone{0, 0, 0, 1, "assets/p.png", "import-file-unwritable", bkl_core::Error::io(ENOSPC)}));
  EXPECT_EQ(toast(*a), "Imported 0 notes + 0 images (0 skipped)\n1 file could not be imported; the first, "
                       "assets/p.png, could not be written into the notes folder (No space left on device (os error "
                       "28))");

  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::ExportDone{7}));
  EXPECT_EQ(toast(*a), "Exported 7 notes");
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::TransferFailed{}));
  EXPECT_EQ(toast(*a), "Data transfer failed \u2014 details in the log");
  // Where the archive went when nobody could be asked; what failed on which path, and what the
  // user can do; what is missing when no chooser opens.
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::ExportDone{4, "/home/lin/Documents/B.zip"}));
  EXPECT_EQ(toast(*a), "Exported 4 notes to /home/lin/Documents/B.zip (no file chooser could be opened to ask where)");
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(
      *a, ExtEvent::TransferFailed{"transfer-exporting", "/home/lin/Documents/B.zip", "Permission denied"}));
  EXPECT_EQ(toast(*a), "Data transfer failed while exporting to /home/lin/Documents/B.zip (Permission denied). Check "
                       "that it exists and that you may read and write there, then try again.");
  // Where the program itself refused, its reason in the catalogue's words.
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(
      *a, ExtEvent::TransferFailed{"transfer-reading", "/home/lin/big.txt", "", false, "transfer-why-too-large"}));
  EXPECT_EQ(toast(*a), "Data transfer failed while reading /home/lin/big.txt: the file is larger than 10 MiB.");
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::VaultPickFailed{}));
  // True whether the portal is missing or did not answer (as under xfwm4, where it waits in vain).
  EXPECT_EQ(toast(*a), "No folder chooser could be opened: the desktop’s file chooser portal is missing or did not "
                       "answer, and neither zenity nor kdialog is installed. Install zenity or kdialog to choose the "
                       "notes folder.");
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::TransferFailed{.no_chooser = true}));
  EXPECT_TRUE(toast(*a).starts_with("No file chooser could be opened: the desktop’s file chooser portal is missing or "
                                    "did not answer, and neither zenity nor kdialog is installed. Install zenity or "
                                    "kdialog"))
      << toast(*a);

  // A cut migration says so in a second line.
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::MigrateLoaded{{"one", "two"}, 3}));
  EXPECT_EQ(notes(*a), before + 3);
  EXPECT_EQ(toast(*a), "Migrated 2 notes\nOnly the first 2 items were migrated (3 left out)");
  EXPECT_TRUE(world.said("bkl-app: migrate applied 2 notes"));
  EXPECT_FALSE(transfer_drain::drain_transfer_ext(*a, ExtEvent::NewNote{}));
}

TEST_F(TransferDrain, ASecondDialogWhileOneIsOpenIsDropped) {
  auto a = make();
  a->chrome.vault_pick_busy->store(true);
  EXPECT_TRUE(transfer_drain::drain_transfer_ext(*a, ExtEvent::Export{}));
  EXPECT_TRUE(world.said("bkl-app: transfer dialog already in flight, click dropped"));
  EXPECT_EQ(toast(*a), "");
  EXPECT_TRUE(a->chrome.vault_pick_busy->load());
}

}  // namespace
}  // namespace bkl_app
