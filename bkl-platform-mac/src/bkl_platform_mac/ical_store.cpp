#include "ical_store.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <libical/ical.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>

#include "bkl_core/datetime.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::ical_store {

namespace {

using bkl_core::fail;

constexpr const char* PRODID = "-//Brisklet//Brisklet//EN";
constexpr const char* CALNAME = "X-WR-CALNAME";
constexpr const char* DEFAULT_LIST = "Reminders";

// libical keeps state of its own (error numbers, built-in zones): one caller at a time.
std::mutex& lib_mutex() {
  static std::mutex mu;
  return mu;
}

struct IcalFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Ical = std::unique_ptr<icalcomponent, IcalFree>;

icalcomponent_kind kind_of(Entity e) { return e == Entity::Event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT; }

bkl_core::Error path_error(const fs::path& p, const bkl_core::Error& e) {
  return bkl_core::Error{fmt::format("{}: {}", p.string(), e.text), e.os_code};
}

// The folder's lock file, held exclusively for one read-change-write.
struct FolderLock {
  int fd{-1};
  ~FolderLock() {
    if (fd >= 0) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  }
};

Status lock_folder(const LocalStore& store, FolderLock& lock) {
  BKL_TRYV(make_folders(store));
  fs::path p = store.folder / ".lock";
  lock.fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock.fd < 0) return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
  }
  return {};
}

// The file's text; none when it does not exist.
Result<std::optional<std::string>> read_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uintmax_t(st.st_size) > MAX_FILE_BYTES) {
    ::close(fd);
    return fail(fmt::format("{}: not a regular calendar file of at most {} bytes", p.string(), MAX_FILE_BYTES));
  }
  std::string text(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  text.resize(got);
  return std::optional<std::string>(std::move(text));
}

fs::path temp_path(const fs::path& p) { return p.parent_path() / ("." + p.filename().string() + ".tmp"); }

// The new contents of `p`, flushed into its temporary file beside it; `publish` renames it over.
Status write_temp(const fs::path& p, std::string_view bytes) {
  fs::path tmp = temp_path(p);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
  Status st = bkl_core::fsutil::write_all(fd, bytes);
  if (st && ::fchmod(fd, 0600) != 0) st = bkl_core::fail_errno();
  if (st && ::fsync(fd) != 0) st = bkl_core::fail_errno();
  int err = st ? 0 : st.error().os_code;
  if (::close(fd) != 0 && st) err = errno;
  if (err != 0 || !st) {
    ::unlink(tmp.c_str());
    return std::unexpected(path_error(p, bkl_core::Error::io(err != 0 ? err : EIO)));
  }
  return {};
}

