// The session's self-test diagnostics and the key probe's script.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ffi_guards.hpp"
#include "bkl_platform_mac/ntv/model/transform.hpp"
#include "bkl_platform_mac/ntv/session/diag.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"
#include "bkl_sys/pasteboard.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::ntv::session {

namespace {

// Matches only the variable's exact text; an unset variable never matches.
bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v != nullptr && value == v;
}

// The paste mode of BKL_NTV_PASTE, when it names one.
std::optional<std::string> paste_mode() {
  const char* v = std::getenv("BKL_NTV_PASTE");
  if (v == nullptr) return std::nullopt;
  const std::string_view m = v;
  // Any other value, an empty one included, counts as no paste mode, so the stage script then
  // ignores the variable.
  if (m == "img" || m == "plain" || m == "native" || m == "imgdump") return std::string(m);
  return std::nullopt;
}

std::string debug_text(std::u16string_view s) { return ffi_guards::debug_quoted(bkl_core::utf8::from_utf16(s)); }

// The elapsed time is truncated to whole milliseconds.
int64_t ms_between(Instant from, Instant to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(state::since(from, to)).count();
}

ProbeKey key(std::string label, uint16_t code, std::string chars, bool command, bool shift, uint64_t window,
             std::optional<std::string> note = std::nullopt) {
  // The arguments come in a different order from ProbeKey's fields, and this brace list follows
  // the field order: note, chars, label, window, code, command, shift.
  return ProbeKey{std::move(note), std::move(chars), std::move(label), window, code, command, shift};
}

}  // namespace

// Accepts one optional leading '+' and then decimal digits only. An empty string, more than 20
// characters, any other character, or a value above UINT64_MAX gives nullopt. For example, "+250"
// gives 250.
std::optional<uint64_t> parse_switch_number(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.size() > 20) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    // Rejects the digit when n * 10 + d would exceed UINT64_MAX. With n = 1844674407370955161, d =
    // 5 passes and gives UINT64_MAX, but d = 6 fails because (UINT64_MAX - 6) / 10 =
    // 1844674407370955160 < n.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

KeyProbe KeyProbe::from_env() {
  KeyProbe k;
  // A missing or unparsable delay leaves delay empty, and keyprobe_stage then does nothing; an
  // empty sentinel keeps the default.
  if (const char* v = std::getenv("BKL_NTV_KEYPROBE")) k.delay = parse_switch_number(v);
  if (const char* s = std::getenv("BKL_NTV_SENTINEL"); s != nullptr && *s != '\0') k.sentinel = s;
  return k;
}

KeyProbe& key_probe() {
  // Read from the environment once, on the first call; every later caller shares and mutates this
  // one instance.
  static KeyProbe PROBE = KeyProbe::from_env();
  return PROBE;
}

void EditorSession::log_selection(std::string_view tag) const {
  const bkl_sys::Range r = text_view->selected_range();
  bkl_core::trace::err("[ntv] sel {} {} loc={} len={}\n", tag, id, r.location, r.length);
}

void EditorSession::dump_sites(std::string_view tag) const {
  const bkl_sys::TextStorage& st = text_view->storage();
  bkl_core::trace::err("[ntv] {} storage len={} text={}\n", tag, st.length(), debug_text(st.string()));
  const auto sites = render::storage_sites(st);
  for (size_t i = 0; i < sites.size(); ++i) {
    std::string marks = "[";
    std::string texts = "[";
    // The k ? ", " : "" prefix puts separators only between items, giving lists like "[a, b".
    for (size_t k = 0; k < sites[i].block.spans.size(); ++k) {
      const auto& seg = sites[i].block.spans[k];
      marks += fmt::format("{}{}", k ? ", " : "", seg.marker);
      texts += fmt::format("{}{}", k ? ", " : "", debug_text(seg.text));
    }
    bkl_core::trace::err("[ntv] {} seg{} para={} mk={}] text={}]\n", tag, i, model::debug_text(sites[i].block.para), marks,
               texts);
  }
}

void EditorSession::flick_attrs_dump(std::string_view tag) const {
  const bkl_sys::Attributes& typing = text_view->typing_attributes();
  const std::string para = typing.get_string(render::ATTR_PARA).value_or("<none>");
  const bkl_sys::ParagraphStyle* ps = typing.paragraph_style();
  // -1 stands for typing attributes that carry no paragraph style.
  const int align = ps ? static_cast<int>(ps->alignment) : -1;
  bkl_core::trace::err("[ntv] flick attrs {} align={} para={}\n", tag, align, para);
}

