#include "md.hpp"

#include <fmt/core.h>

#include "md_header.hpp"
#include "md_yaml.hpp"
#include "unicode.hpp"

namespace bkl_core::md {

namespace {

using datetime::LocalDateTime;

constexpr std::string_view BOM = "\xEF\xBB\xBF";

std::string_view skip_bom(std::string_view t) {
  if (t.starts_with(BOM)) t.remove_prefix(BOM.size());
  return t;
}

// Where the content starts after a closing "\n---" found at `close`.
size_t content_after(std::string_view t, size_t close) {
  size_t cs = close + 4;
  if (t.substr(cs).starts_with("\r\n")) return cs + 2;
  if (t.substr(cs).starts_with("\n")) return cs + 1;
  return cs;
}

struct Detected {
  bool opens{false};
  size_t header_start{0};
  size_t close{std::string_view::npos};  // index of the closing "\n---"
};

Detected detect(std::string_view t) {
  Detected d;
  if (t.starts_with("---\n")) {
    d.opens = true;
    d.header_start = 4;
  } else if (t.starts_with("---\r\n")) {
    d.opens = true;
    d.header_start = 5;
  }
  if (d.opens) d.close = t.find("\n---", d.header_start);
  return d;
}

// The identifier of a damaged header: the first "id:" line with something after it, trimmed
// of white space and then of surrounding double and single quotes.
std::string salvage_id(std::string_view header) {
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t lf = header.find('\n', pos);
    std::string_view line = header.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = unicode::trim_start(line);
    if (line.starts_with("id:")) {
      std::string_view v = unicode::trim(line.substr(3));
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
      while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
      if (!v.empty()) return std::string(v);
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return {};
}

// The reading a date-time is written at: the machine's offset for that instant, unless that
// offset has seconds (zones before 1901), which the written form cannot hold, or puts the
// year outside 0 to 9999, which the reader refuses. Then UTC, and at the very ends of the
// readable range the widest offset that keeps the year readable, so that every value the
// reader accepts is written back as the same instant.
LocalDateTime writable(const LocalDateTime& t) {
  auto fits = [](const LocalDateTime& v) {
    const int64_t year = v.civil().year;
    return v.offset_secs % 60 == 0 && year >= 0 && year <= 9999;
  };
  const LocalDateTime local = t.to_local();
  if (fits(local)) return local;
  constexpr int32_t WIDEST = 23 * 3600 + 59 * 60;
  for (int32_t offset : {0, WIDEST, -WIDEST}) {
    LocalDateTime v{t.unix_secs, t.nanos, offset};
    if (fits(v)) return v;
  }
  return local;
}

void append_time(std::string& out, const char* key, const LocalDateTime& t) {
  out += '\n';
  out += key;
  out += ": ";
  yaml::emit_text(out, writable(t).to_rfc3339());
}

void append_text(std::string& out, const char* key, std::string_view v) {
  out += '\n';
  out += key;
  out += ": ";
  yaml::emit_text(out, v);
}

// Whether the text's first line ends in CR LF.
bool first_line_crlf(std::string_view t) {
  const size_t lf = t.find('\n');
  return lf != std::string_view::npos && lf > 0 && t[lf - 1] == '\r';
}

}  // namespace

std::string crlf_lines(std::string_view t) {
  std::string out;
  out.reserve(t.size() + t.size() / 16 + 8);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) out += '\r';
    out += t[i];
  }
  return out;
}

std::string to_md(const Note& note) {
  std::string out;
  out.reserve(160 + note.title.size() + note.body.size());
  out += "---\nid: ";
  yaml::emit_text(out, note.id);
  if (note.done) append_time(out, "done", *note.done);
  if (note.due) append_time(out, "due", *note.due);
  if (note.color) append_text(out, "color", *note.color);
  if (note.repeat) append_text(out, "repeat", *note.repeat);
  if (!note.pinned) out += "\npinned: false";
  if (note.follow_spaces) out += "\nfollow_spaces: true";
  out += fmt::format("\nstamps:\n  title: {}\n  body: {}\n  done: {}\n  due: {}", note.stamps.title,
                     note.stamps.body, note.stamps.done, note.stamps.due);
  out += "\n---\n";
  std::string_view prefix;
  if (note.done) {
    prefix = "- [x] ";
  } else if (note.due || note.repeat) {
    prefix = "- [ ] ";
  }
  out += prefix;
  // The reader takes a leading heading marker off the title line, so a title that itself starts
  // with one ("## Agenda", "#") would lose it on every save; one more marker in front of it is
  // what the reader takes off, and the title reads back as it was. The reader never keeps the
  // blanks before a title ("  # x"), but it must not take the marks after them with them.
  const auto task = prefix.empty() ? model::StripTask::No : model::StripTask::Yes;
  const std::string_view kept = unicode::trim_start(note.title);
  const std::string plain = std::string(prefix) + note.title;
  if (model::split_title_body(plain, task).title != kept &&
      model::split_title_body(std::string(prefix) + "# " + note.title, task).title == kept) {
    out += "# ";
  }
  out += note.title;
  out += '\n';
  // The header and the title line are the writer's own; the body is written as it is held, its
  // line ends those it was read or given with.
  if (note.crlf) out = crlf_lines(out);
  out += note.body;
  return out;
}

model::TitleBody split(std::string_view content, model::StripTask strip_task) {
  return model::split_title_body(content, strip_task);
}

Result<Note> parse_md(std::string_view text) {
  std::string_view t = skip_bom(text);
  Detected d = detect(t);
  Note n;
  if (!d.opens) {
    auto tb = split(t, model::StripTask::No);
    n.title = std::move(tb.title);
    n.body = std::move(tb.body);
    n.crlf = first_line_crlf(t);
    return n;
  }
  if (d.close == std::string_view::npos) return fail("");
  Frontmatter fm = BKL_TRY(header::read(t.substr(d.header_start, d.close - d.header_start)));
  const auto task = fm.done || fm.due || fm.repeat ? model::StripTask::Yes : model::StripTask::No;
  auto tb = split(t.substr(content_after(t, d.close)), task);
  n.id = std::move(fm.id);
  n.title = std::move(tb.title);
  n.body = std::move(tb.body);
  n.color = std::move(fm.color);
  n.repeat = std::move(fm.repeat);
  n.done = fm.done;
  n.due = fm.due;
  n.stamps = fm.stamps;
  n.pinned = fm.pinned;
  n.follow_spaces = fm.follow_spaces;
  n.crlf = first_line_crlf(t);
  return n;
}

std::pair<Note, bool> parse_md_lenient_flagged(std::string_view text) {
  if (auto strict = parse_md(text)) return {std::move(*strict), false};
  std::string_view t = skip_bom(text);
  Detected d = detect(t);
  std::string id;
  if (d.opens && d.close != std::string_view::npos) {
    id = salvage_id(t.substr(d.header_start, d.close - d.header_start));
  }
  // The header's lines are not part of the note; they are not lost either: the first write
  // over a salvaged file keeps its original bytes in the conflicts archive.
  std::string_view content = t;
  if (t.starts_with("---")) {
    size_t close = t.find("\n---", 3);
    if (close != std::string_view::npos) content = t.substr(content_after(t, close));
  }
  Note n;
  auto tb = split(content, model::StripTask::No);
  n.id = std::move(id);
  n.title = std::move(tb.title);
  n.body = std::move(tb.body);
  n.pinned = true;
  n.crlf = first_line_crlf(t);
  return {std::move(n), true};
}

}  // namespace bkl_core::md