Status publish(const fs::path& p) {
  fs::path tmp = temp_path(p);
  if (::rename(tmp.c_str(), p.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(path_error(p, bkl_core::Error::io(err)));
  }
  return {};
}

// A calendar file that must be new, flushed to its temporary file and placed only where nothing
// is (EEXIST otherwise), so a calendar another program or instance made under the name meanwhile
// is never replaced.
Status write_new_file(const fs::path& p, std::string_view bytes) {
  BKL_TRYV(write_temp(p, bytes));
  Status placed = bkl_core::fsutil::move_to_new(temp_path(p), p);
  if (placed) return {};
  ::unlink(temp_path(p).c_str());
  return std::unexpected(path_error(p, placed.error()));
}

Result<Ical> parse(const fs::path& p, const std::string& text) {
  Ical c(icalparser_parse_string(text.c_str()));
  if (!c || icalcomponent_isa(c.get()) != ICAL_VCALENDAR_COMPONENT) {
    return fail(fmt::format("{}: not an iCalendar file", p.string()));
  }
  return c;
}

Ical new_vcalendar(const std::string& title) {
  Ical c(icalcomponent_new_vcalendar());
  icalcomponent_add_property(c.get(), icalproperty_new_prodid(PRODID));
  icalcomponent_add_property(c.get(), icalproperty_new_version("2.0"));
  icalproperty* name = icalproperty_new_x(title.c_str());
  icalproperty_set_x_name(name, CALNAME);
  icalcomponent_add_property(c.get(), name);
  return c;
}

std::string serialize(icalcomponent* c) {
  char* s = icalcomponent_as_ical_string_r(c);
  std::string out = s ? s : "";
  std::free(s);
  return out;
}

std::string title_of_calendar(icalcomponent* cal, const std::string& fallback) {
  for (icalproperty* p = icalcomponent_get_first_property(cal, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(cal, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(p);
    const char* value = icalproperty_get_x(p);
    if (name && value && std::string_view(name) == CALNAME) return value;
  }
  return fallback;
}

// The calendar files of one kind, sorted by name (the order calendars are listed in).
std::vector<fs::path> calendar_files(const LocalStore& store, Entity e) {
  std::vector<fs::path> out;
  auto listed = bkl_core::fsutil::list_dir(kind_folder(store, e));
  if (!listed) return out;
  for (const auto& entry : *listed) {
    if (entry.kind != bkl_core::fsutil::DirEntry::Kind::File) continue;
    if (entry.name.starts_with(".") || !entry.name.ends_with(".ics")) continue;
    out.push_back(kind_folder(store, e) / entry.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Reads every calendar file of a kind and hands each parsed calendar to `each`. A file another
// program left in the folder that is no calendar we can read (plain text, two calendars in one
// file, one over the size limit) is passed over and never written; the others are read.
Status each_calendar(const LocalStore& store, Entity e,
                     const std::function<void(const fs::path&, icalcomponent*)>& each) {
  for (const auto& p : calendar_files(store, e)) {
    auto text = read_file(p);
    if (!text) {
      if (text.error().os_code != 0) return std::unexpected(text.error());
      bkl_core::trace::err("bkl-platform: calendar file passed over: {}\n", text.error().text);
      continue;
    }
    if (!*text) continue;
    auto cal = parse(p, **text);
    if (!cal) {
      bkl_core::trace::err("bkl-platform: calendar file passed over: {}\n", cal.error().text);
      continue;
    }
    each(p, cal->get());
  }
  return {};
}

std::optional<std::int64_t> to_unix(icaltimetype t) {
  if (icaltime_is_null_time(t)) return std::nullopt;
  if (t.is_date) t.hour = t.minute = t.second = 0;
  if (icaltime_is_utc(t)) return std::int64_t(icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone()));
  if (t.zone) return std::int64_t(icaltime_as_timet_with_zone(t, t.zone));
  // Floating: the wall clock of the local zone.
  bkl_core::datetime::Civil c{t.year, unsigned(t.month), unsigned(t.day), unsigned(t.hour), unsigned(t.minute),
                               unsigned(t.second), 0};
  auto r = bkl_core::datetime::LocalZone::resolve(c);
  if (r.kind == bkl_core::datetime::LocalResolution::Kind::None) return std::nullopt;
  return r.earliest.unix_secs;
}

std::optional<std::string> url_of(icalcomponent* c) {
  icalproperty* p = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY);
  if (!p) return std::nullopt;
  const char* u = icalproperty_get_url(p);
  return u ? std::optional<std::string>(u) : std::nullopt;
}

void set_url(icalcomponent* c, const std::optional<std::string>& url) {
  while (icalproperty* p = icalcomponent_get_first_property(c, ICAL_URL_PROPERTY)) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
  if (url) icalcomponent_add_property(c, icalproperty_new_url(url->c_str()));
}

void remove_all(icalcomponent* c, icalproperty_kind kind) {
  while (icalproperty* p = icalcomponent_get_first_property(c, kind)) {
    icalcomponent_remove_property(c, p);
    icalproperty_free(p);
  }
}

std::string text_or_empty(const char* s) { return s ? s : ""; }

Event event_of(icalcomponent* c, const std::string& calendar) {
  Event e;
  e.uid = text_or_empty(icalcomponent_get_uid(c));
  e.calendar = calendar;
  e.title = text_or_empty(icalcomponent_get_summary(c));
  e.start = to_unix(icalcomponent_get_dtstart(c)).value_or(0);
  e.end = to_unix(icalcomponent_get_dtend(c)).value_or(e.start);
  e.url = url_of(c);
  return e;
}

Reminder reminder_of(icalcomponent* c, const std::string& calendar) {
  Reminder r;
  r.uid = text_or_empty(icalcomponent_get_uid(c));
  r.calendar = calendar;
  r.title = text_or_empty(icalcomponent_get_summary(c));
  r.url = url_of(c);
  icaltimetype due = icalcomponent_get_due(c);
  if (!icaltime_is_null_time(due)) {
    DueComponents d{due.year, due.month, due.day, {}, {}, {}};
    if (!due.is_date) {
      d.hour = due.hour;
      d.minute = due.minute;
      d.second = due.second;
    }
    r.due = d;
  }
  r.completed = icalcomponent_get_status(c) == ICAL_STATUS_COMPLETED;
  return r;
}

std::string new_uid() {
  static std::mutex mu;
  static std::random_device rd;
  std::lock_guard lock(mu);
  std::string hex;
  for (int i = 0; i < 4; ++i) hex += fmt::format("{:08x}", uint32_t(rd()));
  return hex + "@brisklet";
}

fs::path calendar_path(const LocalStore& store, Entity e, const std::string& id) {
  return kind_folder(store, e) / (id + ".ics");
}

// Writes an empty calendar titled `title` under both locks, unless the file exists already (an
// existing file is never rewritten here).
Status create_if_missing(const LocalStore& store, Entity e, const std::string& id, const std::string& title) {
  std::lock_guard lib(lib_mutex());
  FolderLock lock;
  BKL_TRYV(lock_folder(store, lock));
  Ical cal = new_vcalendar(title);
  Status made = write_new_file(calendar_path(store, e, id), serialize(cal.get()));
  if (!made && made.error().os_code == EEXIST) return {};
  return made;
}

icaltimetype utc_time(std::int64_t secs) {
  return icaltime_from_timet_with_zone(time_t(secs), 0, icaltimezone_get_utc_timezone());
}

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

void fill_event(icalcomponent* c, const Event& event) {
  icalcomponent_set_summary(c, event.title.c_str());
  remove_all(c, ICAL_DURATION_PROPERTY);
  icalcomponent_set_dtstart(c, utc_time(event.start));
  icalcomponent_set_dtend(c, utc_time(event.end));
  icalcomponent_set_dtstamp(c, icaltime_current_time_with_zone(icaltimezone_get_utc_timezone()));
  set_url(c, event.url);
}

void fill_reminder(icalcomponent* c, const Reminder& reminder) {
  icalcomponent_set_summary(c, reminder.title.c_str());
  remove_all(c, ICAL_DUE_PROPERTY);
  if (reminder.due) {
    const DueComponents& d = *reminder.due;
    icaltimetype t = icaltime_null_time();
    t.year = int(d.year.value_or(1970));
    t.month = int(d.month.value_or(1));
    t.day = int(d.day.value_or(1));
    t.is_date = !(d.hour && d.minute && d.second);
    if (!t.is_date) {
      t.hour = int(*d.hour);
      t.minute = int(*d.minute);
      t.second = int(*d.second);
    }
    icalcomponent_set_due(c, t);
  }
  remove_all(c, ICAL_STATUS_PROPERTY);
  icalcomponent_set_status(c, reminder.completed ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION);
  icalcomponent_set_dtstamp(c, icaltime_current_time_with_zone(icaltimezone_get_utc_timezone()));
  set_url(c, reminder.url);
}

// A calendar file as text, in pieces in file order: runs of the calendar's own lines (its header
// and properties, and its END line with whatever follows it) and its top-level components. libical
// turns properties it does not know into X-LIC-ERROR and drops components it does not know, so
// only our new items are written by libical whole; an item a change touches has only our own
// properties replaced, and every other piece and line is written back as the bytes that were
// read, folded lines and line ends included.
struct Piece {
  std::string raw{};
  bool component{false};
  std::string name{};  // the component's name in upper case, e.g. "VEVENT"
  std::string uid{};   // its UID as libical reads it (unescaped); empty when it has none
  Ical parsed{};       // a new item, made and written by libical
  bool removed{false};
};

// One line with its folded continuation lines: where its bytes lie, and its unfolded text
// without the line end.
struct LogicalLine {
  size_t begin{0}, end{0};
  std::string text{};
};

std::vector<LogicalLine> logical_lines(std::string_view s) {
  std::vector<LogicalLine> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t nl = s.find('\n', i);
    size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
    std::string_view line = s.substr(i, end - i);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!out.empty() && (line.starts_with(' ') || line.starts_with('\t'))) {
      out.back().end = end;
      out.back().text.append(line.substr(1));
    } else {
      out.push_back(LogicalLine{i, end, std::string(line)});
    }
    i = end;
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  }
  return out;
}

// A content line's property name in upper case, and its value (after the first colon outside
// quoted parameter values).
std::pair<std::string, std::string_view> split_line(std::string_view line) {
  size_t name_end = line.find_first_of(";:");
  std::string name = upper(line.substr(0, name_end));
  if (name_end == std::string_view::npos) return {name, {}};
  bool quoted = false;
  for (size_t i = name_end; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return {name, line.substr(i + 1)};
  }
  return {name, {}};
}

// The value of a TEXT property with its escapes resolved, as libical reads it.
std::string unescape_text(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      out += (n == 'n' || n == 'N') ? '\n' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string trimmed_upper(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return upper(v);
}

// The pieces of one calendar's text; none when it is not one VCALENDAR whose components are all
// closed (such a file is never written).
std::optional<std::vector<Piece>> split_calendar(std::string_view text) {
  std::vector<LogicalLine> lines = logical_lines(text);
  std::vector<Piece> out;
  auto add_raw = [&](size_t b, size_t e) {
    if (out.empty() || out.back().component) out.push_back(Piece{});
    out.back().raw.append(text.substr(b, e - b));
  };
  size_t k = 0;
  while (k < lines.size() && lines[k].text.empty()) ++k;
  if (k == lines.size()) return std::nullopt;
  std::string_view first = lines[k].text;
  if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
  {
    auto [name, value] = split_line(first);
    if (name != "BEGIN" || trimmed_upper(value) != "VCALENDAR") return std::nullopt;
  }
  add_raw(0, lines[k].end);
  for (++k; k < lines.size(); ++k) {
    const LogicalLine& line = lines[k];
    auto [name, value] = split_line(line.text);
    if (name == "END" && trimmed_upper(value) == "VCALENDAR") {
      // A piece of its own, so that new items go before it.
      out.push_back(Piece{std::string(text.substr(line.begin))});
      return out;
    }
    if (name != "BEGIN") {
      add_raw(line.begin, line.end);
      continue;
    }
    // A component: up to the END that closes it, however deeply it nests.
    Piece piece{};
    piece.component = true;
    piece.name = trimmed_upper(value);
    std::vector<std::string> open{piece.name};
    size_t begin = line.begin;
    for (++k; k < lines.size() && !open.empty(); ++k) {
      auto [n, v] = split_line(lines[k].text);
      if (n == "BEGIN") {
        open.push_back(trimmed_upper(v));
      } else if (n == "END") {
        if (trimmed_upper(v) != open.back()) return std::nullopt;
        open.pop_back();
      } else if (open.size() == 1 && n == "UID" && piece.uid.empty()) {
        piece.uid = unescape_text(v);
      }
      if (open.empty()) break;
    }
    if (!open.empty()) return std::nullopt;
    piece.raw = std::string(text.substr(begin, lines[k].end - begin));
    out.push_back(std::move(piece));
  }
  return std::nullopt;
}

// The properties of an item that we write; every other line of the item (another program's
// properties, alarms and other sub-components) belongs to whoever wrote it.
bool managed_property(Entity e, std::string_view name) {
  static constexpr std::string_view EVENT[] = {"SUMMARY", "DTSTART", "DTEND", "DURATION", "DTSTAMP", "URL"};
  static constexpr std::string_view REMINDER[] = {"SUMMARY", "DUE", "STATUS", "DTSTAMP", "URL"};
  if (e == Entity::Event) return std::find(std::begin(EVENT), std::end(EVENT), name) != std::end(EVENT);
  return std::find(std::begin(REMINDER), std::end(REMINDER), name) != std::end(REMINDER);
}

// An existing item with our properties replaced by those of `ours` (a fresh component holding
// only what we write, serialized by libical). The item's other lines keep their bytes and their
// places; ours go where the first of the old ones was, else before the item's first
// sub-component or its END line, in the item's own line ends.
std::string merge_item(Entity e, std::string_view raw, std::string_view ours) {
  const bool bare_lf = raw.find("\r\n") == std::string_view::npos && raw.find('\n') != std::string_view::npos;
  std::string fresh;
  for (const LogicalLine& l : logical_lines(ours)) {
    auto [name, value] = split_line(l.text);
    if (name == "BEGIN" || name == "END" || !managed_property(e, name)) continue;
    std::string bytes(ours.substr(l.begin, l.end - l.begin));
    if (bare_lf) std::erase(bytes, '\r');
    fresh += bytes;
  }
  std::vector<LogicalLine> lines = logical_lines(raw);
  std::string out;
  bool placed = false;
  size_t depth = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    const LogicalLine& l = lines[k];
    auto [name, value] = split_line(l.text);
    const bool top = depth == 1;
    if (name == "BEGIN") ++depth;
    if (name == "END" && depth > 0) --depth;
    if (top && !placed && ((name == "BEGIN") || (name == "END" && depth == 0) || managed_property(e, name))) {
      out += fresh;
      placed = true;
    }
    if (top && managed_property(e, name)) continue;
    out.append(raw.substr(l.begin, l.end - l.begin));
  }
  return out;
}

// One calendar file as a batch sees it: read and split once, changed in memory, written once.
// Its items are indexed by uid (the first of a uid, as a scan in file order finds it).
struct Doc {
  Entity entity{Entity::Event};
  fs::path path{};
  std::vector<Piece> pieces{};
  std::unordered_map<std::string, size_t> by_uid{};
  bool changed{false};

  std::string item_name() const { return entity == Entity::Event ? "VEVENT" : "VTODO"; }

  void index_all() {
    for (size_t i = 0; i < pieces.size(); ++i) index(i);
  }
  void index(size_t i) {
    const Piece& p = pieces[i];
    if (p.component && !p.removed && !p.uid.empty() && p.name == item_name()) by_uid.emplace(p.uid, i);
  }
  std::optional<size_t> find(const std::string& uid) const {
    auto it = by_uid.find(uid);
    return it == by_uid.end() ? std::nullopt : std::optional<size_t>(it->second);
  }
  // Changes an existing item: `fill` writes our properties into a fresh component, and those
  // replace ours in the item's own text. libical never rewrites the item as a whole, since it
  // turns properties it does not know into X-LIC-ERROR and drops components it does not know.
  Status change(size_t i, const std::function<void(icalcomponent*)>& fill) {
    Piece& p = pieces[i];
    if (p.parsed) {
      fill(p.parsed.get());
      changed = true;
      return {};
    }
    Ical probe(icalparser_parse_string(p.raw.c_str()));
    if (!probe || icalcomponent_isa(probe.get()) != kind_of(entity)) {
      return fail(fmt::format("{}: item {} is not a readable {}", path.string(), p.uid, item_name()));
    }
    Ical ours(entity == Entity::Event ? icalcomponent_new_vevent() : icalcomponent_new_vtodo());
    fill(ours.get());
    p.raw = merge_item(entity, p.raw, serialize(ours.get()));
    changed = true;
    return {};
  }
  // A new item, placed before the calendar's END line.
  icalcomponent* add(const std::string& uid) {
    Piece p{};
    p.component = true;
    p.name = item_name();
    p.uid = uid;
    p.parsed = Ical(entity == Entity::Event ? icalcomponent_new_vevent() : icalcomponent_new_vtodo());
    icalcomponent_set_uid(p.parsed.get(), uid.c_str());
    icalcomponent* c = p.parsed.get();
    // The last piece is always the calendar's own END line and what follows it.
    pieces.insert(pieces.end() - 1, std::move(p));
    by_uid.insert_or_assign(uid, pieces.size() - 2);
    changed = true;
    return c;
  }
  void remove(size_t i, const std::string& uid) {
    pieces[i].removed = true;
    by_uid.erase(uid);
    // A file of another program may hold the uid twice; the next one stands in.
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      if (pieces[j].uid == uid) index(j);
      if (by_uid.contains(uid)) break;
    }
    changed = true;
  }
  std::string text() const {
    // Our items take the file's line ends when it uses bare newlines.
    bool bare_lf = !pieces.empty() && pieces[0].raw.find("\r\n") == std::string::npos &&
                   pieces[0].raw.find('\n') != std::string::npos;
    std::string out;
    for (const Piece& p : pieces) {
      if (p.removed) continue;
      if (!p.parsed) {
        out += p.raw;
        continue;
      }
      std::string s = serialize(p.parsed.get());
      if (bare_lf) std::erase(s, '\r');
      out += s;
    }
    return out;
  }
};

using DocKey = std::pair<Entity, std::string>;
using Docs = std::map<DocKey, Doc>;

// Reads and splits a calendar file into `docs` once; a missing file starts as an empty calendar
// titled after its id. A file libical cannot read as one calendar is refused as before.
Status load_doc(const LocalStore& store, Entity e, const std::string& id, Docs& docs) {
  if (docs.contains({e, id})) return {};
  fs::path p = calendar_path(store, e, id);
  auto text = read_file(p);
  if (!text) return std::unexpected(text.error());
  std::string bytes;
  if (*text) {
    BKL_TRYV(parse(p, **text));
    bytes = std::move(**text);
  } else {
    bytes = serialize(new_vcalendar(id).get());
  }
  auto pieces = split_calendar(bytes);
  if (!pieces) return fail(fmt::format("{}: not an iCalendar file", p.string()));
  Doc d{e, p, std::move(*pieces), {}, false};
  d.index_all();
  docs.emplace(DocKey{e, id}, std::move(d));
  return {};
}

Entity entity_of(const Batch::Change& c) { return c.item.index() == 0 ? Entity::Event : Entity::Reminder; }

const std::string& calendar_of(const Batch::Change& c) {
  return std::visit([](const auto& item) -> const std::string& { return item.calendar; }, c.item);
}

const std::string& uid_of(const Batch::Change& c) {
  return std::visit([](const auto& item) -> const std::string& { return item.uid; }, c.item);
}

Status apply(const Batch::Change& change, Docs& docs) {
  Entity e = entity_of(change);
  const std::string& uid = uid_of(change);
  const std::string& calendar = calendar_of(change);
  Doc& doc = docs.at({e, calendar});
  std::optional<size_t> at = doc.find(uid);
  if (change.remove) {
    if (at) doc.remove(*at, uid);
    return {};
  }
  const auto fill = [&](icalcomponent* c) {
    if (const auto* ev = std::get_if<Event>(&change.item)) {
      fill_event(c, *ev);
    } else {
      fill_reminder(c, std::get<Reminder>(change.item));
    }
  };
  if (at) {
    BKL_TRYV(doc.change(*at, fill));
  } else {
    fill(doc.add(uid));
  }
  // An item lives in one calendar: a save into another takes it out of the one it was in.
  if (change.new_uid) return {};
  for (auto& [key, other] : docs) {
    if (key.first != e || key.second == calendar) continue;
    if (auto old = other.find(uid)) other.remove(*old, uid);
  }
  return {};
}

Status stage(Batch& batch, Batch::Change change) {
  const std::string& id = calendar_of(change);
  if (!bkl_core::fsutil::is_plain_component(id)) return fail(fmt::format("invalid calendar id: {}", id));
  batch.changes.push_back(std::move(change));
  return {};
}

}  // namespace

