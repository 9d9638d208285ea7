#pragma once
// File and folder dialogs as child processes (zenity, else kdialog), started with their
// arguments as data, never through a shell. BKL_DIALOG_CMD names a program that replaces the
// dialog in tests: it gets the same arguments as zenity.
#include <optional>
#include <string>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_ui::dialog {

enum class DialogKind { SaveFile, PickFolder, OpenFile };

struct DialogRequest {
  DialogKind kind{DialogKind::PickFolder};
  std::string title{};
  // The file name the save dialog proposes.
  std::string file_name{};
  // The open dialog's filter: its name and extensions without the dot.
  std::string filter_name{};
  std::vector<std::string> extensions{};
};

// What a dialog gave: a chosen path, or none when it was cancelled.
using DialogResult = bkl_core::Result<std::optional<std::string>>;

// The first program of the name found on PATH (or the path itself when it has a slash).
std::optional<std::string> find_program(const std::string& name, const char* path_env);

// The command line for a dialog program ("zenity" or "kdialog" by its file name; any other
// program gets zenity's arguments).
std::vector<std::string> dialog_argv(const std::string& program, const DialogRequest& req);

// Runs the program with the arguments, waits, and gives its exit status and standard output.
// Only descriptors 0 to 2 reach the child; standard input is /dev/null.
struct ChildOutcome {
  int status{-1};
  std::string out{};
};
bkl_core::Result<ChildOutcome> run_capture(const std::vector<std::string>& argv);

// Starts the program without waiting for it; a reaper thread collects it.
bkl_core::Status spawn_detached(const std::vector<std::string>& argv);

// The error text of show() when no dialog program could be found: the caller offers what it can
// do without a chooser.
inline constexpr const char* NO_DIALOG_PROGRAM = "no file dialog program (zenity or kdialog) found";
inline bool no_dialog_program(const bkl_core::Error& e) { return e.text == NO_DIALOG_PROGRAM; }

// Shows the dialog on the calling thread: BKL_DIALOG_CMD, else zenity, else kdialog. Exit 0 with
// a path chosen; exit 1 (or no path) cancelled; anything else is an error.
DialogResult show(const DialogRequest& req);

}  // namespace bkl_ui::dialog
