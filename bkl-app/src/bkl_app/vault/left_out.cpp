#include "bkl_app/vault/left_out.hpp"

#include <fmt/core.h>

#include <cctype>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_app::left_out {

namespace fs = std::filesystem;

namespace {

// A toast names this many paths; the log has every one.
constexpr size_t TOAST_PATHS = 4;

std::string key_of(const bkl_core::vault::ScanProblem& p) { return fmt::format("{}:{}", int(p.kind), p.rel_path); }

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