LocalStore default_store() { return LocalStore{bkl_core::probes::config::root() / "calendars"}; }

fs::path kind_folder(const LocalStore& store, Entity e) {
  return store.folder / (e == Entity::Event ? "events" : "reminders");
}

Status make_folders(const LocalStore& store) {
  for (const fs::path& p : {store.folder, kind_folder(store, Entity::Event), kind_folder(store, Entity::Reminder)}) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
    if (!bkl_core::fsutil::is_dir_nofollow(p)) return std::unexpected(path_error(p, bkl_core::Error::io(ENOTDIR)));
  }
  return {};
}

namespace {

// A folder the store writes in: a folder (ENOTDIR otherwise) that we may write and enter (the
// system's refusal otherwise: EACCES, or EPERM for an immutable one).
Status writable_folder(const fs::path& p, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return std::unexpected(path_error(p, bkl_core::Error::io(ENOTDIR)));
  if (::access(p.c_str(), W_OK | X_OK) != 0) return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
  return {};
}

}  // namespace

Status check_usable(const LocalStore& store, Entity entity) {
  // The store's own folders must be real folders (make_folders refuses links); what lies above
  // them may be reached through links.
  const fs::path kind = kind_folder(store, entity);
  for (const fs::path& p : {kind, store.folder}) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return writable_folder(p, st);
    // Missing, or below something that is no folder: the folder above says which.
    if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
  }
  for (fs::path p = store.folder.parent_path();; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return writable_folder(p, st);
    if ((errno != ENOENT && errno != ENOTDIR) || p == p.parent_path() || p.empty()) {
      return std::unexpected(path_error(p, bkl_core::Error::io(errno)));
    }
  }
}

