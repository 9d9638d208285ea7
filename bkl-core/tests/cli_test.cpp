/*
 * Runs the command-line parser on prepared argument lists and checks what it returns and what it
 * prints. The `parse` helper captures standard output and error in memory streams and turns the
 * result into an `Outcome`. A successful parse gives the operands; a refusal or a help request
 * gives an exit status.
 */
#include "bkl_core/cli.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bkl_core::cli::Usage;

// The last two numbers act as the fewest and most operands allowed. With 0 and 1, no operand or
// one passes, and a second is refused.
const Usage APP{"brisklet", "brisklet [NOTES-FOLDER]", "Shows the notes.\n", 0, 1};

struct Outcome {
  std::vector<std::string> operands;
  int status{-1};  // -1: the program runs
  std::string out;
  std::string err;
};

// The program name goes in front as argv[0], so the parser sees a full argument vector.
Outcome parse(std::vector<const char*> args, const Usage& usage = APP) {
  args.insert(args.begin(), usage.program.data());
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  std::size_t out_len = 0;
  std::size_t err_len = 0;
  std::FILE* out = ::open_memstream(&out_buf, &out_len);
  std::FILE* err = ::open_memstream(&err_buf, &err_len);
  auto r = bkl_core::cli::parse(static_cast<int>(args.size()), args.data(), usage, out, err);
  // The memstream buffer and length are set only once the stream is flushed or closed, so both
  // streams are closed before the text is copied out.
  std::fclose(out);
  std::fclose(err);
  Outcome o;
  o.out.assign(out_buf, out_len);
  o.err.assign(err_buf, err_len);
  std::free(out_buf);
  std::free(err_buf);
  // On a refusal or help, the error value is the exit status. `status` stays -1 only when the
  // program would go on to run.
  if (r) {
    o.operands = *r;
  } else {
    o.status = r.error();
  }
  return o;
}

// Asking for help never runs the program, wherever it stands among the arguments, and says how
// to use it on standard output.
TEST(Cli, HelpPrintsTheUsageAndEndsWithStatusZero) {
  // Help wins even after an operand, and even before an unknown option such as "--bogus".
  for (auto args : std::vector<std::vector<const char*>>{{"--help"}, {"-h"}, {"notes", "--help"}, {"-h", "--bogus"}}) {
    Outcome o = parse(args);
    EXPECT_EQ(o.status, 0) << args[0];
    EXPECT_EQ(o.out, "Usage: brisklet [NOTES-FOLDER]\nShows the notes.\n");
    EXPECT_EQ(o.err, "");
  }
}

// What the program does not know is refused on standard error with status 2, never taken for a
// folder or a file name; "--" lets an operand start with a dash.
TEST(Cli, UnknownOptionsAndStrayOperandsAreRefused) {
  struct Case {
    std::vector<const char*> args;
    int status;
    std::vector<std::string> operands;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, -1, {}, ""},
      {{"/home/me/Notes"}, -1, {"/home/me/Notes"}, ""},
      {{"-"}, -1, {"-"}, ""},
      {{"--", "--help"}, -1, {"--help"}, ""},
      {{"--", "-notes"}, -1, {"-notes"}, ""},
      {{"--version"}, 2, {}, "brisklet: unknown option '--version'\n"},
      {{"-x", "notes"}, 2, {}, "brisklet: unknown option '-x'\n"},
      {{"a", "b"}, 2, {}, "brisklet: unexpected argument 'b'\n"},
  };
  for (const Case& c : cases) {
    Outcome o = parse(c.args);
    EXPECT_EQ(o.status, c.status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(o.operands, c.operands);
    EXPECT_EQ(o.out, "");
    if (c.status == 2) {
      // Every refusal adds the synopsis and a pointer to --help after the reason.
      EXPECT_EQ(o.err, c.err + "Usage: brisklet [NOTES-FOLDER]\nTry 'brisklet --help' for more information.\n");
    } else {
      EXPECT_EQ(o.err, "");
    }
  }
}

TEST(Cli, AMissingOperandIsRefused) {
  // With 1 and 2, an empty argument list is refused as a missing argument.
  const Usage shot{"brisklet-screenshot", "brisklet-screenshot PNG [WINDOW-TITLE]", "", 1, 2};
  EXPECT_EQ(parse({}, shot).status, 2);
  EXPECT_NE(parse({}, shot).err.find("missing argument"), std::string::npos);
  EXPECT_EQ(parse({"out.png", "Settings"}, shot).operands, (std::vector<std::string>{"out.png", "Settings"}));
}

}  // namespace
