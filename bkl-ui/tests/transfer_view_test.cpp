#include <gtest/gtest.h>

#include <fstream>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "bkl_core/clock.hpp"
#include "bkl_test/no_noreplace.hpp"
#include "bkl_test/temp_dir.hpp"
#include "bkl_ui/transfer/transfer_view.hpp"

namespace tv = bkl_ui::transfer_view;
namespace dlg = bkl_ui::dialog;
namespace fs = std::filesystem;
using bkl_ui::ext::ExtEvent;

namespace {

struct Transfer : ::testing::Test {
  bkl_test::TempDir dir;
  fs::path vault = dir.path / "vault";
  bkl_ui::ext::ExtQueue queue;
  std::atomic<bool> busy{true};
  std::vector<dlg::DialogRequest> asked;
  std::vector<std::string> errors;

  void SetUp() override {
    fs::create_directories(vault);
    std::ofstream(vault / "a.md") << "---\nid: aaa001\n---\nHello\n";
  }
  // Runs one transfer whose dialog gives `choice` (none: cancelled).
  std::vector<ExtEvent> go(tv::Kind kind, dlg::DialogResult choice) {
    tv::Worker w;
    w.show_dialog = [&, choice](const dlg::DialogRequest& r) {
      asked.push_back(r);
      return choice;
    };
    w.local_now = bkl_core::clock::ManualClock::at_unix(1'797'156'000).as_clock();  // 2026-12-13 10:00:00 UTC
    w.report_error = [&](const std::string& l) { errors.push_back(l); };
    busy = true;
    tv::run(kind, vault, queue, busy, w);
    EXPECT_FALSE(busy.load());
    return queue.drain();
  }
  static dlg::DialogResult chose(const fs::path& p) { return std::optional<std::string>(p.string()); }
  static dlg::DialogResult cancelled() { return std::optional<std::string>{}; }
  // One failure event, with a chooser.
  static bool failed(const std::vector<ExtEvent>& ev) {
    return ev.size() == 1 && ev[0].get_if<ExtEvent::TransferFailed>() &&
           !ev[0].get_if<ExtEvent::TransferFailed>()->no_chooser;
  }
};

TEST_F(Transfer, CancelledDialogsGiveNoEventAndClearTheFlag) {
  for (auto k : {tv::Kind::Export, tv::Kind::Import, tv::Kind::Migrate}) EXPECT_TRUE(go(k, cancelled()).empty());
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kind, dlg::DialogKind::SaveFile);
  EXPECT_EQ(asked[1].kind, dlg::DialogKind::PickFolder);
  EXPECT_EQ(asked[2].filter_name, "Text & CSV");
  EXPECT_EQ(asked[2].extensions, (std::vector<std::string>{"txt", "csv"}));
}

TEST_F(Transfer, ExportWritesThroughAPartFileAndRefusesTheVault) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  fs::path out = dir.path / "out.zip";
  // Its image goes into the archive too, but the toast counts notes.
  fs::create_directories(vault / "assets");
  std::ofstream(vault / "assets" / "p.png") << "png";
  EXPECT_EQ(go(tv::Kind::Export, chose(out)), (std::vector<ExtEvent>{ExtEvent::ExportDone{1, {}}}));
  EXPECT_EQ(asked.back().file_name, "Brisklet-20261213-100000.zip");
  EXPECT_TRUE(fs::is_regular_file(out));
  EXPECT_FALSE(fs::exists(dir.path / "out.zip.part"));

