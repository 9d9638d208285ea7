#include "transfer_view.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <pthread.h>
#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "bkl_core/diag_log.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/main_inbox.hpp"
#include "bkl_core/transfer.hpp"
#include "bkl_core/utf8.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_ui::transfer_view {

namespace fs = std::filesystem;
using ext::ExtEvent;

namespace {

// What a failed transfer says: what it was doing, on which path, and why. The toast says why in
// the system's words where the system refused, else in the catalogue's words for the program's
// own reason; the line on standard error and in the log says it all, with the system's number.
struct Failure {
  ExtEvent::TransferFailed told{};
  std::string logged{};
};

// The error text an export into the notes folder is refused with.
constexpr std::string_view INSIDE_VAULT = "the archive cannot be written inside the notes folder";

std::string too_large_text() { return fmt::format("file larger than {} MiB", MIGRATE_MAX_BYTES >> 20); }

// The catalogue key of the program's own reason for a failure, by the text it was given with; a
// reason without words of its own sends the user to the log.
std::string own_reason_key(const bkl_core::Error& e) {
  const std::pair<std::string, std::string_view> reasons[] = {
      {std::string(INSIDE_VAULT), "transfer-why-inside"},
      {std::string(bkl_core::transfer::OVERLAPS_VAULT), "transfer-why-overlaps"},
      {too_large_text(), "transfer-why-too-large"},
      {std::string(bkl_core::utf8::NOT_UTF8), "transfer-why-not-text"},
  };
  for (const auto& [text, key] : reasons) {
    if (e.text == text) return std::string(key);
  }
  return "transfer-why-unknown";
}

Failure failed_on(std::string_view doing_key, std::string_view doing, const fs::path& path, const bkl_core::Error& e) {
  ExtEvent::TransferFailed told{std::string(doing_key), path.string()};
  if (e.os_code != 0) {
    told.os_words = e.text;
    told.os_code = e.os_code;
    const auto at = told.os_words.rfind(" (os error ");
    if (at != std::string::npos && told.os_words.ends_with(")")) told.os_words.resize(at);
  } else {
    told.why = own_reason_key(e);
  }
  return {std::move(told), fmt::format("{} {}: {}", doing, path.string(), e.text)};
}

// The catalogue key of what went wrong with the first file an import left out.
std::string import_file_key(const bkl_core::transfer::ImportCounts& c) {
  if (c.first_step == bkl_core::transfer::FileStep::Write) return "import-file-unwritable";
  if (c.first_error.os_code == 0 && c.first_error.text == bkl_core::utf8::NOT_UTF8) return "import-file-not-text";
  return "import-file-unreadable";
}

// Says the failure on standard error and in the log, and as the toast.
void tell_failed(ext::ExtQueue& queue, const std::function<void(const std::string&)>& report, std::string_view what,
                 const Failure& f) {
  report(fmt::format("bkl-ui: {} failed: {}", what, f.logged));
  queue.push(f.told);
}

void default_report(const std::string& line) {
  bkl_core::trace::write_err(line + "\n");
  bkl_core::diag_log::diag_write("error", line);
}

// Whether p lies in the folder (both made absolute, links resolved as far as they exist).
bool inside(const fs::path& folder, const fs::path& p) {
  std::error_code ec;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  fs::path q = fs::weakly_canonical(p, ec);
  if (ec) return false;
  auto fi = f.begin(), qi = q.begin();
  for (; fi != f.end(); ++fi, ++qi) {
    if (fi->empty()) continue;
    if (qi == q.end() || *fi != *qi) return false;
  }
  return true;
}

// Writes the archive beside `out`, so a stopped export never leaves a partial archive under the
// name it is given; the part file and the number of notes exported (the archive holds their
// images too).
bkl_core::Result<std::pair<fs::path, uint64_t>> export_part(const fs::path& vault, const fs::path& out) {
  if (inside(vault, out)) return bkl_core::fail(std::string(INSIDE_VAULT));
  fs::path part = out;
  part += ".part";
  auto n = bkl_core::transfer::export_vault_zip_counted(vault, part);
  if (!n) {
    std::error_code ec;
    fs::remove(part, ec);
    return std::unexpected(n.error());
  }
  return std::pair{part, n->notes};
}

// Exports to the file the user chose, over the one there (the chooser asked about it).
bkl_core::Result<uint64_t> export_to(const fs::path& vault, const fs::path& out) {
  auto [part, notes] = BKL_TRY(export_part(vault, out));
  std::error_code ec;
  fs::rename(part, out, ec);
  if (ec) {
    // The removal has an error code of its own: the failure told is the rename's.
    std::error_code removed;
    fs::remove(part, removed);
    return std::unexpected(bkl_core::Error::io(ec.value()));
  }
  return notes;
}

// Exports into `folder` under `name` or its first free numbered name, never over a file, not
// even one that appears meanwhile; the path used and the number of notes exported.
bkl_core::Result<std::pair<fs::path, uint64_t>> export_to_free_name(const fs::path& vault, const fs::path& folder,
                                                                    const std::string& name) {
  auto [part, notes] = BKL_TRY(export_part(vault, folder / name));
  auto out = bkl_core::fsutil::move_to_free_name(part, folder, name);
  if (!out) {
    std::error_code removed;
    fs::remove(part, removed);
    return std::unexpected(out.error());
  }
  return std::pair{*out, notes};
}

bkl_core::Result<std::string> read_migration(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(bkl_core::Error::io(ec.value()));
  if (size > MIGRATE_MAX_BYTES) {
    return bkl_core::fail(too_large_text());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(bkl_core::Error::io(errno ? errno : EIO));
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (!bkl_core::utf8::is_valid(text)) return bkl_core::fail(std::string(bkl_core::utf8::NOT_UTF8));
  return text;
}

// With no chooser to ask where, the export still happens: into the user's documents folder under
// its dated name, never over a file already there; the toast names the file.
void export_without_chooser(const fs::path& vault, ext::ExtQueue& queue, const Worker& w,
                            const std::function<void(const std::string&)>& report, const std::string& name) {
  fs::path folder = w.documents_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto done = export_to_free_name(vault, folder, name);
  if (!done) {
    tell_failed(queue, report, "vault export", failed_on("transfer-exporting", "exporting to", folder / name, done.error()));
    return;
  }
  const auto& [out, n] = *done;
  report(fmt::format("bkl-ui: no file chooser could be opened; exported {} notes to {}", n, out.string()));
  queue.push(ExtEvent::ExportDone{n, out.string()});
}

void work(Kind kind, const fs::path& vault, ext::ExtQueue& queue, const Worker& w) {
  auto report = w.report_error ? w.report_error : default_report;
  dialog::DialogRequest req;
  req.title = w.title;
  switch (kind) {
    case Kind::Export:
      req.kind = dialog::DialogKind::SaveFile;
      req.file_name = default_export_name(w.local_now);
      break;
    case Kind::Import: req.kind = dialog::DialogKind::PickFolder; break;
    case Kind::Migrate:
      req.kind = dialog::DialogKind::OpenFile;
      req.filter_name = "Text & CSV";
      req.extensions = {"txt", "csv"};
      break;
  }
  auto chosen = w.show_dialog(req);
  const char* what = kind == Kind::Export ? "vault export" : kind == Kind::Import ? "vault import" : "migration file read";
  if (!chosen && dialog::no_dialog_program(chosen.error())) {
    if (kind == Kind::Export) {
      export_without_chooser(vault, queue, w, report, req.file_name);
      return;
    }
    // Nothing to read from without the user's choice: the toast says what to install.
    report(fmt::format("bkl-ui: {} needs a file chooser: no desktop portal answered and neither zenity nor kdialog "
                       "is installed",
                       what));
    queue.push(ExtEvent::TransferFailed{.no_chooser = true});
    return;
  }
  if (!chosen) {
    report(fmt::format("bkl-ui: {} failed: {}", what, chosen.error().text));
    queue.push(ExtEvent::TransferFailed{});
    return;
  }
  if (!*chosen) return;  // cancelled: no event, no toast
  fs::path path = **chosen;
  switch (kind) {
    case Kind::Export: {
      auto n = export_to(vault, path);
      if (!n) {
        tell_failed(queue, report, "vault export", failed_on("transfer-exporting", "exporting to", path, n.error()));
        return;
      }
      queue.push(ExtEvent::ExportDone{*n, {}});
      return;
    }
    case Kind::Import: {
      auto c = bkl_core::transfer::import_md_files(vault, path);
      if (!c) {
        tell_failed(queue, report, "vault import", failed_on("transfer-importing", "importing from", path, c.error()));
        return;
      }
      if (c->failed > 0) {
        report(fmt::format("bkl-ui: vault import left out {} files; first: {}: {}", c->failed, c->first_failed,
                           c->first_error.text));
      }
      queue.push(ExtEvent::ImportDone{c->imported, c->images, c->skipped, c->failed, c->first_failed,
                                      c->failed > 0 ? import_file_key(*c) : std::string(), c->first_error});
      return;
    }
    case Kind::Migrate: {
      auto text = read_migration(path);
      if (!text) {
        tell_failed(queue, report, "migration file read", failed_on("transfer-reading", "reading", path, text.error()));
        return;
      }
      // Only a lower-case extension marks CSV.
      bool csv = path.extension() == ".csv";
      auto texts = bkl_core::transfer::parse_migration_text(*text, csv);
      uint64_t cut = 0;
      if (texts.size() > MIGRATE_MAX_ITEMS) {
        cut = texts.size() - MIGRATE_MAX_ITEMS;
        texts.resize(MIGRATE_MAX_ITEMS);
      }
      queue.push(ExtEvent::MigrateLoaded{std::move(texts), cut});
      return;
    }
  }
}

}  // namespace

fs::path documents_dir_for(const char* home, const char* config_home) {
  fs::path h = home && *home ? fs::path(home) : fs::path("/");
  fs::path config = config_home && *config_home ? fs::path(config_home) : h / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // XDG_DOCUMENTS_DIR="$HOME/Documents": a quoted path, absolute or below $HOME.
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    size_t start = at + key.size();
    size_t end = line.find('"', start);
    if (end == std::string::npos) continue;
    std::string value = line.substr(start, end - start);
    fs::path dir;
    if (value.starts_with("$HOME")) {
      std::string rest = value.substr(5);
      if (!rest.empty() && rest[0] != '/') continue;
      dir = h / fs::path(rest).relative_path();
    } else if (value.starts_with("/")) {
      dir = value;
    } else {
      continue;
    }
    // A documents folder set to the home folder itself means the desktop has none.
    if (dir.lexically_normal() == h.lexically_normal() || (dir / "").lexically_normal() == (h / "").lexically_normal()) {
      break;
    }
    return dir.lexically_normal();
  }
  return h / "Documents";
}

