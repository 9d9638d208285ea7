#include "bkl_core/search.hpp"

#include <pthread.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bkl_core/probes.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_core/utf8.hpp"

namespace bkl_core::search {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

void ascii_lower_into(std::string_view s, std::string& out) {
  out.reserve(out.size() + s.size());
  for (char c : s) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
}

// One note text with its folded form, pinyin spelling and initials, kept in one buffer so a
// lookup touches few cache lines. The buffer never moves, so the cache key can view the text
// at its start.
struct Folded {
  std::unique_ptr<char[]> buf;
  uint32_t text_len{0}, folded_len{0}, full_len{0}, initials_len{0};

  Folded(std::string_view text, const std::string& folded, const Pinyin& p)
      : buf(new char[text.size() + folded.size() + p.full.size() + p.initials.size()]),
        text_len(static_cast<uint32_t>(text.size())),
        folded_len(static_cast<uint32_t>(folded.size())),
        full_len(static_cast<uint32_t>(p.full.size())),
        initials_len(static_cast<uint32_t>(p.initials.size())) {
    char* at = buf.get();
    for (std::string_view part : {text, std::string_view(folded), std::string_view(p.full), std::string_view(p.initials)}) {
      std::copy(part.begin(), part.end(), at);
      at += part.size();
    }
  }
  std::string_view text() const { return {buf.get(), text_len}; }
  std::string_view folded() const { return {buf.get() + text_len, folded_len}; }
  std::string_view full() const { return {buf.get() + text_len + folded_len, full_len}; }
  std::string_view initials() const { return {buf.get() + text_len + folded_len + full_len, initials_len}; }
  size_t bytes() const { return size_t{text_len} + folded_len + full_len + initials_len; }
};

// ICU transliterators are costly to create and not thread-safe, so there is one of each,
// created on first use and guarded by the engine's mutex together with the caches.
struct Engine {
  std::mutex mu;
  std::unique_ptr<icu::Transliterator> t2s;
  std::unique_ptr<icu::Transliterator> han_latin;
  bool t2s_tried{false};
  icu::UnicodeSet t2s_source;  // every character the conversion may change
  bool han_latin_tried{false};
  std::unordered_map<char32_t, std::string> spelling;  // per code point; "" = no reading

  // Two generations keep memory bounded while the notes in use stay cached: the current map
  // becomes the previous one (whose entries were not used since the last turn and are dropped),
  // and hits there move back into the current one. The turn comes only between two passes
  // (a new query or a new now), and only once both maps hold more than twice what the last
  // pass used and more than the floor: so a pass over the board never evicts its own texts,
  // whatever their number, and the stale forms of edited texts are dropped within two turns
  // (at most about four times a pass's working set is held). Without a pass boundary the hard
  // cap still turns the generations.
  size_t floor_bytes{size_t{32} << 20};
  static constexpr size_t HARD_ENTRIES = size_t{1} << 20;
  static constexpr size_t HARD_BYTES = size_t{1} << 30;
  size_t current_bytes{0};
  size_t previous_bytes{0};
  size_t pass_bytes{0};       // bytes of the forms the running pass asked for
  size_t last_pass_bytes{0};  // the same for the last complete pass
  // Keyed by a view of the text inside its own entry, so a lookup copies nothing.
  using Cache = std::unordered_map<std::string_view, Folded>;
  Cache current;
  Cache previous;

