/*
 * Declares every environment switch the program honours as a Probe record (name, kind,
 * description), reads their values and formats the "[bkl-probe]" announcement lines, and resolves
 * the per-user configuration root. Reads go through env, which treats unset, empty and non-UTF-8
 * values alike as absent. announced_read adds a standard-error line only for takeover and announce
 * probes whose "<name>_DEBUG" companion is on. root combines the override probe, a default root
 * built from XDG_CONFIG_HOME, HOME or the password database, and a process-wide atomic flag so
 * that a redirect is announced at most once.
 */
#include "probes.hpp"

#include <fmt/core.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "utf8.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_core::probes {

namespace {

using K = ProbeKind;

// lookup searches these rows in order, so a name listed twice resolves to its first row; registry
// exposes the rows in this same order.
constexpr Probe TABLE[] = {
    {"BKL_SHEET", K::Takeover, "show every sticker at start-up without any click"},
    {"BKL_DEGRADE_TEST", K::Takeover, "run the activation-policy stress test (quiet or full mode)"},
    {"BKL_DEGRADE_QUIET", K::Forensic, "switch the activation-policy stress test to its quiet mode"},
    {"BKL_SETTINGS", K::Takeover, "open the settings window at start-up"},
    {"BKL_TODAY", K::Takeover, "open the Today panel at start-up"},
    {"BKL_QUICK", K::Takeover, "open the quick-capture window at start-up"},
    {"BKL_QUICK_AT", K::Takeover, "position of the quick-capture window"},
    {"BKL_QUICK_TEXT", K::Takeover, "text pre-filled into the quick-capture window"},
    {"BKL_QUICK_K11_LOG", K::Forensic, "diagnostic lines about keys injected into the quick-capture window"},
    {"BKL_EDGE_FORCE", K::Takeover, "keep the edge board open"},
    {"BKL_EDGE_AT", K::Takeover, "position of the edge board, as x,y"},
    {"BKL_FADE_DEBUG", K::Forensic, "state-transition lines of the sticker fade"},
    {"BKL_BOARD_ADD", K::Takeover, "test hook that opens the board window's new-list input"},
    {"BKL_BOARD_ADD_TEXT", K::Takeover, "text pre-filled into the new-list input"},
    {"BKL_BOARD_RENAME", K::Takeover, "test hook that opens the board window's rename input"},
    {"BKL_BOARD_ARM", K::Takeover, "put the board window into its armed state"},
    {"BKL_SEARCH_TEXT", K::Takeover, "text pre-filled into the search field"},
    {"BKL_NOTIFY_FORCE", K::Takeover, "send a test notification"},
    {"BKL_DUE_TOAST", K::Takeover, "show the due toast for testing"},
    {"BKL_NTV_SMOKE", K::Takeover,
     "simulated focus that makes a sticker's editor enter edit mode by itself; the value selects the instance"},
    {"BKL_NTV_KEYPROBE", K::Takeover, "editor keyboard-command probe; the value is a delay in milliseconds"},
    // The key probe's flick branch presses Return twice in the open note and may move its caret
    // first: they edit notes, so they are takeovers, not mere diagnostics.
    {"BKL_NTV_FLICK", K::Takeover,
     "with the key probe, presses Return twice in the open note and dumps the editor's typing attributes"},
    {"BKL_NTV_FLICK_CARET", K::Takeover, "caret index the key probe's flick branch sets before its first Return"},
    {"BKL_NTV_HDEBUG", K::Forensic, "diagnostic lines comparing the editor's two height measurements"},
    {"BKL_NTV_PASTE", K::Takeover, "paste-chain probe (native, plain, img or imgdump)"},
    {"BKL_NTV_B3DIAG", K::Forensic, "diagnostic lines about checkbox hit targets"},
    {"BKL_NTV_STRIKE_DUMP", K::Forensic, "dump the strikethrough attributes of the editor's storage"},
    {"BKL_NTV_STRIKE_COUNT", K::Forensic, "number of clicks of the strikethrough probe (1 when unset)"},
    {"BKL_NTV_TBGEOM", K::Forensic, "dump the toolbar's geometry"},
    {"BKL_NTV_ENTER_AFTER_MS", K::Takeover, "delay of the enter-edit transition"},
    {"BKL_NTV_EXIT_AFTER_MS", K::Takeover, "delay of the exit-edit transition"},
    {"BKL_NTV_SENTINEL", K::Forensic, "sentinel text used by the editor probes"},
    {"NTV_PASTE_IMG_UNDO", K::Takeover, "with the image paste probe, sends an undo after the paste"},
    {"BKL_NTV_CLICKPROBE", K::Takeover, "editor click probe (value 1): clicks the open note's text, then its undo button"},
    {"BKL_NTV_STRIKEPROBE", K::Takeover,
     "editor strikethrough probe (value 1): clicks the strikethrough button over the selection"},
    // The input-method probes compose and commit text in the open note.
    {"BKL_NTV_IME_MARK_AT", K::Takeover,
     "with the strikethrough probe, milliseconds after which the editor composes input-method text"},
    {"BKL_NTV_IME_COMMIT_AT", K::Takeover,
     "with the strikethrough probe, milliseconds after which the composed text is committed"},
    {"BKL_NTV_TSM_DIAG", K::Forensic, "diagnostic lines about the editor's input-method state at each text change"},
    {"BKL_NTV_TB_DIAG", K::Forensic, "diagnostic lines about the editor's toolbar commands"},
    {"BKL_UPDATE_URL", K::Takeover, "replace the update manifest's location"},
    {"BKL_UPDATE_AUTO", K::Takeover, "install an offered update automatically"},
    {"BKL_CONFIG_DIR", K::Takeover,
     "move the configuration root (app.json, logs, panic log) so a test instance never touches the real app.json"},
    {"BKL_MOTION", K::Announce, "the value 0 sets every animation duration to 0"},
    {"BKL_LOG", K::Announce, "level of the logging facade's standard-error output (default warn)"},
};

std::optional<std::string> env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // An empty value counts as unset, so setting NAME= switches a probe off just as leaving it unset
  // does.
  if (!v || !*v) return std::nullopt;
  std::string s(v);
  // Invalid UTF-8 is rejected whole rather than repaired, so such a value also reads as unset.
  if (!utf8::is_valid(s)) return std::nullopt;
  return s;
}

