#pragma once
// The command line of each of our programs read one way: `--help` and `-h` print how to use the
// program and end it with status 0, an option it does not know ends it with status 2 and a line
// saying which, and `--` lets an operand start with a dash (a folder named "-notes").
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace bkl_core::cli {

struct Usage {
  std::string_view program;   // the name the messages start with
  std::string_view synopsis;  // "brisklet [NOTES-FOLDER]"
  std::string_view text;      // what the program does and what its operands mean, ending in a newline
  std::size_t min_operands{0};
  std::size_t max_operands{0};
};

// The operands, in order, when the program is to run; else the status it ends with, its words
// already written (the usage to `out`, a refusal to `err`).
std::expected<std::vector<std::string>, int> parse(int argc, const char* const* argv, const Usage& usage,
                                                    std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace bkl_core::cli