bool usable(const LocalStore& store, Entity entity) { return check_usable(store, entity).has_value(); }

Result<std::vector<Calendar>> calendars(const LocalStore& store, Entity entity) {
  init_once();
  std::lock_guard lib(lib_mutex());
  std::vector<Calendar> out;
  BKL_TRYV(each_calendar(store, entity, [&](const fs::path& p, icalcomponent* cal) {
    out.push_back(Calendar{p.stem().string(), title_of_calendar(cal, p.stem().string()), entity});
  }));
  return out;
}

Result<Calendar> create_calendar(const LocalStore& store, Entity entity, const std::string& title) {
  init_once();
  std::string stem;
  for (char ch : title) stem += (ch == '/' || ch == '\\' || ch == '\0') ? '_' : ch;
  if (stem.empty() || stem.starts_with(".")) stem = "calendar" + stem;
  std::lock_guard lib(lib_mutex());
  FolderLock lock;
  BKL_TRYV(lock_folder(store, lock));
  // A free file name: "Title.ics", else "Title 2.ics" and on, each taken by the write itself.
  Ical cal = new_vcalendar(title);
  const std::string bytes = serialize(cal.get());
  const fs::path made = BKL_TRY(bkl_core::fsutil::at_free_name(
      kind_folder(store, entity),
      [&](unsigned n) { return n == 0 ? stem + ".ics" : fmt::format("{} {}.ics", stem, n + 1); },
      [&](const fs::path& target) { return write_new_file(target, bytes); }));
  return Calendar{made.stem().string(), title, entity};
}

