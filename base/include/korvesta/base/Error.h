#pragma once

// Error values of the framework and the result type of operations that can fail without throwing.

#include <expected>
#include <string>
#include <system_error>

namespace korvesta {

// The integer values are the contract (they reach logs and host messages); the names are ours.
enum class ErrorCode : int {
  ok = 0,
  not_supported_format = 300,
  exception = 400,
  system_error = 500,
  not_found = 602,
  memory_error = 603,
  data_error = 604,
  file_error = 605,
};

class ErrorCategory : public std::error_category {
 public:
  ~ErrorCategory() override = default;
  const char* name() const noexcept override;
  std::string message(int value) const override;
  std::error_condition default_error_condition(int value) const noexcept override;
  // A code is equivalent to a condition whenever the values match, whatever the code's category.
  bool equivalent(const std::error_code& code, int condition) const noexcept override;
  bool equivalent(int value, const std::error_condition& condition) const noexcept override;
};

// The process-wide category instance, built on first use.
const ErrorCategory& error_category();

std::error_code make_error_code(ErrorCode value);

}  // namespace korvesta

template <>
struct std::is_error_code_enum<korvesta::ErrorCode> : std::true_type {};

namespace korvesta {

// An error code of the framework's category plus a message. Code 0 means success.
struct Error {
  std::error_code code;
  std::string message;

  Error() : code(make_error_code(ErrorCode::ok)) {}
  Error(std::error_code error_code, std::string text = {})
      : code(error_code), message(std::move(text)) {}

  // The stored message, or the category's text for the code when the message is empty.
  std::string get_message() const;

  // True when the error reports a failure.
  explicit operator bool() const { return code.value() != 0; }
};

// "Korvesta error: " followed by the formatted text; the text is cut at 1023 characters.
std::string error_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A value or an Error. `value()` of a failed result throws bad_expected_access carrying the Error;
// `operator*` and `operator->` do not check, so read a result that may have failed through `value()`.
template <typename T>
using expected = std::expected<T, Error>;

using bad_expected_access = std::bad_expected_access<Error>;

inline std::unexpected<Error> make_unexpected(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace korvesta