// Adds the line feed that announcement leaves out.
void print_line(const std::string& line) { trace::write_err(line + "\n"); }

}  // namespace

// These six records sit outside TABLE, so registry does not list them; lookup checks them only
// after the table.
const Probe PANIC_TEST{"BKL_PANIC_TEST", K::Takeover,
                       "forced panic: frame inside a frame, startup during start-up"};
const Probe RESIZE_PROBE{"BKL_RESIZE_PROBE", K::Forensic, "diagnostic lines about the vertical resizing of stickers"};
const Probe BACKTRACE{"BKL_BACKTRACE", K::Forensic, "a panic also writes a backtrace (any value but 0)"};
const Probe TEST_CONTROL{"BKL_TEST_CONTROL", K::Takeover,
                         "Unix socket path on which end-to-end tests drive the application"};
const Probe DIALOG_CMD{"BKL_DIALOG_CMD", K::Takeover, "program run in place of the file and folder dialogs"};
const Probe IDLE_CAP{"BKL_IDLE_CAP_MS", K::Takeover,
                     "longest sleep of the main loop with nothing due, in milliseconds (default 5000)"};

std::string_view kind_name(ProbeKind kind) {
  switch (kind) {
    case K::Takeover: return "takeover";
    case K::Announce: return "announce";
    case K::Forensic: return "forensic";
    case K::CompileTime: return "compile-time";
    case K::External: return "external";
  }
  // Reached only for a value outside the five enumerators, such as one cast from a raw byte; it
  // then reads as external.
  return "external";
}

std::span<const Probe> registry() { return TABLE; }

// Compares the whole name byte for byte, so "bkl_sheet" or a prefix finds nothing. The returned
// pointer addresses static storage and stays valid for the whole run.
const Probe* lookup(std::string_view name) {
  for (const Probe& p : TABLE) {
    if (p.name == name) return &p;
  }
  if (name == RESIZE_PROBE.name) return &RESIZE_PROBE;
  if (name == PANIC_TEST.name) return &PANIC_TEST;
  if (name == BACKTRACE.name) return &BACKTRACE;
  if (name == TEST_CONTROL.name) return &TEST_CONTROL;
  if (name == DIALOG_CMD.name) return &DIALOG_CMD;
  if (name == IDLE_CAP.name) return &IDLE_CAP;
  return nullptr;
}

// Copies the name into a std::string because getenv needs a terminated string; this path never
// prints anything.
std::optional<std::string> read(std::string_view name) { return env(std::string(name)); }

// Reads the companion straight through getenv, without env's UTF-8 and emptiness checks. Only the
// exact texts "1" and "true" count, so "TRUE", "yes" or "0" leave it off.
bool forensics_enabled(std::string_view name) {
  const char* v = std::getenv(fmt::format("{}_DEBUG", name).c_str());
  return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
}