fs::path user_documents_dir() { return documents_dir_for(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME")); }

std::string default_export_name(const bkl_core::clock::Clock& local_now) {
  auto c = local_now().civil();
  return fmt::format("Brisklet-{:04}{:02}{:02}-{:02}{:02}{:02}.zip", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

void run(Kind kind, const fs::path& vault, ext::ExtQueue& queue, std::atomic<bool>& busy, const Worker& worker) {
  work(kind, vault, queue, worker);
  // The frame sees the flag down at once, not at its next timer.
  bkl_core::main_inbox::hand_over([&] { busy.store(false); });
}

void request(Kind kind, fs::path vault, ext::SharedExtQueue queue, state::SharedFlag busy, Worker worker) {
  try {
    std::thread([=] {
      pthread_setname_np(pthread_self(), "bkl-transfer");
      run(kind, vault, *queue, *busy, worker);
    }).detach();
  } catch (const std::system_error&) {
    (worker.report_error ? worker.report_error : default_report)("bkl-ui: transfer thread spawn failed");
    busy->store(false);
    queue->push(ExtEvent::TransferFailed{});
  }
}

size_t migrate_apply(const std::vector<std::string>& texts, state::Cell<state::BoardState>& board) {
  return board.with([&](state::BoardState& b) {
    size_t n = 0;
    for (const auto& t : texts) n += b.create_note_on("", t).has_value();
    return n;
  });
}

}  // namespace bkl_ui::transfer_view