Result<Calendar> default_reminders_list(const LocalStore& store) {
  init_once();
  fs::path p = calendar_path(store, Entity::Reminder, DEFAULT_LIST);
  if (!bkl_core::fsutil::exists_nofollow(p)) {
    BKL_TRYV(create_if_missing(store, Entity::Reminder, DEFAULT_LIST, DEFAULT_LIST));
  }
  return Calendar{DEFAULT_LIST, DEFAULT_LIST, Entity::Reminder};
}

Result<std::vector<Event>> events_between(const LocalStore& store, std::int64_t from, std::int64_t to) {
  init_once();
  std::lock_guard lib(lib_mutex());
  std::vector<Event> out;
  BKL_TRYV(each_calendar(store, Entity::Event, [&](const fs::path& p, icalcomponent* cal) {
    for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
      Event e = event_of(c, p.stem().string());
      // An event of no length still counts where it starts.
      std::int64_t end = std::max(e.end, e.start + 1);
      if (end > from && e.start < to) out.push_back(std::move(e));
    }
  }));
  return out;
}

Status save_event(Batch& batch, Event& event) {
  bool fresh = event.uid.empty();
  if (fresh) event.uid = new_uid();
  return stage(batch, Batch::Change{event, false, fresh});
}

Status remove_event(Batch& batch, const Event& event) { return stage(batch, Batch::Change{event, true, false}); }