// Uses read, not announced_read, so this check never prints even when BKL_RESIZE_PROBE_DEBUG is
// on.
bool resize_probe_on() { return read(RESIZE_PROBE.name).has_value(); }

// Example: BKL_TODAY=1 in process 42 gives "[bkl-probe] BKL_TODAY=1 takeover: open the Today panel
// at start-up (pid=42, build=release)"; the pid is widened to long for formatting.
std::string announcement(const Probe& probe, std::string_view value) {
  return fmt::format("[bkl-probe] {}={} {}: {} (pid={}, build=release)", probe.name, value, kind_name(probe.kind),
                     probe.description, static_cast<long>(::getpid()));
}

std::optional<std::string> announced_read(const Probe& probe) {
  auto value = read(probe.name);
  if (!value) return value;
  // Forensic probes are never announced here, whatever their companion says. An absent value
  // returns before the companion is read. Each call prints again, so a caller that reads
  // repeatedly prints repeatedly.
  if ((probe.kind == K::Takeover || probe.kind == K::Announce) && forensics_enabled(probe.name)) {
    print_line(announcement(probe, *value));
  }
  return value;
}

std::string StateProbe::record(bool is_demote, std::string_view id) {
  // Pre-increment makes the returned number the count including this step. The first demote of a
  // fresh probe reports #1 and its second #2, while promote stays 0.
  uint64_t n = is_demote ? ++demote : ++promote;
  return fmt::format("[bkl-probe][state] {} {} id={} #{}", label, is_demote ? "demote" : "promote", id, n);
}

// Example: after three promotions and two demotions this gives "<label> promote=3 demote=2
// balanced=no".
std::string StateProbe::report() const {
  return fmt::format("{} promote={} demote={} balanced={}", label, promote, demote, promote == demote ? "yes" : "no");
}

namespace config {

// Shared by every call of root in the process; resolve_announced can also be given another flag.
std::atomic<bool> CONFIG_DIR_ANNOUNCED{false};

namespace {

// HOME wins when it is set, non-empty and valid UTF-8. Otherwise the password database entry of
// the real user id is consulted.
std::optional<std::filesystem::path> home_dir() {
  if (auto h = env("HOME")) return std::filesystem::path(*h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it sets no limit, and a 16384-byte buffer is used instead.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // Success needs a zero return, a found entry and a non-empty home directory. An empty pw_dir
  // gives nullopt, just like a missing entry.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path default_root() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules ask.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && xdg->front() == '/') return std::filesystem::path(*xdg) / "Brisklet";
  // A relative XDG value falls through to here. For example, XDG_CONFIG_HOME=cfg with HOME=/home/u
  // gives /home/u/.config followed by the application folder.
  if (auto home = home_dir()) return *home / ".config" / "Brisklet";
  // The error_code overload keeps a failing temporary-directory lookup from throwing; "/tmp" is
  // then the last resort.
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "Brisklet";
}

// Kept apart from root so that the choice of path and the once-only rule can be driven with any
// flag and default directory.
std::pair<std::filesystem::path, std::optional<std::string>> resolve_announced(
    const std::optional<std::string>& override_dir, const std::filesystem::path& default_dir,
    std::atomic<bool>& announced) {
  // Without an override the flag is left untouched, so a later redirect in the same process can
  // still be announced.
  if (!override_dir) return {default_dir, std::nullopt};
  std::optional<std::string> text;
  // exchange sets the flag and returns its old value in one atomic step, so among threads
  // resolving at the same time only one receives the text. The flag is consumed even when that
  // text is never printed.
  if (!announced.exchange(true, std::memory_order_seq_cst)) {
    if (const Probe* p = lookup("BKL_CONFIG_DIR")) text = announcement(*p, *override_dir);
  }
  // The override is used verbatim and is not made absolute here.
  return {std::filesystem::path(*override_dir), std::move(text)};
}

// Each call reads the environment again, so a changed BKL_CONFIG_DIR takes effect on the next
// call.
std::filesystem::path root() {
  auto override_dir = read("BKL_CONFIG_DIR");
  auto [path, text] = resolve_announced(override_dir, default_root(), CONFIG_DIR_ANNOUNCED);
  // The companion is checked only after the flag has been taken. If BKL_CONFIG_DIR_DEBUG is off at
  // the first redirected call, no later call announces.
  if (text && forensics_enabled("BKL_CONFIG_DIR")) print_line(*text);
  return path;
}

// Example: a root of /r gives /r/logs/panic.log; no folder is created here.
std::filesystem::path panic_log_from(const std::filesystem::path& root) { return root / "logs" / "panic.log"; }

}  // namespace config

}  // namespace bkl_core::probes
