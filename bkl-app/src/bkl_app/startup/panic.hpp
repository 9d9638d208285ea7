#pragma once
// The process-wide panic hook: an unrecoverable internal error (a failed invariant, an exception
// that escaped a thread, a fatal signal) writes its lines to standard error and to "panic.log"
// in the configuration root's log folder, then aborts the whole process. Nothing is unwound.
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

namespace bkl_app::startup {

// Installs the terminate handler and the fatal-signal handlers; computes the panic.log path once.
void install_panic_hook();

// Ends the process through the hook.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// The name panic lines show for the calling thread: the full name given to set_thread_name
// (Linux keeps only 15 bytes), else the system's name, else "<unnamed>".
std::string thread_name();
// Names the calling thread (the system name cut to 15 bytes).
void set_thread_name(std::string_view name);

// The hook's steps, public for tests: the standard-error line, the panic.log line, and the
// write of that line (the failure line on standard error when it cannot be written).
std::string panic_stderr_line(std::string_view message, std::string_view thread);
std::string panic_log_line(long long secs, std::string_view message, std::string_view thread);
void append_panic_log(const std::filesystem::path& path, std::string_view line);
// Whether BKL_BACKTRACE asks for a backtrace: set and not exactly "0".
bool backtrace_wanted();

}  // namespace bkl_app::startup