Status save_event(const LocalStore& store, Event& event) {
  Batch batch{store, {}};
  BKL_TRYV(save_event(batch, event));
  return write_batch(batch);
}

Status remove_event(const LocalStore& store, const Event& event) {
  Batch batch{store, {}};
  BKL_TRYV(remove_event(batch, event));
  return write_batch(batch);
}

Result<std::vector<Reminder>> reminders(const LocalStore& store) {
  init_once();
  std::lock_guard lib(lib_mutex());
  std::vector<Reminder> out;
  BKL_TRYV(each_calendar(store, Entity::Reminder, [&](const fs::path& p, icalcomponent* cal) {
    for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VTODO_COMPONENT); c;
         c = icalcomponent_get_next_component(cal, ICAL_VTODO_COMPONENT)) {
      out.push_back(reminder_of(c, p.stem().string()));
    }
  }));
  return out;
}

Status save_reminder(Batch& batch, Reminder& reminder) {
  bool fresh = reminder.uid.empty();
  if (fresh) reminder.uid = new_uid();
  return stage(batch, Batch::Change{reminder, false, fresh});
}

Status remove_reminder(Batch& batch, const Reminder& reminder) {
  return stage(batch, Batch::Change{reminder, true, false});
}

Status save_reminder(const LocalStore& store, Reminder& reminder) {
  Batch batch{store, {}};
  BKL_TRYV(save_reminder(batch, reminder));
  return write_batch(batch);
}