  // Makes a transliterator; needs no lock, so the warm-up makes them without holding the
  // engine's (a search meanwhile waits only for their installing, not their making).
  static std::unique_ptr<icu::Transliterator> make(const char* id) {
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, st));
    if (U_FAILURE(st)) t.reset();
    return t;
  }
  static constexpr const char* T2S_ID = "Traditional-Simplified";
  static constexpr const char* HAN_LATIN_ID = "Han-Latin; Latin-ASCII";

  void install_t2s(std::unique_ptr<icu::Transliterator> t) {
    if (t2s_tried) return;
    t2s_tried = true;
    t2s = std::move(t);
    if (t2s) {
      t2s->getSourceSet(t2s_source);
      t2s_source.freeze();
    }
  }

  void install_han_latin(std::unique_ptr<icu::Transliterator> t) {
    if (han_latin_tried) return;
    han_latin_tried = true;
    han_latin = std::move(t);
  }

  icu::Transliterator* traditional_simplified() {
    if (!t2s_tried) install_t2s(make(T2S_ID));
    return t2s.get();
  }

  icu::Transliterator* pinyin() {
    if (!han_latin_tried) install_han_latin(make(HAN_LATIN_ID));
    return han_latin.get();
  }

  std::string fold_locked(std::string_view text) {
    std::string out;
    if (is_ascii(text)) {
      ascii_lower_into(text, out);
      return out;
    }
    auto* t = traditional_simplified();
    if (!t) return unicode::to_lower(text);
    // Only runs of characters the conversion may change go through the rule engine. Its rules
    // have no context outside their own characters, so converting each run on its own gives
    // the same text as converting the whole.
    std::string simplified;
    simplified.reserve(text.size());
    const char* p = text.data();
    int32_t left = static_cast<int32_t>(text.size());
    while (left > 0) {
      int32_t keep = t2s_source.spanUTF8(p, left, USET_SPAN_NOT_CONTAINED);
      simplified.append(p, static_cast<size_t>(keep));
      p += keep;
      left -= keep;
      if (left == 0) break;
      int32_t run = t2s_source.spanUTF8(p, left, USET_SPAN_CONTAINED);
      icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(p, run));
      t->transliterate(u);
      u.toUTF8String(simplified);
      p += run;
      left -= run;
    }
    return unicode::to_lower(simplified);
  }

  // The toneless spelling of a Han character, or "" when it has none.
  const std::string& spelling_of(char32_t cp) {
    auto it = spelling.find(cp);
    if (it != spelling.end()) return it->second;
    std::string out;
    UErrorCode st = U_ZERO_ERROR;
    if (uscript_getScript(static_cast<UChar32>(cp), &st) == USCRIPT_HAN && U_SUCCESS(st)) {
      if (auto* t = pinyin()) {
        icu::UnicodeString u(static_cast<UChar32>(cp));
        t->transliterate(u);
        std::string latin;
        u.toUTF8String(latin);
        bool letters_only = !latin.empty();
        for (char c : latin)
          if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) letters_only = false;
        if (letters_only) ascii_lower_into(latin, out);
      }
    }
    return spelling.emplace(cp, std::move(out)).first->second;
  }

  Pinyin pinyin_locked(std::string_view text) {
    Pinyin p;
    p.full.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
      unsigned char b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {
        ++i;
        char c = (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
        p.full.push_back(c);
        if (c >= 'a' && c <= 'z') p.initials.push_back(c);
        continue;
      }
      char32_t cp = utf8::next(text, i);
      const std::string& sp = spelling_of(cp);
      if (!sp.empty()) {
        p.full += sp;
        p.initials.push_back(sp.front());
      } else {
        utf8::append(p.full, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
      }
    }
    return p;
  }

  // The cached forms of a text. Map nodes never move, so the reference stays valid until the
  // next call under the same lock.
  const Folded& folded_locked(std::string_view text) {
    if (auto it = current.find(text); it != current.end()) {
      pass_bytes += it->second.bytes();
      return it->second;
    }
    if (current.size() >= HARD_ENTRIES || current_bytes >= HARD_BYTES) turn();
    if (auto it = previous.find(text); it != previous.end()) {
      auto node = previous.extract(it);
      current_bytes += node.mapped().bytes();
      previous_bytes -= node.mapped().bytes();
      pass_bytes += node.mapped().bytes();
      return current.insert(std::move(node)).position->second;
    }
    Folded f(text, fold_locked(text), pinyin_locked(text));
    current_bytes += f.bytes();
    pass_bytes += f.bytes();
    std::string_view key = f.text();
    return current.emplace(key, std::move(f)).first->second;
  }

  void turn() {
    previous = std::move(current);
    current.clear();
    previous_bytes = current_bytes;
    current_bytes = 0;
  }

  // Called between two passes over the notes.
  void pass_ended() {
    last_pass_bytes = pass_bytes;
    pass_bytes = 0;
    const size_t held = current_bytes + previous_bytes;
    if (held > floor_bytes && held > 2 * last_pass_bytes) turn();
  }

  size_t cached_bytes() const { return current_bytes + previous_bytes; }

  // Creates both transliterators and the spelling of a common character, so that the first
  // search does not pay for them.
  void warm_locked() {
    traditional_simplified();
    pinyin();
    (void)fold_locked("\xE8\xA8\x98");  // 記
    (void)pinyin_locked("\xE8\xAE\xB0");  // 记
  }
};

Engine& engine() {
  static Engine* e = new Engine();  // never destroyed: searches may run during shutdown
  return *e;
}

struct DueValue {
  std::string_view text;
  DueFilter filter;
};
constexpr DueValue DUE_VALUES[] = {
    {"today", DueFilter::Today},   {"今天", DueFilter::Today},       {"tomorrow", DueFilter::Tomorrow},
    {"明天", DueFilter::Tomorrow}, {"week", DueFilter::Week},         {"thisweek", DueFilter::Week},
    {"本周", DueFilter::Week},     {"overdue", DueFilter::Overdue},   {"逾期", DueFilter::Overdue},
};

