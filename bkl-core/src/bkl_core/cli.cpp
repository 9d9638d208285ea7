/*
 * Turns argv into operands in one left-to-right pass: "--" ends option reading, help prints the
 * usage for status 0, and any other dash word is refused with status 2. Operand counts are checked
 * after the pass.
 */
#include "bkl_core/cli.hpp"

#include <fmt/core.h>

namespace bkl_core::cli {

namespace {

int refuse(const Usage& usage, std::FILE* err, std::string_view why) {
  fmt::print(err, "{}: {}\nUsage: {}\nTry '{} --help' for more information.\n", usage.program, why, usage.synopsis,
             usage.program);
  return 2;
}

}  // namespace

std::expected<std::vector<std::string>, int> parse(int argc, const char* const* argv, const Usage& usage,
                                                    std::FILE* out, std::FILE* err) {
  std::vector<std::string> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "--help" || arg == "-h")) {
      fmt::print(out, "Usage: {}\n{}", usage.synopsis, usage.text);
      std::fflush(out);
      return std::unexpected(0);
    } else if (!options_end && arg.size() > 1 && arg.front() == '-') {
      return std::unexpected(refuse(usage, err, fmt::format("unknown option '{}'", arg)));
    } else {
      operands.emplace_back(arg);
    }
  }
  // Too many is checked first, naming the first extra: "c" for "a b c" when max_operands is 2.
  if (operands.size() > usage.max_operands) {
    return std::unexpected(refuse(usage, err, fmt::format("unexpected argument '{}'", operands[usage.max_operands])));
  }
  if (operands.size() < usage.min_operands) return std::unexpected(refuse(usage, err, "missing argument"));
  return operands;
}

}  // namespace bkl_core::cli