  // Inside the vault: refused, nothing written there.
  EXPECT_TRUE(failed(go(tv::Kind::Export, chose(vault / "x.zip"))));
  EXPECT_FALSE(fs::exists(vault / "x.zip"));
  EXPECT_FALSE(fs::exists(vault / "x.zip.part"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("bkl-ui: vault export failed: ")) << errors[0];

  // A folder where the archive should go: the export fails and leaves no part file behind.
  fs::create_directories(dir.path / "taken.zip");
  EXPECT_TRUE(failed(go(tv::Kind::Export, chose(dir.path / "taken.zip"))));
  EXPECT_FALSE(fs::exists(dir.path / "taken.zip.part"));
  // A dialog that could not run is a failure too.
  EXPECT_TRUE(failed(go(tv::Kind::Export, bkl_core::fail("no dialog"))));
}

TEST_F(Transfer, ImportCountsAndRefusesTheVaultItself) {
  fs::path src = dir.path / "src";
  fs::create_directories(src);
  std::ofstream(src / "n1.md") << "---\nid: imp001\n---\nOne\n";
  std::ofstream(src / "n2.md") << "---\nid: imp002\n---\nTwo\n";
  EXPECT_EQ(go(tv::Kind::Import, chose(src)), (std::vector<ExtEvent>{ExtEvent::ImportDone{2, 0, 0}}));
  EXPECT_TRUE(failed(go(tv::Kind::Import, chose(vault))));
  EXPECT_TRUE(errors.back().starts_with("bkl-ui: vault import failed: ")) << errors.back();
}

// A transfer that fails says what it was doing, on which file or folder, and why, in words: the
// toast is all the user gets (the log holds no more).
TEST_F(Transfer, AFailureSaysWhatFailedOnWhichPath) {
  const fs::path gone = dir.path / "gone";
  const fs::path taken = dir.path / "taken.zip";
  fs::create_directories(taken);
  struct Case {
    tv::Kind kind;
    fs::path chosen;
    std::string doing, logged, os_words;
    int os_code{ENOENT};
  };
  const std::string gone_words = "No such file or directory";
  const std::vector<Case> cases{
      {tv::Kind::Import, gone, "transfer-importing", "importing from", gone_words},
      {tv::Kind::Migrate, gone / "notes.txt", "transfer-reading", "reading", gone_words},
      {tv::Kind::Export, gone / "Brisklet.zip", "transfer-exporting", "exporting to", gone_words},
      // The archive is written, then its rename onto a folder fails: the rename's reason, not
      // the cleanup's.
      {tv::Kind::Export, taken, "transfer-exporting", "exporting to", "Is a directory", EISDIR},
  };
  // The line on standard error and in the log says the same, with the system's number.
  for (const auto& c : cases) {
    errors.clear();
    const auto ev = go(c.kind, chose(c.chosen));
    ASSERT_TRUE(failed(ev)) << c.chosen;
    EXPECT_EQ(*ev[0].get_if<ExtEvent::TransferFailed>(),
              (ExtEvent::TransferFailed{c.doing, c.chosen.string(), c.os_words, false, "", c.os_code}));
    ASSERT_EQ(errors.size(), 1u);
    const std::string reason = fmt::format("{} {}: {}", c.logged, c.chosen.string(), c.os_words);
    EXPECT_TRUE(errors[0].ends_with(": " + reason + fmt::format(" (os error {})", c.os_code))) << errors[0];
  }
}

TEST_F(Transfer, MigrationReadsTextAndCsvAndFailsOnBadFiles) {
  std::ofstream(dir.path / "notes.txt") << "first\n\nsecond\n";
  std::ofstream(dir.path / "data.csv") << "title,text\nA,long cell one\nB,long cell two\n";
  std::ofstream(dir.path / "DATA.CSV") << "title,text\nA,long cell one\n";
  std::ofstream(dir.path / "bad.txt") << "ok \xff\xfe";
  auto texts = [](const std::vector<ExtEvent>& ev) {
    EXPECT_EQ(ev.size(), 1u);
    const auto* m = ev.empty() ? nullptr : ev[0].get_if<ExtEvent::MigrateLoaded>();
    return m ? m->texts : std::vector<std::string>{"<none>"};
  };
  EXPECT_EQ(texts(go(tv::Kind::Migrate, chose(dir.path / "notes.txt"))), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(texts(go(tv::Kind::Migrate, chose(dir.path / "data.csv"))),
            (std::vector<std::string>{"long cell one", "long cell two"}));
  // Upper-case ".CSV" is read as paragraphs of plain text.
  EXPECT_EQ(texts(go(tv::Kind::Migrate, chose(dir.path / "DATA.CSV"))),
            (std::vector<std::string>{"title,text\nA,long cell one"}));
  EXPECT_TRUE(failed(go(tv::Kind::Migrate, chose(dir.path / "bad.txt"))));
  EXPECT_TRUE(errors.back().starts_with("bkl-ui: migration file read failed: ")) << errors.back();
}

TEST_F(Transfer, MigrationIsBoundedInSizeAndItems) {
  {
    std::ofstream big(dir.path / "big.txt");
    std::string line(1024, 'x');
    for (int i = 0; i < 11 * 1024; ++i) big << line << "\n";
  }
  EXPECT_TRUE(failed(go(tv::Kind::Migrate, chose(dir.path / "big.txt"))));
  {
    std::ofstream many(dir.path / "many.txt");
    for (size_t i = 0; i < tv::MIGRATE_MAX_ITEMS + 5; ++i) many << "item " << i << "\n\n";
  }
  auto ev = go(tv::Kind::Migrate, chose(dir.path / "many.txt"));
  ASSERT_EQ(ev.size(), 1u);
  const auto* m = ev[0].get_if<ExtEvent::MigrateLoaded>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->texts.size(), tv::MIGRATE_MAX_ITEMS);
  EXPECT_EQ(m->cut, 5u);
}

TEST_F(Transfer, MigrateApplySkipsAFailedCreation) {
  auto board = bkl_ui::state::make_shared_cell<bkl_ui::state::BoardState>(bkl_ui::state::BoardState::create(vault));
  ASSERT_TRUE(board->with([](auto& b) { return b.reload(); }));
  int calls = 0;
  board->with([&](auto& b) {
    b.id_source = [&] {
      ++calls;
      // While the second note is made, a file stands where the vault folder was.
      if (calls == 2) {
        fs::rename(vault, dir.path / "away");
        std::ofstream(vault) << "x";
      } else if (calls == 3) {
        fs::remove(vault);
        fs::rename(dir.path / "away", vault);
      }
      return "mig00" + std::to_string(calls);
    };
  });
  EXPECT_EQ(tv::migrate_apply({"first", "second", "third"}, *board), 2u);
}

// No chooser on the desktop: the export still happens, into the documents folder under its dated
// name and never over an earlier archive; an import cannot, and says that no chooser opened.
TEST_F(Transfer, WithoutAChooserTheExportGoesToTheDocumentsFolder) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  fs::path docs = dir.path / "home" / "Papers";
  auto go_without = [&](tv::Kind kind) {
    tv::Worker w;
    w.show_dialog = [](const dlg::DialogRequest&) -> dlg::DialogResult { return bkl_core::fail(dlg::NO_DIALOG_PROGRAM); };
    w.local_now = bkl_core::clock::ManualClock::at_unix(1'797'156'000).as_clock();
    w.report_error = [&](const std::string& l) { errors.push_back(l); };
    w.documents_dir = [&] { return docs; };
    tv::run(kind, vault, queue, busy, w);
    return queue.drain();
  };
  auto first = go_without(tv::Kind::Export);
  EXPECT_EQ(first, (std::vector<ExtEvent>{ExtEvent::ExportDone{1, (docs / "Brisklet-20261213-100000.zip").string()}}));
  auto second = go_without(tv::Kind::Export);
  EXPECT_EQ(second,
            (std::vector<ExtEvent>{ExtEvent::ExportDone{1, (docs / "Brisklet-20261213-100000-2.zip").string()}}));
  EXPECT_TRUE(fs::file_size(docs / "Brisklet-20261213-100000.zip") > 0);
  EXPECT_TRUE(fs::file_size(docs / "Brisklet-20261213-100000-2.zip") > 0);
  for (auto k : {tv::Kind::Import, tv::Kind::Migrate}) {
    auto ev = go_without(k);
    ASSERT_EQ(ev.size(), 1u);
    const auto* f = ev[0].get_if<ExtEvent::TransferFailed>();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->no_chooser);
  }
  // On a file system without the rename that refuses to replace, the archive is placed all the
  // same, and still beside the earlier ones.
  auto third = bkl_test::run_without_noreplace_rename([&] {
    auto ev = go_without(tv::Kind::Export);
    const auto* done = ev.size() == 1 ? ev[0].get_if<ExtEvent::ExportDone>() : nullptr;
    return done ? done->fallback_path : fmt::format("{} events; {}", ev.size(), fmt::join(errors, "; "));
  });
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, (docs / "Brisklet-20261213-100000-3.zip").string());
  EXPECT_TRUE(fs::file_size(docs / "Brisklet-20261213-100000-3.zip") > 0);
  EXPECT_TRUE(fs::file_size(docs / "Brisklet-20261213-100000.zip") > 0);
  // A documents folder that cannot be made (a file stands there) fails the export with its reason.
  docs = dir.path / "home" / "file";
  std::ofstream(docs) << "x";
  auto failed = go_without(tv::Kind::Export);
  ASSERT_EQ(failed.size(), 1u);
  ASSERT_TRUE(failed[0].get_if<ExtEvent::TransferFailed>());
  EXPECT_FALSE(failed[0].get_if<ExtEvent::TransferFailed>()->doing.empty());
  EXPECT_FALSE(failed[0].get_if<ExtEvent::TransferFailed>()->no_chooser);
}

