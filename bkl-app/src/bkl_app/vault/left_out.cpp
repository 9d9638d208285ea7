#include "bkl_app/vault/left_out.hpp"

#include <fmt/core.h>

#include <set>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_core/kept.hpp"
#include "bkl_core/md.hpp"
#include "bkl_core/vault.hpp"

namespace bkl_app::left_out {

namespace fs = std::filesystem;

namespace {

// A toast names this many paths; the log has every one.
constexpr size_t TOAST_PATHS = 4;

std::string key_of(const bkl_core::vault::ScanProblem& p) { return fmt::format("{}:{}", int(p.kind), p.rel_path); }

// A left-out file as the toast names it: its path and why, in the system's words where the system
// refused, else in the catalogue's.
std::string left_out_words(const bkl_ui::i18n::I18n& i18n, const bkl_core::vault::ScanProblem& p) {
  using Kind = bkl_core::vault::ScanProblem::Kind;
  const std::string why = p.kind == Kind::NotText       ? i18n.tr("left-out-not-text")
                          : p.kind == Kind::NameNotText ? i18n.tr("left-out-name-not-text")
                                                        : bkl_ui::i18n::os_words(i18n, p.reason);
  // One placeable of the toast's message holds them all: the marks go around that one.
  return bkl_ui::i18n::strip_bidi_isolate(i18n.tr("failure-os-words", {{"what", p.rel_path}, {"os", why}}));
}

// The note as the user knows it: its title, else its file's name, else its id.
std::string title_of(const bkl_ui::state::BoardState& b, const std::string& id) {
  if (const auto* n = b.get(id); n && !n->title.empty()) return n->title;
  if (auto rel = b.path_of(id)) return rel->stem().string();
  return id;
}

// Where a kept text went, for the line that says so. The archive of a vault another instance
// holds was never tried: nothing is written there while it is held.
std::string place_words(bkl_core::kept::Place place, bool vault_held) {
  switch (place) {
    case bkl_core::kept::Place::Kept: return "";
    case bkl_core::kept::Place::Archive: return " (the kept folder refused it; it went to the vault's conflicts archive)";
    case bkl_core::kept::Place::OwnDir:
      return vault_held ? " (the kept folder refused it; nothing is written into the vault while another instance "
                          "holds it)"
                        : " (the kept folder and the vault's archive refused it)";
  }
  return "";
}

// Keeps one note's text; without a keeper (a vault opened for a test) in a new file each time.
bkl_core::Result<unsaved_keeper::Kept> keep_one(unsaved_keeper::UnsavedKeeper* keeper, const fs::path& vault,
                                                const std::string& id, std::string_view title, std::string_view bytes,
                                                int64_t now) {
  if (keeper) return keeper->keep(id, title, bytes, now);
  auto where = BKL_TRY(bkl_core::kept::keep_text(vault, title, bytes, now));
  (void)bkl_core::kept::tell_next_start({bkl_core::kept::Told::KeptAt, where.path.string(), {}});
  return unsaved_keeper::Kept{std::move(where), true};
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
    if (fresh < TOAST_PATHS) {
      shown += (shown.empty() ? "" : bkl_ui::i18n::strip_bidi_isolate(i18n.tr("list-separator"))) + left_out_words(i18n, p);
    }
    ++fresh;
  }
  if (fresh == 0) return;
  if (fresh > TOAST_PATHS) shown += fmt::format(" +{}", fresh - TOAST_PATHS);
  app::board_toast_beside(board, ports, i18n.tr("vault-left-out", bkl_ui::i18n::path_reason_args(shown, "")));
}

Unsaved keep_unsaved(const app::OpenVault& vault, const Ports& ports, std::string_view occasion,
                     const std::vector<std::string>& ids) {
  Unsaved out;
  if (ids.empty()) return out;
  struct Text {
    std::string id, title, bytes;
  };
  std::vector<Text> notes = vault.board->with([&](app::BoardState& b) {
    std::vector<Text> texts;
    for (const auto& id : ids) {
      if (const auto* n = b.get(id)) texts.push_back({id, title_of(b, id), bkl_core::md::to_md(*n)});
    }
    return texts;
  });
  const int64_t now = ports.local_now().unix_secs;
  // A vault another instance holds is written nothing, kept text included.
  const fs::path archive_in = vault.lock_elsewhere ? fs::path() : vault.root;
  for (const auto& t : notes) {
    // A note kept while it waited has its file of this run written again: one file per note.
    auto end = unsaved_keeper::keep_at_end(vault.keeper.get(), archive_in, t.id, t.title, t.bytes, now);
    if (!end.kept) {
      const std::string earlier =
          end.earlier ? fmt::format(" (an earlier text of it is kept in \"{}\")", end.earlier->string()) : "";
      ports.report(fmt::format("bkl-app: {}: the text of note \"{}\" could not be saved nor kept anywhere; it is "
                               "lost{}: {}",
                               occasion, t.title, earlier, end.error ? end.error->text : ""),
                   "error");
      out.lost.push_back(t.title);
      continue;
    }
    ports.report(fmt::format("bkl-app: {}: the text of note \"{}\" could not be saved; it is kept in \"{}\"{}",
                             occasion, t.title, end.kept->where.path.string(),
                             place_words(end.kept->where.place, vault.lock_elsewhere)),
                 "error");
    ++out.kept;
  }
  return out;
}

namespace {

struct KeptWords {
  std::string_view lost_key, kept_key, when;
};

// The lines told for the board, said on standard error and in the log and as one toast text.
std::string kept_toast(const Ports& ports, const bkl_ui::i18n::I18n& i18n, const KeptWords& words) {
  const auto told = bkl_core::kept::take_told();
  // A file that holds an earlier text of a note is not named as if it held the whole: a newer kept
  // file of the note is, or the note whose newest text was lost names it as its earlier text.
  std::set<std::string> earlier;
  for (const auto& line : told) {
    if (!line.earlier.empty() && line.earlier != line.text) earlier.insert(line.earlier);
  }
  std::string shown, lost;
  size_t count = 0;
  for (const auto& line : told) {
    if (line.what == bkl_core::kept::Told::Lost) {
      const std::string in_earlier =
          line.earlier.empty() ? "" : fmt::format("; an earlier text of it is kept in \"{}\"", line.earlier);
      ports.report(fmt::format("bkl-app: the text of note \"{}\" could not be saved nor kept {}{}", line.text,
                               words.when, in_earlier),
                   "warn");
      lost += fmt::format("{}\"{}\"", lost.empty() ? "" : ", ", line.text);
      if (!line.earlier.empty()) {
        lost += " (" + i18n.tr("unsaved-earlier-kept", bkl_ui::i18n::path_reason_args(line.earlier, "")) + ")";
      }
      continue;
    }
    if (earlier.contains(line.text)) continue;
    ports.report(fmt::format("bkl-app: text that could not be saved {} is kept in \"{}\"", words.when, line.text),
                 "warn");
    if (count < TOAST_PATHS) shown += fmt::format("{}{}", shown.empty() ? "" : ", ", line.text);
    ++count;
  }
  if (count > TOAST_PATHS) shown += fmt::format(" +{}", count - TOAST_PATHS);
  std::string toast;
  if (!lost.empty()) toast = i18n.tr(words.lost_key, {{"title", lost}});
  if (count > 0) {
    toast += (toast.empty() ? "" : "\n") + i18n.tr(words.kept_key, bkl_ui::i18n::path_reason_args(shown, ""));
  }
  return toast;
}

}  // namespace

void tell_kept_last_time(const app::BoardHandles& board, const Ports& ports, const bkl_ui::i18n::I18n& i18n) {
  const std::string toast =
      kept_toast(ports, i18n, {"unsaved-lost-last-time", "unsaved-kept-last-time", "when the program last ended"});
  if (!toast.empty()) app::board_toast_beside(board, ports, toast);
}

void tell_kept_at_switch(const app::BoardHandles& board, const Ports& ports, const bkl_ui::i18n::I18n& i18n) {
  const std::string toast =
      kept_toast(ports, i18n, {"unsaved-lost-switch", "unsaved-kept-switch", "in the notes folder left"});
  if (toast.empty()) return;
  auto now = board.toast->get();
  app::board_err_toast(board, ports, now ? now->first + "\n" + toast : toast);
}

std::string orphan_title(std::string_view id, std::string_view markdown) {
  std::string title = bkl_core::md::parse_md_lenient_flagged(markdown).first.title;
  return title.empty() ? std::string(id) : title;
}

bkl_core::model::Note head_of(const bkl_core::model::Note& note) {
  // Field by field: the body, which may be long, is not copied on every flush of the typing.
  bkl_core::model::Note head;
  head.id = note.id;
  head.title = note.title;
  head.color = note.color;
  head.repeat = note.repeat;
  head.done = note.done;
  head.due = note.due;
  head.stamps = note.stamps;
  head.pinned = note.pinned;
  head.follow_spaces = note.follow_spaces;
  head.crlf = note.crlf;
  return head;
}

OrphanText orphan_text(const unsaved_keeper::UnsavedKeeper* keeper, const std::string& id, std::string_view markdown) {
  if (auto head = keeper ? keeper->shown_head(id) : std::nullopt) {
    head->body = std::string(markdown);
    std::string title = head->title.empty() ? orphan_title(id, markdown) : head->title;
    return {std::move(title), bkl_core::md::to_md(*head)};
  }
  return {orphan_title(id, markdown), std::string(markdown)};
}

bkl_core::Result<fs::path> keep_orphan_text(unsaved_keeper::UnsavedKeeper* keeper, const fs::path& vault,
                                            const std::string& id, const OrphanText& text, int64_t unix_secs) {
  auto kept = BKL_TRY(keep_one(keeper, vault, id, text.title, text.bytes, unix_secs));
  return kept.where.path;
}

void keep_orphan_body(app::OpenVault& vault, const app::Stickers& stickers, const app::BoardHandles& board,
                      const Ports& ports, const bkl_ui::i18n::I18n& i18n, const std::string& id,
                      const std::string& markdown) {
  const bool ephemeral = stickers.ephemerals->with([&](auto& m) { return m.contains(id); });
  if (ephemeral) return;
  const OrphanText text = orphan_text(vault.keeper.get(), id, markdown);
  const std::string& title = text.title;
  auto kept = keep_orphan_text(vault.keeper.get(), vault.root, id, text, ports.local_now().unix_secs);
  const bool first = vault.kept_told.insert(id).second;
  if (!kept) {
    ports.report(fmt::format("bkl-app: text of note \"{}\" is not on the board and could not be kept: {}", title,
                             kept.error().text),
                 "error");
    app::board_err_toast(board, ports, fmt::format("{} {}", i18n.tr("error-save"), bkl_ui::i18n::os_words(i18n, kept.error().text)));
    vault.kept_told.erase(id);
    return;
  }
  ports.report(fmt::format("bkl-app: note \"{}\" is not on the board; its text was kept in \"{}\"", title,
                           kept->string()),
               "error");
  // The user typing when another program removed the file is told that it was removed, and that
  // the sticker stays only while they type in it.
  const char* key = stickers.file_removed.contains(id) ? "note-file-removed" : "text-kept";
  if (first) app::board_err_toast(board, ports, i18n.tr(key, bkl_ui::i18n::path_reason_args(kept->string(), "")));
}

}  // namespace bkl_app::left_out