std::optional<DueFilter> due_token(std::string_view token) {
  if (token.size() < 4) return std::nullopt;
  std::string_view head = token.substr(0, 4);
  if (head != "due:" && head != "Due:") return std::nullopt;
  std::string rest = unicode::to_lower(token.substr(4));
  for (const auto& v : DUE_VALUES)
    if (rest == v.text) return v.filter;
  return std::nullopt;
}

std::vector<std::string_view> split_white(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t at = i;
    char32_t cp = utf8::next(s, i);
    if (unicode::is_white_space(cp)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// A parsed query. Parsing and folding the phrase happen once per distinct query text, not
// once per note.
struct Parsed {
  bool match_all{false};
  std::optional<DueFilter> filter;
  bool empty_phrase{true};
  std::string needle;  // folded phrase
  bool needle_ascii{false};
};

Parsed parse(std::string_view query) {
  Parsed p;
  std::string_view q = unicode::trim(query);
  if (q.empty()) {
    p.match_all = true;
    return p;
  }
  std::string phrase;
  for (std::string_view tok : split_white(q)) {
    if (!p.filter) {
      if (auto f = due_token(tok)) {
        p.filter = f;
        continue;
      }
    }
    if (!phrase.empty()) phrase.push_back(' ');
    phrase.append(tok);
  }
  std::string_view trimmed = unicode::trim(phrase);
  p.empty_phrase = trimmed.empty();
  if (!p.empty_phrase) {
    Engine& e = engine();
    std::lock_guard lock(e.mu);
    p.needle = e.fold_locked(trimmed);
  }
  p.needle_ascii = is_ascii(p.needle);
  return p;
}

struct DueWindow {
  int64_t now_secs{0};
  int64_t now_days{0};
  int64_t tomorrow_days{0};
  int64_t week_start_days{0};
};

DueWindow due_window(const LocalDateTime& now) {
  // Calendar days in the machine's zone: a day is not always 24 hours long (a daylight-saving
  // change makes it 23 or 25), so "tomorrow" and the week's Monday are counted in dates.
  DueWindow w;
  w.now_days = now.local_days();
  w.tomorrow_days = w.now_days + 1;
  const int64_t after_monday = (static_cast<int64_t>(datetime::weekday_from_days(w.now_days)) + 6) % 7;
  w.week_start_days = w.now_days - after_monday;
  return w;
}

bool due_passes(DueFilter f, const LocalDateTime& due, const LocalDateTime& now, const DueWindow& w) {
  switch (f) {
    case DueFilter::Today: return due.local_days() == w.now_days;
    case DueFilter::Tomorrow: return due.local_days() == w.tomorrow_days;
    case DueFilter::Week: {
      int64_t d = due.local_days() - w.week_start_days;
      return d >= 0 && d <= 6;
    }
    case DueFilter::Overdue: return due.before(now);
  }
  return false;
}

// The last query and its due window per thread: a board pass asks about every note with the
// same query and the same now.
struct QueryCache {
  bool valid{false};
  std::string query;
  Parsed parsed;
  LocalDateTime pass_now{};
  bool window_valid{false};
  LocalDateTime window_now{};
  DueWindow window{};
};

}  // namespace

std::string fold(std::string_view text) {
  Engine& e = engine();
  std::lock_guard lock(e.mu);
  return e.fold_locked(text);
}

Pinyin pinyin_of(std::string_view text) {
  Engine& e = engine();
  std::lock_guard lock(e.mu);
  return e.pinyin_locked(text);
}

namespace {

// What the query says of a note before its phrase is compared: it matches, it does not, or
// (nullopt) the phrase decides, with `parsed` set.
std::optional<bool> before_phrase(const std::optional<LocalDateTime>& due, std::string_view query,
                                  const LocalDateTime& now, const Parsed*& parsed) {
  thread_local QueryCache qc;
  if (!qc.valid || qc.query != query || !(qc.pass_now == now)) {
    Engine& e = engine();
    {
      std::lock_guard lock(e.mu);
      e.pass_ended();
    }
    qc.pass_now = now;
  }
  if (!qc.valid || qc.query != query) {
    qc.parsed = parse(query);
    qc.query.assign(query);
    qc.valid = true;
  }
  const Parsed& p = qc.parsed;
  if (p.match_all) return true;

  if (p.filter) {
    if (!due) return false;
    if (!qc.window_valid || !(qc.window_now == now)) {
      qc.window = due_window(now);
      qc.window_now = now;
      qc.window_valid = true;
    }
    if (!due_passes(*p.filter, *due, now, qc.window)) return false;
  }
  if (p.empty_phrase) return true;
  parsed = &p;
  return std::nullopt;
}

bool phrase_in(const Parsed& p, std::string_view folded, std::string_view initials, std::string_view full) {
  if (folded.find(p.needle) != std::string_view::npos) return true;
  if (!p.needle_ascii) return false;
  // The initials are the shorter string, so they are tried first.
  return initials.find(p.needle) != std::string_view::npos || full.find(p.needle) != std::string_view::npos;
}

}  // namespace

bool match_query(std::string_view text, const std::optional<LocalDateTime>& due, std::string_view query,
                 const LocalDateTime& now) {
  const Parsed* p = nullptr;
  if (auto v = before_phrase(due, query, now, p)) return *v;
  Engine& e = engine();
  std::lock_guard lock(e.mu);
  const Folded& f = e.folded_locked(text);
  return phrase_in(*p, f.folded(), f.initials(), f.full());
}

bool match_forms(const Forms& forms, const std::optional<LocalDateTime>& due, std::string_view query,
                 const LocalDateTime& now) {
  const Parsed* p = nullptr;
  if (auto v = before_phrase(due, query, now, p)) return *v;
  return phrase_in(*p, forms.folded, forms.initials, forms.full);
}

bool narrows(std::string_view from, std::string_view to) {
  const Parsed a = parse(from);
  if (a.match_all) return true;
  const Parsed b = parse(to);
  if (b.match_all || a.filter != b.filter) return false;
  if (a.empty_phrase) return true;
  // A text holding b's needle holds a's, which is part of it, in the folded form and in both
  // pinyin forms alike; and a non-ASCII needle is sought only in the folded form.
  return !b.empty_phrase && b.needle.find(a.needle) != std::string::npos;
}

bool timeless(std::string_view query) { return !parse(query).filter; }

std::shared_future<void> warm_up() {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> ready = done->get_future().share();
  try {
    std::thread([done] {
      ::pthread_setname_np(::pthread_self(), "bkl-search-warm");
      Engine& e = engine();
      auto t2s = Engine::make(Engine::T2S_ID);
      auto han_latin = Engine::make(Engine::HAN_LATIN_ID);
      {
        std::lock_guard lock(e.mu);
        e.install_t2s(std::move(t2s));
        e.install_han_latin(std::move(han_latin));
        e.warm_locked();
      }
      done->set_value();
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the first search creates them, as it would without a warm-up.
    done->set_value();
  }
  return ready;
}

std::future<std::vector<Forms>> fold_all(std::vector<std::string> texts) {
  std::promise<std::vector<Forms>> promise;
  std::future<std::vector<Forms>> ready = promise.get_future();
  auto work = [texts = std::move(texts)](std::promise<std::vector<Forms>> done) {
    constexpr size_t CHUNK = 256;
    std::vector<Forms> out(texts.size());
    Engine& e = engine();
    for (size_t i = 0; i < texts.size(); i += CHUNK) {
      std::lock_guard lock(e.mu);
      for (size_t k = i; k < std::min(texts.size(), i + CHUNK); ++k) {
        const Folded& f = e.folded_locked(texts[k]);
        out[k] = Forms{std::string(f.folded()), std::string(f.full()), std::string(f.initials())};
      }
    }
    done.set_value(std::move(out));
  };
  try {
    std::thread([work = std::move(work)](std::promise<std::vector<Forms>> done) mutable {
      ::pthread_setname_np(::pthread_self(), "bkl-search-fold");
      work(std::move(done));
    }, std::move(promise)).detach();
  } catch (const std::system_error&) {
    // Without a thread no forms come (an empty list): the caller's searches ask the cache for
    // each text, as they would without this.
    return std::async(std::launch::deferred, [] { return std::vector<Forms>{}; });
  }
  return ready;
}

size_t cached_bytes() {
  Engine& e = engine();
  std::lock_guard lock(e.mu);
  return e.cached_bytes();
}

void set_cache_floor(size_t bytes) {
  Engine& e = engine();
  std::lock_guard lock(e.mu);
  e.floor_bytes = bytes;
}

std::optional<std::string> prefill_from_probe() {
  const probes::Probe* probe = probes::lookup("BKL_SEARCH_TEXT");
  if (!probe) return std::nullopt;
  return probes::announced_read(*probe);
}

}  // namespace bkl_core::search