TEST(DocumentsDir, ReadsTheUserDirsFileElseDocuments) {
  struct Case {
    const char* file;  // user-dirs.dirs, none when null
    const char* want;  // below home unless absolute
  };
  const Case cases[] = {
      {nullptr, "Documents"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "Dokumente"},
      {"# written by xdg-user-dirs-update\n  XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs/"},
      // The home folder itself means "no documents folder"; a value of another form is not ours to read.
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "Documents"},
      {"XDG_DOCUMENTS_DIR=relative\n", "Documents"},
  };
  for (const auto& c : cases) {
    bkl_test::TempDir dir;
    fs::path home = dir.path / "home", config = dir.path / "cfg";
    fs::create_directories(config);
    if (c.file) std::ofstream(config / "user-dirs.dirs") << c.file;
    fs::path want = c.want[0] == '/' ? fs::path(c.want).lexically_normal() : home / c.want;
    EXPECT_EQ(tv::documents_dir_for(home.c_str(), config.c_str()), want) << (c.file ? c.file : "(none)");
  }
  // Without XDG_CONFIG_HOME the file is read from ~/.config.
  bkl_test::TempDir dir;
  fs::create_directories(dir.path / ".config");
  std::ofstream(dir.path / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  EXPECT_EQ(tv::documents_dir_for(dir.path.c_str(), nullptr), dir.path / "Docs");
}