// Runs one step of the probe script per call and returns an empty step until the current stage's
// deadline has passed. The returned key and settle step carry what the step wants sent and
// checked. Stage 11 has no case, so reaching it ends the script.
KeyProbeStep EditorSession::keyprobe_stage(KeyProbe& kp) {
  KeyProbeStep out;
  if (!kp.delay) return out;
  const Instant t = now();
  // The first call starts the clock, and every deadline is measured from it.
  if (!kp.clock) kp.clock = t;
  const int64_t m = ms_between(*kp.clock, t);
  const uint64_t d = *kp.delay;
  // A negative elapsed time never reaches a deadline.
  const auto at = [&](uint64_t ms) { return m >= 0 && uint64_t(m) >= ms; };
  const bool flick = env_is("BKL_NTV_FLICK", "1");
  const std::optional<std::string> paste = paste_mode();
  const uint64_t win = window ? window->number : 0;
  // This is the stage that follows the key script or a pure-focus arm: 9 for flick (which wins
  // over paste), 12 for a paste mode, otherwise the terminal 11.
  const uint8_t after_keys = flick ? 9 : paste ? 12 : 11;

  switch (kp.stage) {
    case 0:
      // Delays below KEYPROBE_FOCUS_ONLY insert the sentinel and run the cmd keys. Larger delays
      // skip stages 1 to 4 and only focus.
      if (d < KEYPROBE_FOCUS_ONLY) {
        bkl_core::trace::err("[ntv] keyprobe arm (delay {}ms) id={}\n", d, id);
        insert_plain(bkl_core::utf8::to_utf16(kp.sentinel));
        kp.stage = 1;
      } else {
        if (flick) {
          activate_and_focus();
          bkl_core::trace::err("[ntv] keyprobe flick pure-focus arm id={}\n", id);
        } else if (paste) {
          activate_and_focus();
          bkl_core::trace::err("[ntv] keyprobe paste pure-focus arm id={}\n", id);
        }
        bkl_core::trace::err("[ntv] keyprobe pure-focus mode (delay {}ms, no inject no keys) id={}\n", d, id);
        kp.stage = after_keys;
      }
      return out;
    case 1:
      // Stages 1 to 4 are offsets from the delay. With d = 1000, cmd-a goes at 1000 ms, cmd-c at
      // 1400, cmd-z at 1800 and shift-cmd-z at 2600.
      if (!at(d)) return out;
      out.key = key("cmd-a", 0, "a", true, false, win);
      out.settle = SettleStep{0, "after cmd-a"};
      kp.stage = 2;
      return out;
    case 2:
      if (!at(d + 400)) return out;
      log_selection("recheck");
      out.key = key("cmd-c", 8, "c", true, false, win, "cmd-c sent, judge via pbpaste");
      kp.stage = 3;
      return out;
    case 3:
      if (!at(d + 800)) return out;
      out.key = key("cmd-z", 6, "z", true, false, win, "cmd-z sent, judge via flush diff");
      kp.stage = 4;
      return out;
    case 4: {
      if (!at(d + 1600)) return out;
      bkl_sys::UndoManager* um = text_view->undo_manager();
      bkl_core::trace::err("[ntv] keyprobe before-redo canRedo={}\n", um != nullptr && um->can_redo());
      out.key = key("shift-cmd-z", 6, "Z", true, true, win, "shift-cmd-z sent, judge via flush diff");
      kp.stage = after_keys;
      return out;
    }
    case 9: {
      // Flick and paste deadlines are absolute times from the clock start, not offsets from d.
      if (!at(4000)) return out;
      if (const char* c = std::getenv("BKL_NTV_FLICK_CARET")) {
        // An unparsable caret index is ignored and the selection stays where it is.
        if (auto idx = parse_switch_number(c)) {
          text_view->set_selected_range(bkl_sys::Range{size_t(*idx), 0});
          bkl_core::trace::err("[ntv] keyprobe flick caret set idx={}\n", *idx);
        }
      }
      flick_attrs_dump("before-return1");
      out.key = key("return-1", 36, "\r", false, false, win, "flick return-1 sent");
      out.settle = SettleStep{1, "after-return1"};
      kp.stage = 10;
      return out;
    }
    case 10:
      if (!at(4400)) return out;
      out.key = key("return-2", 36, "\r", false, false, win, "flick return-2 sent, done");
      out.settle = SettleStep{2, {}};
      kp.stage = 11;
      return out;
    case 12:
      if (!at(2000)) return out;
      // "img" sends a real cmd-v and goes on to stages 13 to 15. "imgdump" only dumps the current
      // result. "plain" and "native" run paste_probe_run at once.
      if (paste == "img") {
        bkl_core::trace::err("[ntv] paste-img arm: sending real cmd-v\n");
        out.key = key("paste-img cmd-v", 9, "v", true, false, win, "img paste sent");
        kp.stage = 13;
      } else if (paste == "imgdump") {
        paste_img_settle();
        kp.stage = 11;
      } else {
        paste_probe_run(paste.value_or(""));
        kp.stage = 11;
      }
      return out;
    case 13:
      if (!at(2400)) return out;
      insert_plain(u"回环正文");
      kp.stage = 14;
      return out;
    case 14:
      if (!at(2600)) return out;
      // cmd-z is sent only when NTV_PASTE_IMG_UNDO is "1"; otherwise the result is dumped now and
      // the script ends.
      if (paste && env_is("NTV_PASTE_IMG_UNDO", "1")) {
        out.key = key("paste-img cmd-z", 6, "z", true, false, win, "undo group test");
        kp.stage = 15;
      } else {
        paste_img_settle();
        kp.stage = 11;
      }
      return out;
    case 15:
      if (!at(2800)) return out;
      paste_img_settle();
      kp.stage = 11;
      return out;
    default: return out;
  }
}

