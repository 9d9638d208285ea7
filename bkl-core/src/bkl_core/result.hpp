#pragma once
// The error/result convention of the whole code base: fallible operations return
// Result<T>; the error's text is the short phrase a user or a log line shows.
#include <cerrno>
#include <expected>
#include <string>
#include <utility>

namespace bkl_core {

struct Error {
  std::string text{};
  int os_code{0};  // errno of an I/O failure, 0 otherwise

  // "No such file or directory (os error 2)": the display text of an I/O error.
  static Error io(int errnum);
  static Error msg(std::string text) { return Error{std::move(text), 0}; }
  const std::string& what() const { return text; }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error::msg(std::move(text))); }
inline std::unexpected<Error> fail_errno(int errnum = errno) { return std::unexpected(Error::io(errnum)); }
[[nodiscard]] inline Status ok() { return {}; }

}  // namespace bkl_core

// Propagates the error of an expression yielding Result<T>/Status; evaluates to the value.
#define BKL_TRY(expr)                                                         \
  __extension__({                                                            \
    auto bkl_try_r_ = (expr);                                                 \
    if (!bkl_try_r_) return std::unexpected(std::move(bkl_try_r_).error());  \
    std::move(bkl_try_r_).value();                                            \
  })
#define BKL_TRYV(expr)                                                        \
  do {                                                                        \
    auto bkl_try_r_ = (expr);                                                 \
    if (!bkl_try_r_) return std::unexpected(std::move(bkl_try_r_).error());  \
  } while (0)
