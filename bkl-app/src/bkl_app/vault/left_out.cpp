#include "bkl_app/vault/left_out.hpp"

#include <fmt/core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_app::left_out {

namespace fs = std::filesystem;

namespace {

// A toast names this many paths; the log has every one.
constexpr size_t TOAST_PATHS = 4;

std::string key_of(const bkl_core::vault::ScanProblem& p) { return fmt::format("{}:{}", int(p.kind), p.rel_path); }

// The kept files the next start names on the board, one path a line.
fs::path untold_list(const fs::path& config_root) { return config_root / "kept" / ".untold"; }

// Only a file name's plain characters reach the kept file's name.
std::string plain_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') out += c;
  }
  return out.empty() ? std::string("note") : out;
}

// Writes the text to "<stem>.md" in the folder, or "<stem>.1.md", ".2", ... when that name is
// taken: the name is reserved by the create itself, so no other file is ever written over.
bkl_core::Result<fs::path> write_new_file(const fs::path& dir, const std::string& stem, std::string_view text) {
  BKL_TRYV(bkl_core::fsutil::create_dir_all(dir));
  for (unsigned n = 0;; ++n) {
    const fs::path path = dir / (n == 0 ? stem + ".md" : fmt::format("{}.{}.md", stem, n));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && n < 1000) continue;
      return std::unexpected(bkl_core::Error::io(errno));
    }
    auto st = bkl_core::fsutil::write_all(fd, text);
    if (st && ::fsync(fd) != 0) st = std::unexpected(bkl_core::Error::io(errno));
    ::close(fd);
    if (!st) {
      ::unlink(path.c_str());
      return std::unexpected(st.error());
    }
    return path;
  }
}

}  // namespace

void report_scan_problems(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                          const bkl_ui::i18n::I18n& i18n) {
  // A hidden folder that is a link is never written through: the layout, the archive of
  // conflicts and the other bookkeeping go without it, and the user is told once which it is.
  if (auto linked = bkl_core::vault::linked_hidden_dir(vault.root);
      linked && vault.scan_reported.insert("link:" + *linked).second) {
    const std::string path = (vault.root / *linked).string();
    ports.report(fmt::format("bkl-app: \"{}\" is a symbolic link; nothing is written through it", path), "error");
    app::board_err_toast(board, ports, i18n.tr("hidden-folder-linked", {{"path", path}}));
  }
  auto problems = vault.board->with([](app::BoardState& b) { return b.scan_problems; });
  std::string shown;
  size_t fresh = 0;
  for (const auto& p : problems) {
    if (!vault.scan_reported.insert(key_of(p)).second) continue;
    ports.report(fmt::format("bkl-app: left out of the board (cannot read): \"{}\": {}",
                             (vault.root / p.rel_path).string(), p.reason),
                 "error");
    if (fresh < TOAST_PATHS) shown += fmt::format("{}{} ({})", shown.empty() ? "" : ", ", p.rel_path, p.reason);
    ++fresh;
  }
  if (fresh == 0) return;
  if (fresh > TOAST_PATHS) shown += fmt::format(" +{}", fresh - TOAST_PATHS);
  app::board_err_toast(board, ports, i18n.tr("vault-left-out", bkl_ui::i18n::path_reason_args(shown, "")));
}

fs::path kept_text_path(const fs::path& config_root, std::string_view id) {
  // The id may come from a file: only its name characters reach the file name.
  std::string name;
  for (char c : id) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') name += c;
  }
  if (name.empty()) name = "note";
  return config_root / "kept" / (name + ".md");
}

bkl_core::Result<fs::path> keep_text(const fs::path& config_root, std::string_view id, std::string_view markdown) {
  const fs::path path = kept_text_path(config_root, id);
  BKL_TRYV(bkl_core::fsutil::create_dir_all(path.parent_path()));
  BKL_TRYV(bkl_core::vault::atomic_write(path, markdown));
  return path;
}

void keep_unsaved(const app::OpenVault& vault, const Ports& ports, std::string_view occasion,
                  const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  struct Unsaved {
    std::string id, stem, text;
  };
  std::vector<Unsaved> notes = vault.board->with([&](app::BoardState& b) {
    std::vector<Unsaved> out;
    for (const auto& id : ids) {
      const auto* n = b.get(id);
      if (!n) continue;
      auto rel = b.path_of(id);
      out.push_back({id, plain_name(rel ? rel->stem().string() : id), bkl_core::md::to_md(*n)});
    }
    return out;
  });
  const fs::path root = bkl_core::probes::config::root();
  const int64_t now = ports.local_now().unix_secs;
  std::string told;
  for (const auto& u : notes) {
    auto kept = write_new_file(root / "kept", fmt::format("{}-{}", u.stem, now), u.text);
    if (!kept) {
      ports.report(fmt::format("bkl-app: {}: the text of note {} could not be saved nor kept: {}", occasion, u.id,
                               kept.error().text),
                   "error");
      continue;
    }
    ports.report(fmt::format("bkl-app: {}: the text of note {} could not be saved; it is kept in \"{}\"", occasion,
                             u.id, kept->string()),
                 "error");
    told += kept->string() + "\n";
  }
  if (!told.empty()) (void)bkl_core::fsutil::append_bytes(untold_list(root), told);
}

void tell_kept_last_time(const app::BoardHandles& board, const Ports& ports, const bkl_ui::i18n::I18n& i18n) {
  const fs::path list = untold_list(bkl_core::probes::config::root());
  auto text = bkl_core::fsutil::read_bytes(list);
  if (!text || text->empty()) return;
  std::string shown;
  size_t count = 0;
  for (size_t at = 0; at < text->size();) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    const std::string path = text->substr(at, end - at);
    at = end + 1;
    if (path.empty()) continue;
    ports.report(fmt::format("bkl-app: text that could not be saved when the program last ended is kept in \"{}\"",
                             path),
                 "warn");
    if (count < TOAST_PATHS) shown += fmt::format("{}{}", shown.empty() ? "" : ", ", path);
    ++count;
  }
  if (count > TOAST_PATHS) shown += fmt::format(" +{}", count - TOAST_PATHS);
  if (count > 0) {
    app::board_err_toast(board, ports,
                         i18n.tr("unsaved-kept-last-time", bkl_ui::i18n::path_reason_args(shown, "")));
  }
  std::error_code ec;
  fs::remove(list, ec);
}

void keep_orphan_body(app::OpenVault& vault, const app::Stickers& stickers, const app::BoardHandles& board,
                      const Ports& ports, const bkl_ui::i18n::I18n& i18n, const std::string& id,
                      const std::string& markdown) {
  const bool ephemeral = stickers.ephemerals->with([&](auto& m) { return m.contains(id); });
  if (ephemeral) return;
  auto kept = keep_text(bkl_core::probes::config::root(), id, markdown);
  const bool first = vault.kept_told.insert(id).second;
  if (!kept) {
    ports.report(
        fmt::format("bkl-app: text of note {} is not on the board and could not be kept: {}", id, kept.error().text),
        "error");
    app::board_err_toast(board, ports, fmt::format("{} {}", i18n.tr("error-save"), kept.error().text));
    vault.kept_told.erase(id);
    return;
  }
  ports.report(fmt::format("bkl-app: note {} is not on the board; its text was kept in \"{}\"", id, kept->string()),
               "error");
  if (first)
    app::board_err_toast(board, ports, i18n.tr("text-kept", bkl_ui::i18n::path_reason_args(kept->string(), "")));
}

}  // namespace bkl_app::left_out