Status remove_reminder(const LocalStore& store, const Reminder& reminder) {
  Batch batch{store, {}};
  BKL_TRYV(remove_reminder(batch, reminder));
  return write_batch(batch);
}

Status write_batch(Batch& batch) {
  std::vector<Batch::Change> changes = std::move(batch.changes);
  batch.changes.clear();
  if (changes.empty()) return {};
  init_once();
  std::lock_guard lib(lib_mutex());
  FolderLock lock;
  BKL_TRYV(lock_folder(batch.store, lock));

  // Every file the changes name, and every file of a kind where a save may move an item out of
  // another calendar; all are read before anything is written.
  Docs docs;
  bool scan[2] = {false, false};
  for (const auto& c : changes) {
    BKL_TRYV(load_doc(batch.store, entity_of(c), calendar_of(c), docs));
    if (!c.remove && !c.new_uid) scan[int(entity_of(c))] = true;
  }
  for (Entity e : {Entity::Event, Entity::Reminder}) {
    if (!scan[int(e)]) continue;
    for (const auto& p : calendar_files(batch.store, e)) {
      // Another program's file that is no calendar we can read (plain text, two calendars, one
      // over the size limit) holds no item we could find, and is never written: as in a fetch,
      // it is passed over rather than stopping every change to our items.
      if (auto st = load_doc(batch.store, e, p.stem().string(), docs); !st) {
        if (st.error().os_code != 0) return st;
        bkl_core::trace::err("bkl-platform: calendar file passed over: {}\n", st.error().text);
      }
    }
  }
  for (const auto& c : changes) BKL_TRYV(apply(c, docs));

  // Flushed temporary files for every changed calendar first, then the renames: a failure before
  // the renames leaves every old file as it was.
  std::vector<const Doc*> written;
  for (const auto& [key, doc] : docs) {
    if (!doc.changed) continue;
    if (auto st = write_temp(doc.path, doc.text()); !st) {
      for (const Doc* w : written) ::unlink(temp_path(w->path).c_str());
      return st;
    }
    written.push_back(&doc);
  }
  for (size_t i = 0; i < written.size(); ++i) {
    if (auto st = publish(written[i]->path); !st) {
      for (size_t j = i + 1; j < written.size(); ++j) ::unlink(temp_path(written[j]->path).c_str());
      return st;
    }
  }
  return {};
}

}  // namespace bkl_platform_mac::ical_store