void EditorSession::keyprobe_settle(const SettleStep& step) {
  // Kind 0 logs the selection, 1 dumps the typing attributes, and 2 dumps them and then the sites;
  // any other kind does nothing.
  switch (step.kind) {
    case 0: log_selection(step.tag); return;
    case 1: flick_attrs_dump(step.tag); return;
    case 2:
      flick_attrs_dump("after-return2");
      dump_sites("flick-final");
      return;
    default: return;
  }
}

void EditorSession::paste_probe_run(std::string_view mode) {
  // A pasteboard in kit overrides the general one.
  bkl_sys::Pasteboard& pb = kit.pasteboard ? *kit.pasteboard : bkl_sys::Pasteboard::general();
  dump_sites("paste-probe init");
  text_view->select_all();
  const bkl_sys::Range sel = text_view->selected_range();
  bkl_core::trace::err("[ntv] paste-probe after selectAll loc={} len={}\n", sel.location, sel.length);
  // After select_all, the copy puts the whole text on the pasteboard.
  text_view->copy(pb);
  const std::optional<std::string> s = pb.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING);
  if (s) {
    bkl_core::trace::err("[ntv] paste-probe pb string len={} fffc={} text={}\n", s->size(),
               s->find("\xEF\xBF\xBC") != std::string::npos, ffi_guards::debug_quoted(*s));
  } else {
    bkl_core::trace::err("[ntv] paste-probe pb string=None\n");
  }
  bkl_core::trace::err("[ntv] paste-probe pb rtfd={}\n", pb.rich_text() ? "some" : "None");
  // "native" pastes the pasteboard unchanged. Any other mode inserts the filtered plain string,
  // and inserts nothing when there is no string or filtering leaves it empty.
  if (mode == "native") {
    text_view->paste(pb);
    bkl_core::trace::err("[ntv] paste-probe native paste: sent\n");
  } else if (s) {
    const std::string clean = model::transform::paste_plain(*s);
    bkl_core::trace::err("[ntv] paste-probe plain filtered len={}\n", clean.size());
    if (!clean.empty()) text_view->insert_text(bkl_core::utf8::to_utf16(clean));
  }
  dump_sites("paste-probe final");
  bkl_core::trace::err("[ntv] paste-probe done mode={}\n", mode);
}

void EditorSession::paste_img_settle() const {
  dump_sites("paste-img final");
  const std::string md = read_md();
  bkl_core::trace::err("[ntv][paste-img] md_out len={} md={}\n", md.size(), ffi_guards::debug_quoted(md));
}

}  // namespace bkl_platform_mac::ntv::session