TEST(Dialog, ArgumentsPerProgramAndPathLookup) {
  dlg::DialogRequest save{dlg::DialogKind::SaveFile, "", "Brisklet-1.zip", "", {}};
  EXPECT_EQ(dlg::dialog_argv("/usr/bin/zenity", save),
            (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--save", "--confirm-overwrite",
                                      "--filename=Brisklet-1.zip"}));
  dlg::DialogRequest open{dlg::DialogKind::OpenFile, "", "", "Text & CSV", {"txt", "csv"}};
  EXPECT_EQ(dlg::dialog_argv("zenity", open),
            (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=Text & CSV | *.txt *.csv"}));
  EXPECT_EQ(dlg::dialog_argv("/usr/bin/kdialog", open),
            (std::vector<std::string>{"/usr/bin/kdialog", "--getopenfilename", ".", "*.txt *.csv|Text & CSV"}));
  EXPECT_EQ(dlg::dialog_argv("kdialog", dlg::DialogRequest{}),
            (std::vector<std::string>{"kdialog", "--getexistingdirectory", "."}));

  bkl_test::TempDir dir;
  fs::create_directories(dir.path / "a");
  fs::create_directories(dir.path / "b");
  std::ofstream(dir.path / "b" / "zenity") << "#!/bin/sh\n";
  fs::permissions(dir.path / "b" / "zenity", fs::perms::owner_all);
  std::string path = (dir.path / "a").string() + ":" + (dir.path / "b").string();
  EXPECT_EQ(dlg::find_program("zenity", path.c_str()), (dir.path / "b" / "zenity").string());
  EXPECT_EQ(dlg::find_program("kdialog", path.c_str()), std::nullopt);
}

TEST(Dialog, ChildOutputAndStatusArePassedAsData) {
  bkl_test::TempDir dir;
  fs::path fake = dir.path / "fake-dialog";
  // Prints its arguments, one a line: a shell would have split or expanded them.
  std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done\nexit 0\n";
  fs::permissions(fake, fs::perms::owner_all);
  auto r = dlg::run_capture({fake.string(), "a b", "$HOME", "; rm -rf x"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->out, "a b\n$HOME\n; rm -rf x\n");
  // The stand-in dialog: status 0 with a path is a choice, status 1 a cancel, others a failure.
  fs::path stand_in = dir.path / "stand-in";
  auto script = [&](const std::string& body) {
    std::ofstream(stand_in) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(stand_in, fs::perms::owner_all);
  };
  ::setenv("BKL_DIALOG_CMD", stand_in.c_str(), 1);
  script("echo '/tmp/my picked'");
  auto shown = dlg::show(dlg::DialogRequest{});
  ASSERT_TRUE(shown && *shown);
  EXPECT_EQ(**shown, "/tmp/my picked");
  script("exit 1");
  shown = dlg::show(dlg::DialogRequest{});
  ASSERT_TRUE(shown);
  EXPECT_FALSE(*shown);
  script("exit 5");
  EXPECT_FALSE(dlg::show(dlg::DialogRequest{}));
  ::unsetenv("BKL_DIALOG_CMD");
}

}  // namespace
